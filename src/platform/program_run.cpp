// Another program run while the door waits: the terminal and the line handed
// over, the caller's bytes relayed through the door's link, signals passed on.
#include "platform/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/dos_files.h"
#include "platform/null_console.h"
#include "platform/platform.h"

extern char** environ;

namespace {

// What one pass moves each way at most: an upload's blocks go from the
// line to the program in reads and writes of this size.
constexpr std::size_t kRelayChunk = 65536;
// The descriptor number of the caller's line in the program.
constexpr int kProgramLinkFd = 3;
// How often a pass looks at the program when nothing else wakes it.
constexpr int kPassMs = 20;
// A program told to end by a signal the door got has this long before it
// is killed, so that the door itself still ends within a second.
constexpr std::int64_t kGraceMs = 500;
// What the program wrote last still reaches the caller within this time.
constexpr std::int64_t kDrainMs = 3000;

std::int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// The door's answers to the keyboard's signals while the program has the
// terminal: its ^C and ^\ are the program's business, not the door's end.
struct KeyboardSignals {
    struct sigaction interrupt {}, quit {};
    void ignore() {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGINT, &ign, &interrupt);
        sigaction(SIGQUIT, &ign, &quit);
    }
    void restore() {
        sigaction(SIGINT, &interrupt, nullptr);
        sigaction(SIGQUIT, &quit, nullptr);
    }
};

// Gives the terminal's foreground back to the door's process group where a
// shell with job control took it and did not return it.
void take_foreground(int term, pid_t door_group) {
    if (term < 0 || door_group <= 0 || tcgetpgrp(term) == door_group) return;
    struct sigaction ign {}, old {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGTTOU, &ign, &old);
    tcsetpgrp(term, door_group);
    sigaction(SIGTTOU, &old, nullptr);
}

void close_from(int first, int keep_a, int keep_b) {
    // Every descriptor from `first` up is closed but the two kept ones.
    int keeps[2] = {keep_a < keep_b ? keep_a : keep_b, keep_a < keep_b ? keep_b : keep_a};
    unsigned lo = static_cast<unsigned>(first);
    for (int k : keeps) {
        if (k < first) continue;
        if (static_cast<unsigned>(k) > lo) {
            if (close_range(lo, static_cast<unsigned>(k) - 1, 0) != 0)
                for (unsigned fd = lo; fd < static_cast<unsigned>(k); ++fd) ::close(static_cast<int>(fd));
        }
        lo = static_cast<unsigned>(k) + 1;
    }
    if (close_range(lo, UINT_MAX, 0) != 0)
        for (unsigned fd = lo; fd < 1024; ++fd) ::close(static_cast<int>(fd));
}

[[noreturn]] void become_program(char* const* args, char* const* env, int in_fd, int out_fd, int link_fd,
                                 int error_fd) {
    // Back to the signal dispositions a program expects.
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTTOU, SIGTTIN, SIGTSTP, SIGWINCH, SIGCHLD})
        signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (in_fd != 0) dup2(in_fd, 0);
    if (out_fd != 1) dup2(out_fd, 1);
    if (out_fd != 2) dup2(out_fd, 2);
    // The line goes to descriptor 3: a shell script redirects only the
    // descriptors 0 to 9.
    if (error_fd == kProgramLinkFd) error_fd = fcntl(error_fd, F_DUPFD_CLOEXEC, kProgramLinkFd + 1);
    if (link_fd >= 0 && link_fd != kProgramLinkFd) {
        dup2(link_fd, kProgramLinkFd);
        link_fd = kProgramLinkFd;
    }
    close_from(3, link_fd, error_fd);
    execvpe(args[0], args, env);
    int err = errno;
    ssize_t ignored = ::write(error_fd, &err, sizeof err);
    (void)ignored;
    _exit(127);
}

// The caller's bytes between the link and the program's end of the pair,
// a block at a time each way; what a side has not taken yet waits, and
// nothing more is read for that side meanwhile.
struct Block {
    std::uint8_t bytes[kRelayChunk];
    std::size_t at = 0, end = 0;
    bool empty() const { return at == end; }
    std::size_t size() const { return end - at; }
    void clear() { at = end = 0; }
    void took(std::size_t n) {
        at += n;
        if (at == end) clear();
    }
};

