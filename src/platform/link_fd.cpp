// The descriptor link under every kind of line: buffers, telnet, carrier and DTR.
#include "platform/link_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/linux_link.h"

namespace {

// What a session changed on a descriptor it did not make, in the order it
// was changed; put back in the reverse order.
struct SavedFd {
    int fd;
    bool is_termios;
    int flags;
    termios tio;
};

constexpr int kSavedSlots = 8;
SavedFd saved[kSavedSlots];
volatile std::sig_atomic_t saved_count = 0;
bool exit_hook_set = false;

void push_saved(const SavedFd& s) {
    if (saved_count >= kSavedSlots) return;
    if (!exit_hook_set) {
        exit_hook_set = true;
        std::atexit(link_restore_terminal);
    }
    saved[saved_count] = s;
    saved_count = saved_count + 1;
}

void put_back(const SavedFd& s) {
    if (s.is_termios)
        tcsetattr(s.fd, TCSANOW, &s.tio);
    else
        fcntl(s.fd, F_SETFL, s.flags);
}

bool is_socket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool same_device(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev && sa.st_ino == sb.st_ino;
}

// A terminal writes a UTF-8 sequence at once, but a network may split it
// between segments that arrive apart; one that stays unfinished this long
// was code page 437 bytes.
constexpr long kUtf8WaitMs = 500;

long monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// `flags` are the descriptor's own, as F_GETFL gave them just now.
void set_nonblocking(int fd, int flags) {
    if (!(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void remember_flags(int fd, int flags) {
    SavedFd s{};
    s.fd = fd;
    s.is_termios = false;
    s.flags = flags;
    push_saved(s);
}

}  // namespace

void remember_fd_flags(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) remember_flags(fd, flags);
}

bool make_raw_tty(int fd) {
    SavedFd s{};
    if (tcgetattr(fd, &s.tio) != 0) return false;
    s.fd = fd;
    s.is_termios = true;
    push_saved(s);
    // No echo, no line editing, no signals from keys, no output processing,
    // eight bits; the speed stays as the host set it.
    termios raw = s.tio;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &raw) == 0;
}

void restore_fd(int fd) {
    int kept = 0;
    int count = saved_count;
    for (int i = count - 1; i >= 0; --i)
        if (saved[i].fd == fd) put_back(saved[i]);
    for (int i = 0; i < count; ++i)
        if (saved[i].fd != fd) saved[kept++] = saved[i];
    saved_count = kept;
}

void link_restore_terminal() {
    int count = saved_count;
    saved_count = 0;
    for (int i = count - 1; i >= 0; --i) put_back(saved[i]);
}

FdLink* open_descriptor_link(int in_fd, int out_fd, bool telnet, bool owns) {
    // Each descriptor's flags are asked once: -1 for one that is not open.
    const int in_flags = in_fd < 0 ? -1 : fcntl(in_fd, F_GETFL);
    const int out_flags = out_fd == in_fd ? in_flags : out_fd < 0 ? -1 : fcntl(out_fd, F_GETFL);
    if (in_flags < 0 || out_flags < 0) return nullptr;
    FdLinkSetup s;
    s.in_fd = in_fd;
    s.out_fd = out_fd;
    s.telnet = telnet;
    const bool in_socket = is_socket(in_fd);
    s.socket = in_socket || (out_fd != in_fd && is_socket(out_fd));
    s.tty = !in_socket && isatty(in_fd) != 0;
    s.owns = owns;

    if (!owns) remember_flags(in_fd, in_flags);
    set_nonblocking(in_fd, in_flags);
    if (out_fd != in_fd) {
        if (!owns) remember_flags(out_fd, out_flags);
        set_nonblocking(out_fd, out_flags);
    }
    if (s.tty) make_raw_tty(in_fd);
    if (out_fd != in_fd && isatty(out_fd) && !same_device(in_fd, out_fd)) make_raw_tty(out_fd);

    FdLink* link = new FdLink(s);
    if (telnet) link->offer_telnet();
    return link;
}

FdLink::FdLink(const FdLinkSetup& setup) : setup_(setup) {
    int bits = 0;
    modem_lines_ = setup_.tty && ioctl(setup_.in_fd, TIOCMGET, &bits) == 0;
    out_socket_ = setup_.out_fd == setup_.in_fd ? setup_.socket : is_socket(setup_.out_fd);
}

FdLink::~FdLink() {
    restore_fd(setup_.in_fd);
    if (setup_.out_fd != setup_.in_fd) restore_fd(setup_.out_fd);
    if (setup_.owns) {
        close(setup_.in_fd);
        if (setup_.out_fd != setup_.in_fd) close(setup_.out_fd);
    }
}

bool FdLink::carrier() {
    receive();
    if (gone_ || hangup_signalled()) return false;
    if (modem_lines_) {
        int bits = 0;
        if (ioctl(setup_.in_fd, TIOCMGET, &bits) == 0) return (bits & TIOCM_CD) != 0;
    }
    return true;
}

// Bytes in the buffer answer at once: the descriptor is read again when
// they are used up (and by the carrier check and the waits meanwhile).
bool FdLink::data_ready() {
    if (rx_head_ != rx_tail_) return true;
    receive();
    return rx_head_ != rx_tail_;
}

int FdLink::read_byte() {
    if (rx_head_ == rx_tail_) receive();
    if (rx_head_ == rx_tail_) return -1;
    last_character_ = rx_character_[rx_head_];
    return rx_[rx_head_++];
}

// What the buffer holds first; then, with no character set to translate (a
// program has the line), straight from the descriptor into the caller's
// block, so that an upload moves in blocks of the caller's size.
std::size_t FdLink::read_block(std::uint8_t* out, std::size_t n) {
    if (rx_head_ == rx_tail_) receive();
    std::size_t got = rx_tail_ - rx_head_;
    if (got > n) got = n;
    std::memcpy(out, rx_ + rx_head_, got);
    rx_head_ += got;
    if (got > 0) last_character_ = rx_character_[rx_head_ - 1];
    if (rx_head_ == rx_tail_) rx_head_ = rx_tail_ = 0;
    while (got < n && !utf8_ && rx_head_ == rx_tail_ && readable_ && !gone_) {
        std::size_t more = read_into(out + got, n - got);
        if (more == 0) break;
        got += more;
    }
    return got;
}

// The bytes wait in the buffer for flush_output (the door's next wait), so
// that what one key makes leaves in one write; only a full buffer is written
// out early, to make room.
std::size_t FdLink::send(const std::uint8_t* bytes, std::size_t n) {
    // A typed key: an ASCII byte is itself in every form the line may
    // take (telnet doubles only 255, UTF-8 changes only 128 and up).
    if (n == 1 && bytes[0] < 0x80 && tx_len_ < kBufferSize && !gone_) {
        tx_[tx_len_++] = bytes[0];
        return 1;
    }
    return send_block(bytes, n);
}

std::size_t FdLink::send_block(const std::uint8_t* bytes, std::size_t n) {
    // A dead line takes everything, as a port with no modem behind it still
    // shifts the bits out; the carrier check tells the door.
    if (gone_) return n;
    std::size_t taken = buffer(bytes, n);
    if (taken < n) {
        flush();
        if (gone_) return n;
        taken += buffer(bytes + taken, n - taken);
    }
    return taken;
}

std::size_t FdLink::buffer(const std::uint8_t* bytes, std::size_t n) {
    std::size_t room = kBufferSize - tx_len_;
    std::size_t taken;
    if (utf8_) {
        // UTF-8 holds no byte 255, so there is nothing for telnet to double.
        taken = send_utf8(bytes, n);
    } else if (setup_.telnet) {
        std::size_t written = 0;
        taken = telnet_escape(bytes, n, tx_ + tx_len_, room, written);
        tx_len_ += written;
    } else {
        taken = n < room ? n : room;
        std::memcpy(tx_ + tx_len_, bytes, taken);
        tx_len_ += taken;
    }
    return taken;
}

void FdLink::flush_output() { flush(); }

void FdLink::set_dtr(bool on) {
    // No modem hangs up: the host does, when it has a way to be asked.
    if (!on && !modem_lines_ && !gone_) ask_host_to_hang_up();
    if (setup_.socket) {
        // The only way to hang up a socket caller: the peer sees end of file.
        if (!on && !gone_) {
            shutdown(setup_.out_fd, SHUT_RDWR);
            if (setup_.in_fd != setup_.out_fd) shutdown(setup_.in_fd, SHUT_RDWR);
            lose();
        }
        return;
    }
    if (modem_lines_) {
        int bit = TIOCM_DTR;
        ioctl(setup_.out_fd, on ? TIOCMBIS : TIOCMBIC, &bit);
        return;
    }
    // A pty, a pipe: no modem hears DTR or its commands. Dropping DTR
    // ends the call from the door's side; the descriptors stay the host's.
    if (!on) lose();
}

void FdLink::purge_input() {
    rx_head_ = rx_tail_ = 0;
    utf8_in_ = Utf8Decoder{};
    if (setup_.tty) {
        tcflush(setup_.in_fd, TCIFLUSH);
        return;
    }
    // What has reached the socket or pipe counts as received: read it away,
    // a bounded amount, still answering any telnet negotiation in it.
    for (int i = 0; i < 16 && !gone_; ++i) {
        readable_ = true;
        receive();
        bool full = rx_tail_ == kBufferSize;
        rx_head_ = rx_tail_ = 0;
        if (!full) break;
    }
}

void FdLink::purge_output() {
    tx_len_ = tx_unit_left_;
    if (setup_.tty) tcflush(setup_.out_fd, TCOFLUSH);
}

void FdLink::pump() {
    receive();
    flush();
}

int FdLink::wait_fd() const {
    // A dead descriptor would wake every wait at once; a buffer past half
    // full is not read (read_descriptor), and holds bytes to go on with.
    if (gone_ || rx_tail_ - rx_head_ > kReadAgainBelow) return -1;
    return setup_.in_fd;
}

bool FdLink::output_pending() const { return !gone_ && tx_len_ > 0; }

int FdLink::output_wait_fd() const { return gone_ ? -1 : setup_.out_fd; }

void FdLink::woke(bool readable, bool writable) {
    if (readable) readable_ = true;
    if (writable) writable_ = true;
    pump();
}

void FdLink::offer_telnet() {
    std::string replies;
    telnet_offer(telnet_, replies);
    queue_replies(replies);
    flush();
}

void FdLink::receive() {
    if (readable_) read_descriptor();
    if (utf8_ && utf8_pending(utf8_in_) && monotonic_ms() - utf8_since_ms_ >= kUtf8WaitMs &&
        rx_tail_ + 3 <= kBufferSize) {
        Utf8Output out;
        utf8_flush(utf8_in_, out);
        for (int i = 0; i < out.count; ++i) store(out.bytes[i], out.character[i]);
    }
}

// Reads only while the buffer is at most half full, and then into all the
// room it has: a buffer that the door empties a byte at a time (a paste, an
// upload) is filled again in blocks, never a byte per read.
void FdLink::read_descriptor() {
    std::uint8_t raw[kBufferSize];
    while (!gone_ && readable_) {
        if (rx_tail_ - rx_head_ > kReadAgainBelow) return;
        if (rx_head_ == rx_tail_) {
            rx_head_ = rx_tail_ = 0;
        } else if (rx_head_ > 0) {
            std::memmove(rx_, rx_ + rx_head_, rx_tail_ - rx_head_);
            std::memmove(rx_character_, rx_character_ + rx_head_, rx_tail_ - rx_head_);
            rx_tail_ -= rx_head_;
            rx_head_ = 0;
        }
        std::size_t room = kBufferSize - rx_tail_;
        // A UTF-8 sequence that breaks off gives back up to three bytes
        // held from before.
        if (utf8_) room = room > 3 ? room - 3 : 0;
        if (room == 0) return;
        bool decode = setup_.telnet || utf8_;
        std::size_t r = read_raw(decode ? raw : rx_ + rx_tail_, room);
        if (r == 0) return;
        if (setup_.telnet) {
            store_decoded(raw, past_telnet(raw, r));
        } else if (utf8_) {
            store_decoded(raw, r);
        } else {
            std::memset(rx_character_ + rx_tail_, 0, r);
            rx_tail_ += r;
        }
    }
}

// One read of the descriptor. 0 when it gave nothing: empty for now (a
// wait has to report it readable again) or gone. Less than asked for means
// it is empty for now too.
std::size_t FdLink::read_raw(std::uint8_t* into, std::size_t room) {
    for (;;) {
        ssize_t r = ::read(setup_.in_fd, into, room);
        if (r > 0) {
            if (static_cast<std::size_t>(r) < room) readable_ = false;
            return static_cast<std::size_t>(r);
        }
        if (r < 0 && errno == EINTR) continue;
        // End of file, a reset, EIO of a hung-up tty.
        if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) lose();
        readable_ = false;
        return 0;
    }
}

