// The local console on a Unix socket: the listening socket and its checks,
// the attached consoles with their output queues, and the keys they type.
#include "platform/socket_console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/dos_files.h"
#include "platform/linux_platform.h"
#include "platform/null_console.h"
#include "platform/user_dirs.h"

namespace {

// The keys of one message from a console: a few bytes each.
constexpr int kKeyMessageBytes = 3;
// A console whose unsent output grows past this has fallen more than a
// screen behind and is let go.
constexpr std::size_t kMostBehind = kConsoleScreenBytes + 3;
// How often, at most, the consoles are looked at while nothing was left
// unread at the last look: often enough for typing, rare enough that an idle
// door with nobody attached makes no more system calls than without.
constexpr long long kLookEveryNs = 2'000'000;
// A page runs at most ten cycles of its marquee, about 72 seconds with the
// beep; a console that attaches while it may still run is told of it too.
constexpr long long kPageNewsNs = 80'000'000'000LL;

// Monotonic, so setting the system clock neither stalls the looks at the consoles nor changes how
// long a page counts as news.
long long now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

// "run/a.sock" gives "run", "/a.sock" gives "/", and a bare "a.sock" gives "." so that the
// caller's stat() has a directory to check.
std::string directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool fill_address(const std::string& path, sockaddr_un& a) {
    a = sockaddr_un{};
    a.sun_family = AF_UNIX;
    // The path must leave one byte of sun_path for the terminating NUL, which the zeroing above
    // provides: with Linux's 108 bytes, 107 fit.
    if (path.empty() || path.size() >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path, path.data(), path.size());
    return true;
}

// A socket at the path that nobody listens on: left by a door that died.
// Answers the errno of the attempt to reach it (0: somebody listens).
int reach_socket(const std::string& path) {
    sockaddr_un a;
    if (!fill_address(path, a)) return ENAMETOOLONG;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    // The errno is taken before close() can change it. ECONNREFUSED is the answer listen_at()
    // looks for: the file is there, but no one listens behind it.
    int result = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

}  // namespace

std::string console_socket_path(const std::string& pattern, int node) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // "node%N.sock" with node 3 becomes "node3.sock". A "%" at the end or before another
        // letter is copied as it stands.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'N') {
            out += std::to_string(node);
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::string default_console_socket_pattern() { return console_socket_dir() + "vexochat-node%N.sock"; }

SocketConsole::SocketConsole(std::string pattern, bool announce) : pattern_(std::move(pattern)), announce_(announce) {}

// Closes descriptors only; removing the socket file is left to close(). If that never ran, the
// file stays, and the next listen_at() on the path finds it stale and replaces it.
SocketConsole::~SocketConsole() {
    for (Client& c : clients_) ::close(c.fd);
    if (epoll_fd_ >= 0) ::close(epoll_fd_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

// Checks the directory, then whatever is already at the path, and only then binds. The members are
// set at the very end, so a failure leaves the object not listening, with the new descriptors
// closed again.
bool SocketConsole::listen_at(const std::string& path, std::string& error) {
    sockaddr_un addr;
    if (!fill_address(path, addr)) {
        error = "the console socket's path " + path + " is " + (path.empty() ? "empty" : "too long") +
                " (a socket's path has at most " + std::to_string(sizeof addr.sun_path - 1) + " bytes)";
        return false;
    }
    std::string dir = directory_of(path);
    struct stat ds{};
    if (stat(dir.c_str(), &ds) != 0) {
        error = "the console socket's directory " + dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(ds.st_mode)) {
        error = "the console socket's directory " + dir + " is not a directory";
        return false;
    }
    // Mode 0777 is refused; 1777, as /tmp usually has, passes, because the sticky bit keeps other
    // users from removing or renaming the socket.
    if ((ds.st_mode & S_IWOTH) != 0 && (ds.st_mode & S_ISVTX) == 0) {
        error = "the console socket's directory " + dir +
                " is writable by others and not sticky: anybody could put their own socket there; "
                "choose another directory in VEXOCHAT_CONSOLE=unix:PATH";
        return false;
    }
    struct stat ps{};
    // lstat() does not follow a symbolic link, so a link at the path is judged as itself and
    // refused as not being a socket.
    if (lstat(path.c_str(), &ps) == 0) {
        if (!S_ISSOCK(ps.st_mode)) {
            error = path + " exists and is not a socket; the door leaves it alone";
            return false;
        }
        if (ps.st_uid != geteuid()) {
            error = path + " is another user's socket; the door leaves it alone";
            return false;
        }
        int reached = reach_socket(path);
        if (reached == 0) {
            error = "another door's console is listening on " + path;
            return false;
        }
        // Only a refused connection shows that the listener is gone. With any other error a door
        // may still be alive there, so the file is not touched.
        if (reached != ECONNREFUSED) {
            error = "the socket " + path + " cannot be checked: " + std::strerror(reached);
            return false;
        }
        // Nobody listens: the socket of a door that died. Replaced.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            error = "the stale socket " + path + " cannot be removed: " + std::strerror(errno);
            return false;
        }
    } else if (errno != ENOENT) {
        error = path + ": " + std::strerror(errno);
        return false;
    }

    // Non-blocking, because accept_consoles() calls accept4() until it fails; on a blocking socket
    // its last call would hang the door.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("no socket for the console: ") + std::strerror(errno);
        return false;
    }
    // Only the owner may attach, from the moment the socket exists.
    mode_t old_mask = umask(0177);
    // The umask belongs to the whole process, so it is narrowed for bind() alone and put back at
    // once. bind()'s errno is kept for the message below.
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int bind_errno = errno;
    umask(old_mask);
    if (bound != 0 || chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        error = "the console socket " + path + ": " + std::strerror(bound != 0 ? bind_errno : errno);
        // The file is removed only if this call's bind() made it; after a failed bind() whatever
        // is at the path belongs to somebody else.
        if (bound == 0) unlink(path.c_str());
        ::close(fd);
        return false;
    }
    int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (ep < 0 || epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev) != 0) {
        error = std::string("the console socket cannot be watched: ") + std::strerror(errno);
        if (ep >= 0) ::close(ep);
        unlink(path.c_str());
        ::close(fd);
        return false;
    }
    // Remembers which file was made, by device and inode, so that close() does not remove one that
    // has since taken its place.
    struct stat bound_st{};
    if (lstat(path.c_str(), &bound_st) == 0) {
        bound_dev_ = bound_st.st_dev;
        bound_ino_ = bound_st.st_ino;
    }
    listen_fd_ = fd;
    epoll_fd_ = ep;
    path_ = path;
    look_again_ = true;
    return true;
}