struct Relay {
    Link* link = nullptr;
    int fd = -1;  // the door's end; -1 once the caller or the program is gone
    std::unique_ptr<Block> to_link = std::make_unique<Block>(), to_program = std::make_unique<Block>();
    bool program_done = false;  // the program closed its end

    void close_end() {
        if (fd < 0) return;
        ::close(fd);
        fd = -1;
    }

    void move() {
        if (link == nullptr) return;
        link->pump();
        if (fd >= 0) {
            Block& up = *to_program;
            if (up.empty()) up.end = link->read_block(up.bytes, kRelayChunk);
            if (!up.empty()) {
                ssize_t n = ::send(fd, up.bytes + up.at, up.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) up.took(static_cast<std::size_t>(n));
                else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) up.clear();
            }
            Block& down = *to_link;
            if (down.empty() && !program_done) {
                ssize_t n = ::recv(fd, down.bytes, kRelayChunk, MSG_DONTWAIT);
                if (n > 0) down.end = static_cast<std::size_t>(n);
                else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) program_done = true;
            }
        }
        // The link takes what its buffer has room for and writes it out
        // whenever that is full.
        Block& down = *to_link;
        while (!down.empty()) {
            std::size_t taken = link->send(down.bytes + down.at, down.size());
            if (taken == 0) break;
            down.took(taken);
        }
        link->flush_output();
        // A caller who has gone: the program finds its line closed, and is
        // told to end (linux_run_program).
        if (link->known_lost() || !link->carrier()) {
            to_link->clear();
            to_program->clear();
            close_end();
        }
    }

    // Waits up to ms for the pair or the link to have something to move.
    void wait(int ms) {
        pollfd p[3];
        int n = 0, pair_at = -1, in_at = -1, out_at = -1;
        if (fd >= 0) {
            short ev = 0;
            if (to_link->empty() && !program_done) ev |= POLLIN;
            if (!to_program->empty()) ev |= POLLOUT;
            if (ev != 0) {
                pair_at = n;
                p[n++] = pollfd{fd, ev, 0};
            }
        }
        if (link != nullptr) {
            // Bytes the link holds already (its carrier check reads) are
            // moved at once, not after the wait.
            if (fd >= 0 && to_program->empty() && link->data_ready()) ms = 0;
            int in = link->wait_fd();
            if (in >= 0 && fd >= 0 && to_program->empty()) {
                in_at = n;
                p[n++] = pollfd{in, POLLIN, 0};
            }
            int out = link->output_wait_fd();
            if (out >= 0 && link->output_pending()) {
                out_at = n;
                p[n++] = pollfd{out, POLLOUT, 0};
            }
        }
        int got = poll(p, static_cast<nfds_t>(n), ms);
        (void)pair_at;
        if (got > 0 && link != nullptr) {
            bool readable = in_at >= 0 && p[in_at].revents != 0;
            bool writable = out_at >= 0 && p[out_at].revents != 0;
            if (readable || writable) link->woke(readable, writable);
        }
    }

    // What the program wrote before it ended still goes to the caller.
    void drain() {
        if (link == nullptr) return;
        std::int64_t deadline = now_ms() + kDrainMs;
        for (;;) {
            move();
            bool more = fd >= 0 && !program_done;
            if (!more && to_link->empty() && !link->output_pending()) break;
            if (now_ms() >= deadline || link->known_lost()) break;
            wait(kPassMs);
        }
    }
};

// The door's own output goes out before the program speaks on the line.
void flush_link(Link* link) {
    if (link == nullptr) return;
    std::int64_t deadline = now_ms() + kDrainMs;
    link->flush_output();
    while (link->output_pending() && !link->known_lost() && now_ms() < deadline) {
        int out = link->output_wait_fd();
        if (out < 0) break;
        pollfd p{out, POLLOUT, 0};
        if (poll(&p, 1, kPassMs) > 0) link->woke(false, true);
        link->flush_output();
    }
}