// Takes telnet out of n received bytes in place (decoding never yields
// more than it is given) and queues its answers; returns the data bytes.
std::size_t FdLink::past_telnet(std::uint8_t* bytes, std::size_t n) {
    std::string replies;
    std::size_t data = 0;
    for (std::size_t i = 0; i < n; ++i) {
        int b = telnet_receive(telnet_, bytes[i], replies);
        if (b >= 0) bytes[data++] = static_cast<std::uint8_t>(b);
    }
    queue_replies(replies);
    return data;
}

// One read from the descriptor into out (room bytes), past telnet; the
// bytes go nowhere near the buffer. Returns the data bytes stored.
std::size_t FdLink::read_into(std::uint8_t* out, std::size_t room) {
    for (;;) {
        std::size_t r = read_raw(out, room);
        if (r == 0 || !setup_.telnet) return r;
        std::size_t data = past_telnet(out, r);
        if (data > 0 || !readable_) return data;
    }
}

void FdLink::flush() {
    while (!gone_ && tx_len_ > 0 && writable_) {
        ssize_t w = out_socket_ ? ::send(setup_.out_fd, tx_, tx_len_, MSG_NOSIGNAL)
                                : ::write(setup_.out_fd, tx_, tx_len_);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) lose();  // EPIPE, reset, EIO
            writable_ = false;
            return;
        }
        if (w == 0) {
            writable_ = false;
            return;
        }
        std::size_t done = static_cast<std::size_t>(w);
        // Cut short: the descriptor's buffer is full for now.
        if (done < tx_len_) writable_ = false;
        if (setup_.telnet || utf8_) {
            if (tx_unit_left_ > done) {
                tx_unit_left_ -= done;
            } else {
                std::size_t i = tx_unit_left_;
                tx_unit_left_ = 0;
                while (i < done) {
                    std::size_t len = unit_length(tx_ + i, tx_len_ - i);
                    if (i + len > done) {
                        tx_unit_left_ = i + len - done;
                        break;
                    }
                    i += len;
                }
            }
        }
        std::memmove(tx_, tx_ + done, tx_len_ - done);
        tx_len_ -= done;
    }
}