void SocketConsole::node_known(int node) {
    if (listen_fd_ >= 0 || closed_ || given_up_) return;
    std::string path = console_socket_path(pattern_, node);
    std::string error;
    // The private directory under /tmp is made on first use, and refused
    // when someone else has put theirs there.
    bool ready = directory_of(path) + "/" != private_tmp_dir() || ensure_private_dir(private_tmp_dir(), error);
    if (!ready || !listen_at(path, error)) {
        // The sysop's console never stops the caller's chat: the door goes
        // on as with no local screen, and says why where the sysop looks.
        given_up_ = true;
        sysop_notice("no local console: " + error + "; the door goes on without one");
        return;
    }
    if (announce_ && !stderr_is_callers_line()) {
        std::string line = "vexochat: the local console is the socket " + path + " (vexochat-console " + path +
                           " attaches)\n";
        ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
        (void)ignored;
    }
}

// ---- the consoles

void SocketConsole::watch(Client& c) {
    // EPOLLOUT is asked for only while output is queued. An idle socket is nearly always writable,
    // so asking all the time would keep the epoll descriptor ready and wake whoever waits on
    // wait_fd() without end.
    bool want = !c.out.empty();
    if (want == c.want_write) return;
    c.want_write = want;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | (want ? EPOLLOUT : 0u);
    ev.data.fd = c.fd;
    epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c.fd, &ev);
}

// Sends until the queue is empty or the socket takes no more; the rest goes out when service()
// sees EPOLLOUT. A failing console is only marked dead here, because callers may be looping over
// clients_; drop_marked() removes it later.
void SocketConsole::flush_output(Client& c) {
    while (!c.out.empty() && c.fd >= 0) {
        ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            c.out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        c.out.clear();
        c.dead = true;
        return;
    }
    // Measured after sending, so only what the socket would not take counts as being behind.
    if (c.out.size() > kMostBehind) c.dead = true;
    if (!c.dead) watch(c);
}

