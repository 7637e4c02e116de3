// The telnet layer of a link: a resumable receive machine that strips the
// protocol from the caller's bytes and answers its negotiations, and the
// send side's doubling of byte 255. Pure: no I/O, the link moves the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace telnet {
constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kOptBinary = 0;
constexpr std::uint8_t kOptEcho = 1;
constexpr std::uint8_t kOptSga = 3;
}  // namespace telnet

enum class TelnetState : std::uint8_t {
    Data,            // plain bytes
    CarriageReturn,  // a CR was passed on; a NUL or LF after it is dropped
    Command,         // after IAC
    Option,          // after IAC WILL/WONT/DO/DONT, waiting for the option
    Subnegotiation,  // inside IAC SB ..., everything is swallowed
    SubIac,          // an IAC inside a subnegotiation
};

// Where one of the door's own options stands.
enum class OptionState : std::uint8_t {
    Off,
    Offered,  // WILL sent, no answer yet: the answer needs no reply
    On,
};

struct TelnetReceiver {
    TelnetState state = TelnetState::Data;
    std::uint8_t verb = 0;  // the WILL/WONT/DO/DONT awaiting its option
    OptionState echo = OptionState::Off;
    OptionState sga = OptionState::Off;
    bool caller_sga = false;  // the caller suppresses go-ahead
    // While another program has the line (a transfer): the bytes are that
    // program's, CR LF stays two bytes, and BINARY is offered both ways.
    bool transparent = false;
    OptionState binary = OptionState::Off;  // the door sends in binary
    OptionState caller_binary = OptionState::Off;  // Offered: DO sent
};

// Another program takes the line (on) or gives it back: appends the
// BINARY offers (IAC WILL BINARY, IAC DO BINARY) or their end to replies.
void telnet_transparent(TelnetReceiver& t, bool on, std::string& replies);

// Appends IAC WILL ECHO, IAC WILL SGA to replies and marks both offered.
void telnet_offer(TelnetReceiver& t, std::string& replies);

// Feeds one received byte. Returns the data byte it yields for the door, or
// -1 when it yields none; any answer to the caller is appended to replies.
int telnet_receive(TelnetReceiver& t, std::uint8_t byte, std::string& replies);

// Feeds a block: data bytes are appended to data, answers to replies.
void telnet_receive_block(TelnetReceiver& t, const std::uint8_t* in, std::size_t n, std::string& data,
                          std::string& replies);

// Copies bytes into out (room bytes free), each 255 as IAC IAC, stopping
// before a byte whose form does not fit. Returns how many input bytes were
// taken; written receives the number of bytes stored.
std::size_t telnet_escape(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room,
                          std::size_t& written);

// Length of the protocol unit starting at p: 1 for a data byte, 2 for IAC
// and a one-byte command (IAC IAC included), 3 for IAC WILL/WONT/DO/DONT and
// its option. avail bounds the answer.
std::size_t telnet_unit_length(const std::uint8_t* p, std::size_t avail);
