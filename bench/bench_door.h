// The door as the benchmarks run it: a scratch directory with the binary,
// its own files and the host's files; the loopback listener it connects to;
// its start, its end, and what /proc says it cost.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "door/host_records.h"
inline void set_nodelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

inline const char* const kDoorArgs[] = {"vexochat", "/B38400", "/P1", "/N1", nullptr};

// ---------------------------------------------------------------- files

inline bool write_file(const std::string& path, const void* data, std::size_t n, mode_t mode = 0644) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, p + done, n - done);
        if (w <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    // Written out before anything maps it: a page of a copied binary still
    // waiting for the disk counts as the door's private dirty memory.
    fsync(fd);
    return close(fd) == 0;
}


inline bool is_executable(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}


inline std::string self_exe() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return buf;
}

// The door binary: the argument, else the vexochat of the build directory
// this bench was built in (bench binaries live in <build>/bench/), else the
// first vexochat found walking up from there.
inline std::string locate_door(int argc, char** argv) {
    if (argc > 1) return is_executable(argv[1]) ? std::string(argv[1]) : std::string();
    std::string dir = dir_of(self_exe());
    for (int up = 0; up < 4 && !dir.empty(); ++up) {
        std::string cand = dir + "/vexochat";
        if (is_executable(cand)) return cand;
        if (dir == "/") break;
        dir = dir_of(dir);
        if (dir.empty()) dir = "/";
    }
    return {};
}

inline std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The host's files for one session: a caller with two hours left, an
// inactivity timeout far beyond the run, the node files and the event log
// in the same directory.
inline bool write_host_files(const std::string& dir, std::uint16_t inactivity = 3600) {
    ExitInfoRecord ei;
    ei.SetBaudRate(38400);
    ei.set_text(241, 35, Text("Bench Caller"));
    ei.set_text(507, 35, Text("Bench"));
    ei.set_byte(675, 0x08);  // ANSI
    ei.SetSecurity(100);
    ei.set_word(723, 24);    // screen length
    ei.set_byte(1156, 1);    // language
    ei.SetTimeLeft(120);
    ei.SetTimeUsed(0);

    RaConfig cfg;
    std::string d = dir + "/";
    cfg.set_text(812, 80, Text(d.c_str()));
    cfg.set_text(1258, 115, Text("Bench BBS"));
    cfg.set_text(1374, 35, Text("Bench Sysop"));
    cfg.set_text(1410, 68, Text((d + "events.log").c_str()));
    cfg.set_word(1479, inactivity);  // inactivity timeout, seconds
    cfg.set_byte(1524, 15);
    cfg.set_byte(1525, 1);
    cfg.set_text(3027, 80, Text(d.c_str()));

    LimitsRecord lim;
    lim.set_word(0, 10);
    lim.set_word(2, 180);

    return write_file(dir + "/EXITINFO.BBS", ei.bytes.data(), ei.bytes.size()) &&
           write_file(dir + "/CONFIG.RA", cfg.bytes.data(), cfg.bytes.size()) &&
           write_file(dir + "/LIMITS.RA", lim.bytes.data(), lim.bytes.size());
}

// The program's own files that live beside the binary (the macro file, the
// chat backgrounds) are taken along; a macro file of our own stands in when
// the build has none. No key the bench types is a macro name.
inline bool place_program_files(const std::string& from_dir, const std::string& to_dir) {
    bool have_macros = false;
    if (DIR* d = opendir(from_dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name, up = upper(name);
            if (up != "MACRO.LST" && up != "VC-CHAT.ANS" && up != "VC-WCHAT.ANS") continue;
            std::string data;
            if (!read_file(from_dir + "/" + name, data)) continue;
            if (!write_file(to_dir + "/" + name, data.data(), data.size())) return false;
            if (up == "MACRO.LST") have_macros = true;
        }
        closedir(d);
    }
    if (have_macros) return true;
    const char macros[] = "ZQXBENCH\r\nthe bench's own macro\r\nZQXFLASH\r\n#bench flash\r\n";
    return write_file(to_dir + "/Macro.lst", macros, sizeof macros - 1);
}

// A directory with the door binary, its files and the host's files. The
// binary is copied because the door finds its macro file beside itself.
inline bool make_door_dir(const std::string& door, const std::string& dir, std::string& binary) {
    if (mkdir(dir.c_str(), 0755) != 0) return false;
    std::string data;
    if (!read_file(door, data)) return false;
    binary = dir + "/vexochat";
    return write_file(binary, data.data(), data.size(), 0755) && place_program_files(dir_of(door), dir) &&
           write_host_files(dir);
}