void SocketConsole::send_to(Client& c, const std::string& bytes) {
    if (c.dead) return;
    c.out += bytes;
    flush_output(c);
}

void SocketConsole::broadcast(const std::string& bytes) {
    if (bytes.empty()) return;
    for (Client& c : clients_) send_to(c, bytes);
    drop_marked();
}

void SocketConsole::drop_marked() {
    // Runs backwards so that an erase moves only entries already looked at. References into
    // clients_ may be invalid afterwards, so call it outside any loop over the clients.
    for (std::size_t i = clients_.size(); i-- > 0;) {
        if (!clients_[i].dead) continue;
        epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, clients_[i].fd, nullptr);
        ::close(clients_[i].fd);
        clients_.erase(clients_.begin() + static_cast<long>(i));
    }
}

void SocketConsole::accept_consoles() {
    for (;;) {
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // EAGAIN, or out of descriptors: the rest wait
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        // The kernel reports the user at the other end; only the door's own effective user and
        // root may attach.
        bool same_user = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
                         (cred.uid == geteuid() || cred.uid == 0);
        if (!same_user || static_cast<int>(clients_.size()) >= kMaxConsoles) {
            ::close(fd);
            continue;
        }
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = fd;
        if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
            ::close(fd);
            continue;
        }
        clients_.push_back(Client{});
        Client& c = clients_.back();
        c.fd = fd;
        // The greeting is the protocol version, the whole screen as last presented, and a page
        // still fresh. Later changes are encoded against shown_, so a console must have this frame
        // before any of them.
        std::string hello(1, static_cast<char>(kConsoleProtocolVersion));
        console_encode_frame(shown_.data(), shown_col_, shown_row_, hello);
        if (!page_news_.empty() && now_ns() - page_at_ns_ < kPageNewsNs) hello += page_news_;
        send_to(c, hello);
        // One that has hung up already takes no place from the next.
        if (c.dead) drop_marked();
    }
}

void SocketConsole::read_console(Client& c) {
    int room = key_buffer_free(keys_);
    // One slot is held back below, so with fewer than two free nothing can be read. The bytes wait
    // in the socket, and look_again_ makes the next key_ready() try again without the pause.
    if (room < 2) {
        look_again_ = true;
        return;
    }
    std::uint8_t buf[kKeyMessageBytes * KeyBuffer::kSlots];
    // Counts three bytes to a key: with 5 slots free, 4 * 3 = 12 bytes are read, at most 4 keys. A
    // message cut off by the limit continues in c.reader at the next read.
    std::size_t want = static_cast<std::size_t>(kKeyMessageBytes * (room - 1));
    if (want > sizeof buf) want = sizeof buf;
    ssize_t n = ::recv(c.fd, buf, want, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        c.dead = true;  // detached
        return;
    }
    for (ssize_t i = 0; i < n && !c.dead; ++i)
        if (!console_input_feed(c.reader, buf[i], decoded_)) c.dead = true;
    for (PcKey k : decoded_) key_buffer_push(keys_, k.ch, k.scan);
    // The sysop has answered, one way or another.
    if (!decoded_.empty()) page_news_.clear();
    decoded_.clear();
    // A full read may have left more behind, so the next look comes at once.
    if (static_cast<std::size_t>(n) == want) look_again_ = true;
}

