// The telnet layer: the receive machine, its answers and the send side's doubling.
#include "platform/telnet.h"

using namespace telnet;

namespace {

void reply(std::string& replies, std::uint8_t verb, std::uint8_t opt) {
    replies += static_cast<char>(kIac);
    replies += static_cast<char>(verb);
    replies += static_cast<char>(opt);
}

OptionState* own_option(TelnetReceiver& t, std::uint8_t opt) {
    if (opt == kOptEcho) return &t.echo;
    if (opt == kOptSga) return &t.sga;
    return nullptr;
}

// BINARY, both ways, only while another program has the line: a transfer's
// bytes then pass as they are, a CR with whatever follows it. An answer to
// the door's own offer is not answered again.
void negotiate_binary(TelnetReceiver& t, std::uint8_t verb, std::string& replies) {
    switch (verb) {
    case kDo:
        if (!t.transparent) {
            if (t.binary == OptionState::Off) reply(replies, kWont, kOptBinary);
            return;
        }
        if (t.binary == OptionState::Off) reply(replies, kWill, kOptBinary);
        t.binary = OptionState::On;
        break;
    case kDont:
        if (t.binary == OptionState::On) reply(replies, kWont, kOptBinary);
        t.binary = OptionState::Off;
        break;
    case kWill:
        if (!t.transparent) {
            reply(replies, kDont, kOptBinary);
            return;
        }
        if (t.caller_binary == OptionState::Off) reply(replies, kDo, kOptBinary);
        t.caller_binary = OptionState::On;
        break;
    case kWont:
        if (t.caller_binary == OptionState::On) reply(replies, kDont, kOptBinary);
        t.caller_binary = OptionState::Off;
        break;
    default:
        break;
    }
}

// Answers one negotiation. Only a change of state is ever answered, and an
// answer to our own offer is not answered again, so no exchange can loop.
// The door does ECHO and SGA itself; of the caller's options it only takes
// SGA (character mode). Everything else is refused.
void negotiate(TelnetReceiver& t, std::uint8_t verb, std::uint8_t opt, std::string& replies) {
    if (opt == kOptBinary) {
        negotiate_binary(t, verb, replies);
        return;
    }
    OptionState* own = own_option(t, opt);
    switch (verb) {
    case kDo:
        if (own == nullptr) {
            reply(replies, kWont, opt);
        } else {
            if (*own == OptionState::Off) reply(replies, kWill, opt);
            *own = OptionState::On;
        }
        break;
    case kDont:
        if (own != nullptr) {
            if (*own == OptionState::On) reply(replies, kWont, opt);
            *own = OptionState::Off;
        }
        break;
    case kWill:
        if (opt != kOptSga) {
            reply(replies, kDont, opt);
        } else if (!t.caller_sga) {
            t.caller_sga = true;
            reply(replies, kDo, opt);
        }
        break;
    case kWont:
        if (opt == kOptSga && t.caller_sga) {
            t.caller_sga = false;
            reply(replies, kDont, opt);
        }
        break;
    default:
        break;
    }
}

int data_byte(TelnetReceiver& t, std::uint8_t byte) {
    if (byte == kIac) {
        t.state = TelnetState::Command;
        return -1;
    }
    // A caller sending in binary sends its CR bare.
    bool binary_cr = t.transparent && t.caller_binary == OptionState::On;
    t.state = byte == '\r' && !binary_cr ? TelnetState::CarriageReturn : TelnetState::Data;
    return byte;
}

}  // namespace

void telnet_offer(TelnetReceiver& t, std::string& replies) {
    reply(replies, kWill, kOptEcho);
    reply(replies, kWill, kOptSga);
    if (t.echo == OptionState::Off) t.echo = OptionState::Offered;
    if (t.sga == OptionState::Off) t.sga = OptionState::Offered;
}

void telnet_transparent(TelnetReceiver& t, bool on, std::string& replies) {
    if (on == t.transparent) return;
    t.transparent = on;
    if (on) {
        if (t.binary == OptionState::Off) reply(replies, kWill, kOptBinary);
        if (t.caller_binary == OptionState::Off) reply(replies, kDo, kOptBinary);
        if (t.binary == OptionState::Off) t.binary = OptionState::Offered;
        if (t.caller_binary == OptionState::Off) t.caller_binary = OptionState::Offered;
        return;
    }
    // Back to text: a binary side ends, and an offer not yet answered is
    // taken back (its late answer is then refused).
    if (t.binary != OptionState::Off) reply(replies, kWont, kOptBinary);
    if (t.caller_binary != OptionState::Off) reply(replies, kDont, kOptBinary);
    t.binary = OptionState::Off;
    t.caller_binary = OptionState::Off;
}

int telnet_receive(TelnetReceiver& t, std::uint8_t byte, std::string& replies) {
    switch (t.state) {
    case TelnetState::Data:
        return data_byte(t, byte);
    case TelnetState::CarriageReturn:
        // The CR itself went out at once so Enter is not held back. A
        // program's CR LF is two bytes of its own.
        if (byte == 0 || (byte == '\n' && !t.transparent)) {
            t.state = TelnetState::Data;
            return -1;
        }
        return data_byte(t, byte);
    case TelnetState::Command:
        if (byte == kIac) {
            t.state = TelnetState::Data;
            return kIac;
        }
        if (byte >= kWill && byte <= kDont) {
            t.verb = byte;
            t.state = TelnetState::Option;
        } else if (byte == kSb) {
            t.state = TelnetState::Subnegotiation;
        } else {
            t.state = TelnetState::Data;  // NOP, GA, AYT and the rest: nothing to do
        }
        return -1;
    case TelnetState::Option:
        negotiate(t, t.verb, byte, replies);
        t.state = TelnetState::Data;
        return -1;
    case TelnetState::Subnegotiation:
        if (byte == kIac) t.state = TelnetState::SubIac;
        return -1;
    case TelnetState::SubIac:
        // IAC IAC is a 255 of the subnegotiation; IAC SE ends it; anything
        // else is malformed and gives up on the subnegotiation.
        t.state = byte == kIac ? TelnetState::Subnegotiation : TelnetState::Data;
        return -1;
    }
    return -1;
}

void telnet_receive_block(TelnetReceiver& t, const std::uint8_t* in, std::size_t n, std::string& data,
                          std::string& replies) {
    for (std::size_t i = 0; i < n; ++i) {
        int b = telnet_receive(t, in[i], replies);
        if (b >= 0) data += static_cast<char>(b);
    }
}

std::size_t telnet_escape(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room,
                          std::size_t& written) {
    std::size_t taken = 0;
    written = 0;
    while (taken < n) {
        std::uint8_t b = in[taken];
        std::size_t need = b == kIac ? 2 : 1;
        if (room - written < need) break;
        out[written++] = b;
        if (b == kIac) out[written++] = kIac;
        ++taken;
    }
    return taken;
}

std::size_t telnet_unit_length(const std::uint8_t* p, std::size_t avail) {
    std::size_t len = 1;
    if (avail >= 2 && p[0] == kIac) len = p[1] >= kWill && p[1] <= kDont ? 3 : 2;
    return len < avail ? len : avail;
}