std::vector<std::string> program_environment(int link_fd) {
    std::vector<std::string> env;
    static const char kName[] = "VEXOCHAT_LINK_FD=";
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp(*e, kName, sizeof kName - 1) != 0) env.emplace_back(*e);
    if (link_fd >= 0) env.push_back(kName + std::to_string(kProgramLinkFd));
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

int linux_run_program(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return -1;
    Link* link = Plat.link;
    flush_link(link);

    int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int pair[2] = {-1, -1};
    int child_link = -1;
    if (link != nullptr && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
        // The program's end, inherited under a number above the standard three.
        child_link = fcntl(pair[1], F_DUPFD, 3);
        ::close(pair[1]);
        pair[1] = -1;
    }
    int error_pipe[2] = {-1, -1};
    if (pipe2(error_pipe, O_CLOEXEC) != 0) {
        if (devnull >= 0) ::close(devnull);
        if (pair[0] >= 0) ::close(pair[0]);
        if (child_link >= 0) ::close(child_link);
        return -1;
    }

    std::vector<std::string> args = argv;
    std::vector<std::string> env = program_environment(child_link);
    std::vector<char*> arg_ptrs = pointers(args), env_ptrs = pointers(env);

    int term = Plat.screen != nullptr ? Plat.screen->hand_over() : -1;
    int in_fd = term >= 0 ? term : devnull;
    int out_fd = term >= 0 ? term : (stderr_is_callers_line() ? devnull : STDERR_FILENO);
    pid_t door_group = getpgrp();
    KeyboardSignals keyboard_signals;
    keyboard_signals.ignore();
    if (link != nullptr) link->set_transparent(true);

    pid_t pid = fork();
    if (pid == 0) become_program(arg_ptrs.data(), env_ptrs.data(), in_fd, out_fd, child_link, error_pipe[1]);

    ::close(error_pipe[1]);
    if (child_link >= 0) ::close(child_link);
    int status = -1;
    if (pid > 0) {
        int exec_error = 0;
        ssize_t got;
        do got = ::read(error_pipe[0], &exec_error, sizeof exec_error);
        while (got < 0 && errno == EINTR);
        bool started = got == 0;

        Relay relay;
        relay.link = link;
        relay.fd = pair[0];
        pair[0] = -1;
        bool told = false;
        std::int64_t kill_at = 0;
        int wait_status = 0;
        for (;;) {
            relay.move();
            // The caller's end of the line is a hang-up as the signal is:
            // the door ends on it, so the program goes first.
            bool line_gone = link != nullptr && link->known_lost();
            if (!told && (termination_requested() || hangup_signalled() || line_gone)) {
                // The signal that ends the door ends the program too.
                int sig = termination_requested() ? SIGTERM : SIGHUP;
                kill(pid, sig);
                if (getpgid(pid) == pid) kill(-pid, sig);
                told = true;
                kill_at = now_ms() + kGraceMs;
            } else if (told && kill_at != 0 && now_ms() >= kill_at) {
                kill(pid, SIGKILL);
                if (getpgid(pid) == pid) kill(-pid, SIGKILL);
                kill_at = 0;
            }
            pid_t r = waitpid(pid, &wait_status, WNOHANG);
            if (r == pid || (r < 0 && errno != EINTR)) break;
            relay.wait(kPassMs);
        }
        if (!told) relay.drain();
        relay.close_end();
        if (started) status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    }
    ::close(error_pipe[0]);
    if (pair[0] >= 0) ::close(pair[0]);
    if (devnull >= 0) ::close(devnull);

    if (link != nullptr) link->set_transparent(false);
    keyboard_signals.restore();
    take_foreground(term, door_group);
    if (Plat.screen != nullptr && term >= 0) Plat.screen->take_back();
    return status;
}

std::string current_directory() {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf) == nullptr) return std::string();
    return std::string(buf);
}

bool change_directory(const std::string& path) {
    if (path.empty() || chdir(path.c_str()) != 0) return false;
    // Relative names now start elsewhere.
    dos_forget_lookups();
    return true;
}