void SocketConsole::service() {
    look_again_ = false;
    last_look_ns_ = now_ns();
    // Room for the 16 consoles and the listening socket, so one call can report them all.
    epoll_event evs[kMaxConsoles + 1];
    // The zero timeout makes this a poll that never blocks. A failure gives -1, and the loop is
    // skipped.
    int n = epoll_wait(epoll_fd_, evs, kMaxConsoles + 1, 0);
    for (int i = 0; i < n; ++i) {
        int fd = evs[i].data.fd;
        if (fd == listen_fd_) {
            accept_consoles();
            continue;
        }
        for (Client& c : clients_) {
            if (c.fd != fd || c.dead) continue;
            if (evs[i].events & EPOLLOUT) flush_output(c);
            if (evs[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) read_console(c);
            break;
        }
    }
    drop_marked();
}

// ---- ScreenOutput

void SocketConsole::present(const std::uint8_t* cells, int cursor_col, int cursor_row) {
    // The order matters: the changes are worked out against the old shown_, which is overwritten
    // only afterwards. It is kept up to date even with nobody attached, because accept_consoles()
    // greets the next console from it.
    if (closed_) return;
    if (!clients_.empty()) {
        std::string out;
        console_encode_changes(shown_.data(), shown_col_, shown_row_, cells, cursor_col, cursor_row, out);
        broadcast(out);
    }
    std::memcpy(shown_.data(), cells, shown_.size());
    shown_col_ = cursor_col;
    shown_row_ = cursor_row;
}

void SocketConsole::beep() {
    if (closed_ || clients_.empty()) return;
    broadcast(std::string(1, static_cast<char>(console_msg::kBeep)));
}

void SocketConsole::tone_on(int hz) {
    if (closed_ || clients_.empty()) return;
    if (hz <= 0) {
        tone_off();
        return;
    }
    if (hz > 0xFFFF) hz = 0xFFFF;
    std::string m(1, static_cast<char>(console_msg::kTone));
    // Low byte first: 440 Hz is 0x01B8 and goes out as B8, 01. The limit above keeps the value
    // within two bytes.
    m.push_back(static_cast<char>(hz & 0xFF));
    m.push_back(static_cast<char>(hz >> 8));
    broadcast(m);
}

void SocketConsole::tone_off() {
    if (closed_ || clients_.empty()) return;
    broadcast(std::string(1, static_cast<char>(console_msg::kToneOff)));
}

void SocketConsole::page(int node, std::string_view name, std::string_view reason) {
    if (closed_) return;
    page_news_.clear();
    console_encode_page(node, std::string(name), std::string(reason), page_news_);
    page_at_ns_ = now_ns();
    broadcast(page_news_);
}

void SocketConsole::close(const std::uint8_t* cells) {
    if (closed_) return;
    present(cells, shown_col_, shown_row_);
    broadcast(std::string(1, static_cast<char>(console_msg::kEnd)));
    closed_ = true;
    for (Client& c : clients_) ::close(c.fd);
    clients_.clear();
    if (listen_fd_ >= 0) {
        // The path is removed only while it is still this door's socket.
        struct stat there{};
        if (lstat(path_.c_str(), &there) == 0 && there.st_dev == bound_dev_ && there.st_ino == bound_ino_)
            unlink(path_.c_str());
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
    if (epoll_fd_ >= 0) ::close(epoll_fd_);
    epoll_fd_ = -1;
    if (final_to_stderr_) final_screen_to_stderr(cells);
}

// ---- LocalKeyboard

bool SocketConsole::key_ready() {
    // The clock limits the looks to one every 2 ms, however often the door polls for keys, unless
    // the last look left input unread.
    if (!closed_ && epoll_fd_ >= 0 && (look_again_ || now_ns() - last_look_ns_ >= kLookEveryNs)) service();
    return key_buffer_ready(keys_);
}


void SocketConsole::flush() {
    key_buffer_clear(keys_);
    // What the consoles have typed meanwhile goes too, as a terminal's
    // input queue would.
    if (closed_ || epoll_fd_ < 0) return;
    for (Client& c : clients_) {
        std::uint8_t buf[256];
        for (;;) {
            ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            // The bytes are decoded and the keys thrown away, rather than skipped unread, so that
            // the reader keeps its place when a message has only half arrived.
            for (ssize_t i = 0; i < n && !c.dead; ++i)
                if (!console_input_feed(c.reader, buf[i], decoded_)) c.dead = true;
            decoded_.clear();
        }
    }
    drop_marked();
}


int SocketConsole::wait_fd() const {
    // With fewer than two slots free read_console() takes nothing, so unread input would keep the
    // descriptor ready and a caller waiting on it would spin.
    if (closed_ || epoll_fd_ < 0 || key_buffer_free(keys_) < 2) return -1;
    return epoll_fd_;
}
