// The descriptor link under every kind of line: buffers, telnet, carrier and DTR.
#include "platform/link_fd.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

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

void set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

void remember_fd_flags(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return;
    SavedFd s{};
    s.fd = fd;
    s.is_termios = false;
    s.flags = flags;
    push_saved(s);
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
    if (in_fd < 0 || out_fd < 0 || fcntl(in_fd, F_GETFL) < 0 || fcntl(out_fd, F_GETFL) < 0) return nullptr;
    FdLinkSetup s;
    s.in_fd = in_fd;
    s.out_fd = out_fd;
    s.telnet = telnet;
    s.socket = is_socket(in_fd) || is_socket(out_fd);
    s.tty = isatty(in_fd) != 0;
    s.owns = owns;

    if (!owns) remember_fd_flags(in_fd);
    set_nonblocking(in_fd);
    if (out_fd != in_fd) {
        if (!owns) remember_fd_flags(out_fd);
        set_nonblocking(out_fd);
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
    out_socket_ = is_socket(setup_.out_fd);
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
    pump();
    if (gone_ || hangup_signalled()) return false;
    if (modem_lines_) {
        int bits = 0;
        if (ioctl(setup_.in_fd, TIOCMGET, &bits) == 0) return (bits & TIOCM_CD) != 0;
    }
    return true;
}

bool FdLink::data_ready() {
    pump();
    return rx_head_ != rx_tail_;
}

int FdLink::read_byte() {
    if (rx_head_ == rx_tail_) pump();
    if (rx_head_ == rx_tail_) return -1;
    return rx_[rx_head_++];
}

std::size_t FdLink::send(const std::uint8_t* bytes, std::size_t n) {
    // A dead line takes everything, as a port with no modem behind it still
    // shifts the bits out; the carrier check tells the door.
    if (gone_) return n;
    flush();
    if (gone_) return n;
    std::size_t room = kBufferSize - tx_len_;
    std::size_t taken;
    if (setup_.telnet) {
        std::size_t written = 0;
        taken = telnet_escape(bytes, n, tx_ + tx_len_, room, written);
        tx_len_ += written;
    } else {
        taken = n < room ? n : room;
        std::memcpy(tx_ + tx_len_, bytes, taken);
        tx_len_ += taken;
    }
    flush();
    return taken;
}

void FdLink::set_dtr(bool on) {
    if (setup_.socket) {
        // The only way to hang up a socket caller: the peer sees end of file.
        if (!on && !gone_) {
            shutdown(setup_.out_fd, SHUT_RDWR);
            if (setup_.in_fd != setup_.out_fd) shutdown(setup_.in_fd, SHUT_RDWR);
            lose();
        }
        return;
    }
    if (setup_.tty) {
        int bit = TIOCM_DTR;
        ioctl(setup_.out_fd, on ? TIOCMBIS : TIOCMBIC, &bit);
    }
}

void FdLink::purge_input() {
    rx_head_ = rx_tail_ = 0;
    if (setup_.tty) {
        tcflush(setup_.in_fd, TCIFLUSH);
        return;
    }
    // What has reached the socket or pipe counts as received: read it away,
    // a bounded amount, still answering any telnet negotiation in it.
    for (int i = 0; i < 16 && !gone_; ++i) {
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
    // A dead descriptor or a full buffer would wake every wait at once.
    if (gone_ || rx_tail_ - rx_head_ >= kBufferSize) return -1;
    return setup_.in_fd;
}

bool FdLink::output_pending() const { return !gone_ && tx_len_ > 0; }

void FdLink::offer_telnet() {
    std::string replies;
    telnet_offer(telnet_, replies);
    queue_replies(replies);
    flush();
}

void FdLink::receive() {
    std::uint8_t raw[kBufferSize];
    while (!gone_) {
        if (rx_head_ == rx_tail_) {
            rx_head_ = rx_tail_ = 0;
        } else if (rx_tail_ == kBufferSize && rx_head_ > 0) {
            std::memmove(rx_, rx_ + rx_head_, rx_tail_ - rx_head_);
            rx_tail_ -= rx_head_;
            rx_head_ = 0;
        }
        std::size_t room = kBufferSize - rx_tail_;
        if (room == 0) return;
        ssize_t r = ::read(setup_.in_fd, setup_.telnet ? raw : rx_ + rx_tail_, room);
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) lose();  // reset, EIO of a hung-up tty
            return;
        }
        if (r == 0) {
            lose();
            return;
        }
        if (setup_.telnet) {
            // Decoding never yields more bytes than it is given, so it fits.
            std::string replies;
            for (ssize_t i = 0; i < r; ++i) {
                int b = telnet_receive(telnet_, raw[i], replies);
                if (b >= 0) rx_[rx_tail_++] = static_cast<std::uint8_t>(b);
            }
            queue_replies(replies);
        } else {
            rx_tail_ += static_cast<std::size_t>(r);
        }
        if (static_cast<std::size_t>(r) < room) return;
    }
}

void FdLink::flush() {
    while (!gone_ && tx_len_ > 0) {
        ssize_t w = out_socket_ ? ::send(setup_.out_fd, tx_, tx_len_, MSG_NOSIGNAL)
                                : ::write(setup_.out_fd, tx_, tx_len_);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) lose();  // EPIPE, reset, EIO
            return;
        }
        if (w == 0) return;
        std::size_t done = static_cast<std::size_t>(w);
        if (setup_.telnet) {
            if (tx_unit_left_ > done) {
                tx_unit_left_ -= done;
            } else {
                std::size_t i = tx_unit_left_;
                tx_unit_left_ = 0;
                while (i < done) {
                    std::size_t len = telnet_unit_length(tx_ + i, tx_len_ - i);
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