// ---------------------------------------------------------------- sockets


// rcvbuf: the receive buffer of the connections it accepts (0: the
// kernel's own), set before listening so that the window starts that small.
inline int listen_loopback(int& port, int rcvbuf = 0, int backlog = 4) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

inline int connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    set_nodelay(fd);
    return fd;
}

// Accepts one connection within the deadline; gives up early when the
// child the connection is expected from has ended.
inline int accept_within(int lfd, int ms, pid_t child) {
    std::int64_t t0 = now_ns();
    while (ms_since(t0) < ms) {
        pollfd p{lfd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                set_nodelay(fd);
                return fd;
            }
        }
        if (child > 0 && waitpid(child, nullptr, WNOHANG) == child) return -2;
    }
    return -1;
}



// ---------------------------------------------------------------- the door process

struct DoorRun {
    pid_t pid = -1;
    int sock = -1;
    int console = -1;  // the master side of the door's terminal, when it has one
    std::string log;
    std::string error;
    // When the door's process was made: the bench's own setup (the
    // listener, the log) is done by then.
    std::int64_t forked_ns = 0;
};

struct DoorOptions {
    bool console = false;  // a pseudo-terminal as the sysop's screen and keyboard
    int rcvbuf = 0;        // the caller's receive buffer (0: the kernel's)
    const char* charset = "cp437";  // VEXOCHAT_CHARSET
    std::vector<std::string> wrapper;  // a program the door runs under (valgrind and its options)
};

inline DoorRun start_door(const std::string& binary, const std::string& dir, const DoorOptions& o = {}) {
    DoorRun d;
    d.log = dir + "/door.log";
    int port = 0;
    int lfd = listen_loopback(port, o.rcvbuf);
    if (lfd < 0) {
        d.error = "no loopback listener";
        return d;
    }
    std::string slave;
    if (o.console) {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        int master = -1, sl = -1;
        char name[256];
        if (openpty(&master, &sl, name, nullptr, &ws) != 0) {
            close(lfd);
            d.error = "no pseudo-terminal";
            return d;
        }
        close(sl);
        slave = name;
        d.console = master;
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    // The log is opened (and emptied) here, not in the child: emptying a
    // file the last run wrote costs the file system a hundred microseconds
    // and more, which is no part of the door's start.
    int out = open(d.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        close(lfd);
        if (d.console >= 0) close(d.console);
        d.console = -1;
        d.error = "cannot open " + d.log;
        return d;
    }
    d.forked_ns = now_ns();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        std::string link = "tcp:127.0.0.1:" + std::to_string(port);
        setenv("VEXOCHAT_LINK", link.c_str(), 1);
        setenv("VEXOCHAT_CONSOLE", o.console ? "tty" : "none", 1);
        // The bench's caller is a code page 437 terminal that answers no
        // probe: the host says so, as it would for such callers.
        setenv("VEXOCHAT_CHARSET", o.charset, 1);
        setenv("RA", dir.c_str(), 1);
        if (o.console) {
            // The pseudo-terminal becomes the door's controlling terminal,
            // its /dev/tty.
            setsid();
            int t = open(slave.c_str(), O_RDWR);
            if (t < 0 || ioctl(t, TIOCSCTTY, 0) != 0) _exit(127);
            close(t);
            setenv("TERM", "xterm", 1);
            setenv("LANG", "C.UTF-8", 1);
        }
        int in = open("/dev/null", O_RDONLY);
        if (in < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        if (o.wrapper.empty()) execv(binary.c_str(), const_cast<char* const*>(kDoorArgs));
        std::vector<char*> argv;
        for (const std::string& w : o.wrapper) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (int i = 1; kDoorArgs[i] != nullptr; ++i) argv.push_back(const_cast<char*>(kDoorArgs[i]));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out);
    if (pid < 0) {
        close(lfd);
        d.error = "fork failed";
        return d;
    }
    d.pid = pid;
    d.sock = accept_within(lfd, 10000, pid);
    close(lfd);
    if (d.sock < 0) {
        d.error = d.sock == -2 ? "the door ended before it connected" : "the door did not connect within 10 s";
        d.sock = -1;
    }
    return d;
}

// Takes whatever waits on a non-blocking descriptor; returns the bytes.
inline std::size_t drain_now(int fd, std::string* into = nullptr) {
    std::size_t total = 0;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return total;
        total += static_cast<std::size_t>(n);
        if (into != nullptr) into->append(buf, static_cast<std::size_t>(n));
    }
}