void FdLink::lose() {
    gone_ = true;
    tx_len_ = 0;
    tx_unit_left_ = 0;
}

void FdLink::queue_replies(const std::string& replies) {
    // An answer that finds the buffer full is dropped whole, never cut.
    if (replies.empty() || replies.size() > kBufferSize - tx_len_) return;
    std::memcpy(tx_ + tx_len_, replies.data(), replies.size());
    tx_len_ += replies.size();
}

void FdLink::store(std::uint8_t b, bool character) {
    rx_[rx_tail_] = b;
    rx_character_[rx_tail_] = character;
    ++rx_tail_;
}

// The caller's data bytes, past telnet, into the receive buffer: through the
// UTF-8 machine when the caller speaks it.
void FdLink::store_decoded(const std::uint8_t* in, std::size_t n) {
    if (!utf8_) {
        for (std::size_t i = 0; i < n; ++i) store(in[i], false);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        bool was_pending = utf8_pending(utf8_in_);
        Utf8Output out;
        utf8_receive(utf8_in_, in[i], out);
        for (int k = 0; k < out.count; ++k) store(out.bytes[k], out.character[k]);
        if (!was_pending && utf8_pending(utf8_in_)) utf8_since_ms_ = monotonic_ms();
    }
}

// Whole characters only: one whose UTF-8 form does not fit waits.
std::size_t FdLink::send_utf8(const std::uint8_t* bytes, std::size_t n) {
    std::size_t taken = 0;
    while (taken < n) {
        std::uint8_t form[3];
        int len = utf8_from_cp437(bytes[taken], form);
        if (tx_len_ + static_cast<std::size_t>(len) > kBufferSize) break;
        std::memcpy(tx_ + tx_len_, form, static_cast<std::size_t>(len));
        tx_len_ += static_cast<std::size_t>(len);
        ++taken;
    }
    return taken;
}

