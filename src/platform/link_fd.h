// The descriptor link that every kind of line shares: bounded receive and
// transmit buffers moved without blocking, the optional telnet layer, and
// carrier and DTR as the kind of descriptor allows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/charset_probe.h"
#include "platform/platform.h"
#include "platform/telnet.h"
#include "platform/utf8.h"

struct FdLinkSetup {
    int in_fd = -1;
    int out_fd = -1;
    bool telnet = false;
    bool socket = false;  // dropping DTR shuts the connection down
    bool tty = false;     // modem lines where the device has them; tcflush purges
    bool owns = false;    // the link opened the descriptor and closes it
};

class FdLink : public Link {
public:
    static constexpr std::size_t kBufferSize = 4096;
    // The descriptor is read again once the buffer holds no more than this.
    static constexpr std::size_t kReadAgainBelow = kBufferSize / 2;

    explicit FdLink(const FdLinkSetup& setup);
    ~FdLink() override;
    FdLink(const FdLink&) = delete;
    FdLink& operator=(const FdLink&) = delete;

    bool carrier() override;
    bool data_ready() override;
    int read_byte() override;
    std::size_t read_block(std::uint8_t* out, std::size_t n) override;
    std::size_t send(const std::uint8_t* bytes, std::size_t n) override;
    void flush_output() override;
    void set_dtr(bool on) override;
    void purge_input() override;
    void purge_output() override;
    void pump() override;
    int wait_fd() const override;
    bool end_wakes() const override { return !modem_lines_; }
    bool output_pending() const override;
    int output_wait_fd() const override;
    void woke(bool readable, bool writable) override;
    bool read_was_character() const override { return last_character_; }
    std::size_t buffered() const override { return rx_tail_ - rx_head_; }
    bool known_lost() const override { return gone_; }

    // The caller's terminal speaks UTF-8: what goes out is translated from
    // code page 437, what comes in back to it.
    void set_utf8(bool on) { utf8_ = on; }
    // The character set is found out by asking the terminal (settle_charset).
    void set_charset_unknown(bool on) { charset_unknown_ = on; }
    CharsetFound settle_charset() override;
    void set_transparent(bool on) override;

    // Queues the door's telnet offers and sends what it can of them.
    void offer_telnet();

private:
    void receive();
    std::size_t buffer(const std::uint8_t* bytes, std::size_t n);
    std::size_t send_block(const std::uint8_t* bytes, std::size_t n);
    void read_descriptor();
    std::size_t read_into(std::uint8_t* out, std::size_t room);
    std::size_t read_raw(std::uint8_t* into, std::size_t room);
    std::size_t past_telnet(std::uint8_t* bytes, std::size_t n);
    void flush();
    void lose();
    void queue_replies(const std::string& replies);
    void store(std::uint8_t b, bool character);
    void store_decoded(const std::uint8_t* in, std::size_t n);
    std::size_t send_utf8(const std::uint8_t* bytes, std::size_t n);
    std::size_t unit_length(const std::uint8_t* p, std::size_t avail) const;
    CharsetAnswer ask_charset(std::string& kept);

    FdLinkSetup setup_;
    bool modem_lines_ = false;  // TIOCMGET answers: carrier is the CD line
    bool out_socket_ = false;   // sent with MSG_NOSIGNAL
    bool gone_ = false;         // end of file, hang-up, reset or DTR dropped
    // Whether the descriptor may have bytes to read, or room to write: a
    // read that found nothing, or a write that was cut short, clears it
    // until a wait reports the descriptor ready, so passes that find
    // nothing cost no system call.
    bool readable_ = true;
    bool writable_ = true;
    bool utf8_ = false;
    bool utf8_kept_ = false;   // utf8_ while another program has the line
    bool charset_unknown_ = false;
    bool transparent_ = false;

    std::uint8_t rx_[kBufferSize];
    std::size_t rx_head_ = 0, rx_tail_ = 0;
    // Which received bytes stand for a character decoded from UTF-8.
    bool rx_character_[kBufferSize] = {};
    bool last_character_ = false;

    std::uint8_t tx_[kBufferSize];
    std::size_t tx_len_ = 0;
    // Bytes at the front of tx_ that finish a telnet unit already partly
    // written; a purge keeps them so the caller's side never sees half of one.
    std::size_t tx_unit_left_ = 0;

    TelnetReceiver telnet_;
    Utf8Decoder utf8_in_;
    long utf8_since_ms_ = 0;  // when the sequence under way began
};

// Prepares a descriptor pair for a session and wraps it: non-blocking (old
// flags remembered unless the link owns the descriptor), a tty put in raw
// mode with its settings remembered, the kind of descriptor found out.
// Returns nullptr when a descriptor is not open.
FdLink* open_descriptor_link(int in_fd, int out_fd, bool telnet, bool owns);

// The remembered settings: kept in fixed slots so that link_restore_terminal
// stays usable from a signal handler.
void remember_fd_flags(int fd);
bool make_raw_tty(int fd);
// Puts back and forgets what was remembered for one descriptor.
void restore_fd(int fd);