// TCP data segments the socket has received (the kernel's own count).
inline std::uint32_t data_segments_in(int fd) {
    tcp_info ti{};
    socklen_t len = sizeof ti;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &ti, &len) != 0) return 0;
    return ti.tcpi_data_segs_in;
}

// Waits for `needle` among the door's bytes.
inline bool wait_for_text(int fd, const std::string& needle, int ms) {
    std::string seen;
    std::int64_t t0 = now_ns();
    while (ms_since(t0) < ms) {
        long n = read_some(fd, seen, 100);
        if (n < 0) return false;
        if (seen.find(needle) != std::string::npos) return true;
        if (seen.size() > 65536) seen.erase(0, seen.size() - needle.size());
    }
    return false;
}

// Ends the door the caller's way (ESC), reading what it sends meanwhile;
// kills it when it does not end within the deadline. Returns a description.
inline std::string end_door(DoorRun& d, bool by_signal = false) {
    if (d.pid <= 0) return "not started";
    if (by_signal) {
        kill(d.pid, SIGTERM);
    } else if (d.sock >= 0) {
        char esc = 27;
        send(d.sock, &esc, 1, MSG_NOSIGNAL);
    }
    std::int64_t t0 = now_ns();
    int status = 0;
    std::string how;
    for (;;) {
        pid_t r = waitpid(d.pid, &status, WNOHANG);
        if (r == d.pid) {
            how = WIFEXITED(status) ? "ended with code " + std::to_string(WEXITSTATUS(status))
                                    : "ended by signal " + std::to_string(WTERMSIG(status));
            break;
        }
        if (ms_since(t0) > 15000) {
            kill(d.pid, SIGTERM);
            std::int64_t t1 = now_ns();
            while (waitpid(d.pid, &status, WNOHANG) != d.pid) {
                if (ms_since(t1) > 2000) {
                    kill(d.pid, SIGKILL);
                    waitpid(d.pid, &status, 0);
                    break;
                }
                usleep(10000);
            }
            how = "did not end within 15 s of ESC; killed";
            break;
        }
        if (d.console >= 0) drain_now(d.console);
        if (d.sock >= 0) {
            std::string junk;
            if (read_some(d.sock, junk, 20) < 0) {
                close(d.sock);
                d.sock = -1;
            }
        } else {
            usleep(20000);
        }
    }
    if (d.sock >= 0) close(d.sock);
    if (d.console >= 0) close(d.console);
    d.sock = -1;
    d.console = -1;
    d.pid = -1;
    return how;
}

// ---------------------------------------------------------------- /proc

struct ProcCost {
    bool ok = false;
    long ticks = 0;              // utime + stime
    std::uint64_t run_ns = 0;    // schedstat: time on a processor
    long switches = 0;           // voluntary + involuntary context switches
    long voluntary = 0;          // those the process asked for: its sleeps
};

inline ProcCost proc_cost(pid_t pid) {
    ProcCost c;
    std::string stat;
    if (!read_file("/proc/" + std::to_string(pid) + "/stat", stat)) return c;
    auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return c;
    std::istringstream fields(stat.substr(close_paren + 2));
    std::vector<std::string> f;
    for (std::string s; fields >> s;) f.push_back(s);
    // After the command name: state is field 3; utime 14 and stime 15.
    if (f.size() < 13) return c;
    c.ticks = std::atol(f[11].c_str()) + std::atol(f[12].c_str());
    std::string sched;
    if (read_file("/proc/" + std::to_string(pid) + "/schedstat", sched)) c.run_ns = std::strtoull(sched.c_str(), nullptr, 10);
    std::string status;
    if (read_file("/proc/" + std::to_string(pid) + "/status", status)) {
        std::istringstream lines(status);
        for (std::string line; std::getline(lines, line);) {
            bool vol = line.rfind("voluntary_ctxt_switches:", 0) == 0;
            if (vol || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                long n = std::atol(line.substr(line.find(':') + 1).c_str());
                c.switches += n;
                if (vol) c.voluntary += n;
            }
        }
    }
    c.ok = true;
    return c;
}

inline double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
    if (rank < 1) rank = 1;
    return v[rank - 1];
}