// A purge never cuts a telnet command or a UTF-8 character in two.
std::size_t FdLink::unit_length(const std::uint8_t* p, std::size_t avail) const {
    if (setup_.telnet && p[0] == telnet::kIac) return telnet_unit_length(p, avail);
    if (!utf8_) return 1;
    std::size_t len = utf8_sequence_length(p[0]);
    return len < avail ? len : avail;
}

void FdLink::set_transparent(bool on) {
    if (on == transparent_) return;
    transparent_ = on;
    // Another program's bytes are not text: no character set is translated
    // while it has the line.
    if (on) {
        utf8_kept_ = utf8_;
        utf8_ = false;
    } else {
        utf8_ = utf8_kept_;
    }
    utf8_in_ = Utf8Decoder{};
    // A telnet caller is asked to send in binary for the program's time.
    if (setup_.telnet) {
        std::string replies;
        telnet_transparent(telnet_, on, replies);
        queue_replies(replies);
        flush();
    }
}

// The question goes out, the answer is read out of what comes back until it
// comes or the time is up; the caller's keys meanwhile are kept aside, the
// undecoded bytes still in the buffer behind them.
CharsetAnswer FdLink::ask_charset(std::string& kept) {
    buffer(reinterpret_cast<const std::uint8_t*>(kCharsetQuestion.data()), kCharsetQuestion.size());
    flush();
    CharsetProbe probe;
    charset_probe_start(probe, monotonic_ms(), kCharsetWaitMs);
    for (;;) {
        for (int b; !charset_probe_done(probe) && (b = read_byte()) >= 0;) {
            charset_probe_feed(probe, static_cast<std::uint8_t>(b), kept);
            // What is kept must fit back into the receive buffer.
            if (kept.size() + (rx_tail_ - rx_head_) + probe.held.size() >= kBufferSize)
                charset_probe_tick(probe, probe.deadline_ms, kept);
        }
        long now = monotonic_ms();
        charset_probe_tick(probe, now, kept);
        if (charset_probe_done(probe)) return probe.answer;
        if (gone_ || hangup_signalled() || termination_requested()) {
            charset_probe_tick(probe, probe.deadline_ms, kept);
            return probe.answer;
        }
        pollfd fds[2] = {{setup_.in_fd, POLLIN, 0}, {setup_.out_fd, POLLOUT, 0}};
        nfds_t n = tx_len_ > 0 ? 2 : 1;
        int left = static_cast<int>(probe.deadline_ms - now);
        if (poll(fds, n, left > 0 ? left : 0) > 0) {
            if (fds[0].revents != 0) readable_ = true;
            if (n == 2 && fds[1].revents != 0) writable_ = true;
        }
        flush();
    }
}

CharsetFound FdLink::settle_charset() {
    CharsetFound found;
    if (charset_unknown_ && !gone_ && !transparent_) {
        charset_unknown_ = false;
        std::string kept;
        CharsetAnswer answer = ask_charset(kept);
        found.source = answer == CharsetAnswer::NoAnswer ? CharsetSource::NoAnswer : CharsetSource::Answer;
        utf8_ = answer == CharsetAnswer::Utf8;
        buffer(reinterpret_cast<const std::uint8_t*>(kCharsetErase.data()), kCharsetErase.size());
        flush();
        // The keys typed while the question was out, and whatever came
        // after the answer, go through the character set now known.
        std::string rest(reinterpret_cast<const char*>(rx_ + rx_head_), rx_tail_ - rx_head_);
        rx_head_ = rx_tail_ = 0;
        store_decoded(reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size());
        store_decoded(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
    }
    found.charset = utf8_ ? CallerCharset::Utf8 : CallerCharset::Cp437;
    return found;
}
