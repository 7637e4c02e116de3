// What the console socket costs, measured in one run and printed as one
// table:
//   idle cost      on-CPU time of two real doors idling in the chat side by
//                  side over the same 20 s: one with no local console, one
//                  with a console socket nobody is attached to;
//   idle bytes     what an attached console is sent during 10 s of an idle
//                  chat (the status bar off, as the host's record leaves it);
//   keystroke      time from a caller's byte reaching the door to the first
//                  byte of its change reaching an attached console, over 300
//                  keys, beside the door's own echo to the caller and a
//                  trivial echo program on the same kind of link (the floor).
//
// The doors run over TCP on 127.0.0.1 in scratch directories of their own.
//
// Usage: bench_console [path/to/vexochat]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "door/host_records.h"
#include "platform/console_protocol.h"

namespace {

// Turns off the kernel's gathering of small writes (Nagle), so that a one-byte key or echo leaves
// at once. Without it a keystroke time could include the wait for an earlier byte's
// acknowledgement.
void set_nodelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The least length of the idle run. The CPU percentages divide by the time that really passed,
// since the last pair of reads can overrun this a little.
constexpr double kIdleSeconds = 20.0;
constexpr double kIdleBytesSeconds = 10.0;
// Used by type_keys and echo_floor alike, so the door and the floor are asked for the same number
// of keys.
constexpr int kKeys = 300;
// "A few hundred microseconds over the echo floor."
constexpr double kConsoleMarginMs = 0.5;

// Handed to execv as the argument list, which must end in a null pointer.
const char* const kDoorArgs[] = {"vexochat", "/B38400", "/P1", "/N1", nullptr};



// True only when one write took all n bytes and the close succeeded too. The close stands left of
// the &&, so the descriptor is released after a short write as well. The mode counts only when the
// file is created, and the umask narrows it.
bool write_file(const std::string& path, const void* data, std::size_t n, mode_t mode = 0644) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = write(fd, data, n) == static_cast<ssize_t>(n);
    return close(fd) == 0 && ok;
}



// An argument is taken as it is, with no check that it exists. Otherwise the search starts beside
// this program and climbs three directories: from /a/build/bench it tries /a/build/bench,
// /a/build, /a and then the root. An empty string means nothing executable was found.
std::string locate_door(int argc, char** argv) {
    if (argc > 1) return argv[1];
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero; the size passed above leaves one byte free for it.
    buf[n] = 0;
    std::string dir = dir_of(buf);
    for (int up = 0; up < 4; ++up) {
        std::string cand = dir + "/vexochat";
        if (access(cand.c_str(), X_OK) == 0) return cand;
        dir = dir_of(dir);
    }
    return {};
}

// The host's files for one session, as the chat bench writes them: two
// hours left, an inactivity timeout beyond the run, the status bar off.
bool make_door_dir(const std::string& door, const std::string& dir) {
    // Fails when the directory exists already, so each session needs a fresh path under an
    // existing parent.
    if (mkdir(dir.c_str(), 0700) != 0) return false;
    ExitInfoRecord ei;
    ei.SetBaudRate(38400);
    ei.set_text(241, 35, Text("Bench Caller"));
    ei.set_byte(675, 0x08);
    ei.SetSecurity(100);
    ei.set_word(723, 24);
    ei.set_byte(1156, 1);
    ei.SetTimeLeft(120);
    RaConfig cfg;
    std::string d = dir + "/";
    cfg.set_text(812, 80, Text(d.c_str()));
    cfg.set_text(1258, 115, Text("Bench BBS"));
    cfg.set_text(1374, 35, Text("Bench Sysop"));
    cfg.set_word(1479, 3600);
    cfg.set_byte(1524, 15);
    cfg.set_byte(1525, 1);
    cfg.set_text(3027, 80, Text(d.c_str()));
    LimitsRecord lim;
    lim.set_word(0, 10);
    lim.set_word(2, 180);
    std::string binary, macros = "ZQXBENCH\r\nthe bench's own macro\r\n";
    // The chain stops at the first file that fails. The door's binary is copied in with execute
    // permission because start_door runs the copy in this directory, not the one that was located.
    return read_file(door, binary) && write_file(dir + "/vexochat", binary.data(), binary.size(), 0755) &&
           write_file(dir + "/Macro.lst", macros.data(), macros.size()) &&
           write_file(dir + "/EXITINFO.BBS", ei.bytes.data(), ei.bytes.size()) &&
           write_file(dir + "/CONFIG.RA", cfg.bytes.data(), cfg.bytes.size()) &&
           write_file(dir + "/LIMITS.RA", lim.bytes.data(), lim.bytes.size());
}


// Binds with port 0, so the kernel picks a free port, and getsockname reads back which one. On
// failure the result is -1 and `port` keeps its old value.
int listen_loopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// Returns -1 when nobody connects in time, so a program that dies at startup cannot hang the
// benchmark in accept.
int accept_within(int lfd, int ms) {
    pollfd p{lfd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) set_nodelay(fd);
    return fd;
}



// -1 in either field means there is none. The two are independent: a door can have a process and
// no connection, and end_door still has to reap it.
struct Door {
    pid_t pid = -1;
    int sock = -1;  // the caller's end
    std::string dir, console_path;
};

// Listens before forking, so the port already takes connections when the door dials it. If the
// door does not connect within 10 seconds, the result has a pid but sock is -1; the caller must
// check sock and still pass the Door to end_door.
Door start_door(const std::string& dir, const std::string& console) {
    Door d;
    d.dir = dir;
    int port = 0;
    int lfd = listen_loopback(port);
    if (lfd < 0) return d;
    pid_t pid = fork();
    if (pid == 0) {
        // A failed child leaves through _exit, so it neither flushes stdio buffers copied from the
        // parent nor runs on into the parent's code.
        if (chdir(dir.c_str()) != 0) _exit(127);
        std::string link = "tcp:127.0.0.1:" + std::to_string(port);
        setenv("VEXOCHAT_LINK", link.c_str(), 1);
        setenv("VEXOCHAT_CONSOLE", console.c_str(), 1);
        setenv("RA", dir.c_str(), 1);
        int in = open("/dev/null", O_RDONLY);
        std::string logp = dir + "/door.log";
        int out = open(logp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The door's output and errors go to door.log in its own directory, which keeps them out
        // of the table and leaves them to read when a door does not come up.
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        std::string binary = dir + "/vexochat";
        execv(binary.c_str(), const_cast<char* const*>(kDoorArgs));
        _exit(127);
    }
    d.pid = pid;
    d.sock = accept_within(lfd, 10000);
    close(lfd);
    return d;
}

// Everything read is kept in `seen`, so text split between two reads is still found. Reading in
// slices of 100 ms lets the time limit be checked even when nothing arrives.
bool wait_for_text(int fd, const std::string& needle, int ms) {
    std::string seen;
    std::int64_t t0 = now_ns();
    while (ms_since(t0) < ms) {
        if (read_some(fd, seen, 100) < 0) return false;
        if (seen.find(needle) != std::string::npos) return true;
    }
    return false;
}

// Asks the door to leave by sending ESC as the caller, then waits up to 15 seconds before killing
// it. Either way the process is reaped, and both fields are reset so that a second call does
// nothing.
void end_door(Door& d) {
    if (d.pid <= 0) return;
    if (d.sock >= 0) {
        char esc = 27;
        send(d.sock, &esc, 1, MSG_NOSIGNAL);
    }
    std::int64_t t0 = now_ns();
    while (waitpid(d.pid, nullptr, WNOHANG) != d.pid) {
        if (ms_since(t0) > 15000) {
            kill(d.pid, SIGKILL);
            waitpid(d.pid, nullptr, 0);
            break;
        }
        // Output is still read while waiting, since a door blocked on a full socket could not
        // finish. Once the door has closed its end, the socket is dropped here and the loop waits
        // for the process alone.
        std::string junk;
        if (d.sock >= 0 && read_some(d.sock, junk, 20) < 0) {
            close(d.sock);
            d.sock = -1;
        }
    }
    if (d.sock >= 0) close(d.sock);
    d.sock = -1;
    d.pid = -1;
}

// Time on a processor, from the scheduler's own count.
std::uint64_t on_cpu_ns(pid_t pid) {
    std::string s;
    if (!read_file("/proc/" + std::to_string(pid) + "/schedstat", s)) return 0;
    // Conversion stops at the first blank, so only the first field of the line, the nanoseconds on
    // a processor, is used. It is a running total: callers subtract two readings.
    return std::strtoull(s.c_str(), nullptr, 10);
}

// Returns a connected console socket, or -1. The protocol version byte has to be the first thing
// sent. A path that would fill sun_path is refused, so the zeroed address always keeps a
// terminating zero.
int attach(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) return -1;
    std::memcpy(a.sun_path, path.data(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    char v = static_cast<char>(kConsoleProtocolVersion);
    if (send(fd, &v, 1, MSG_NOSIGNAL) != 1) {
        close(fd);
        return -1;
    }
    return fd;
}

// Nearest-rank percentile: for 300 values and q = 0.5 the rank is 150, so the sorted value at
// index 149 is returned, with no averaging. A rank of 0 is raised to 1. The vector comes by value,
// so sorting leaves the caller's order alone.
double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
    return v[std::max<std::size_t>(rank, 1) - 1];
}

// A character outside escape sequences, so that a letter of "ESC [ 15;32 H"
// never counts as the echo.
struct EchoSpotter {
    // 0 is plain text, 1 follows an ESC, and 2 is inside "ESC [" until a final byte from 0x40 to
    // 0x7E. In "ESC [ 5 C w" the C ends the sequence unmatched, and only the w is compared with
    // the wanted key.
    int state = 0;
    bool feed(std::uint8_t b, std::uint8_t want) {
        if (state == 0) {
            if (b == 27) state = 1;
            return b == want;
        }
        if (state == 1) state = b == '[' ? 2 : 0;
        else if (b >= 0x40 && b <= 0x7E) state = 0;
        return false;
    }
};

// Times in milliseconds. The two lists may differ in length, because a blank can have a caller
// time and no console time, so equal indexes need not mean the same key.
struct Latency {
    std::vector<double> caller, console;
    int lost = 0;
};

// Keys one at a time, letters in five-letter words; for each, the time to
// its echo at the caller and to the first bytes of a change that puts the
// letter into a cell at the console.
Latency type_keys(int caller, int console) {
    Latency r;
    // Holds the console's screen as decoded so far and lives across all keys. It starts at a
    // message's type byte, so the caller must have read the first screen and everything after it
    // before calling.
    DoorOutputReader mirror;
    mirror.state = DoorOutputState::Type;  // the version and the frame are read already
    unsigned seed = 4321;
    for (int i = 0; i < kKeys; ++i) {
        const std::uint8_t ch = word_key(i, seed);
        // The screen before this key. The same letter may already stand elsewhere, so only a cell
        // that turns into it counts as the change.
        auto before = mirror.cells;
        std::int64_t sent = now_ns();
        if (send(caller, &ch, 1, MSG_NOSIGNAL) != 1) return r;
        std::int64_t at_caller = 0, at_console = 0;
        EchoSpotter spot;
        // Ends when both sides have shown the key, or after 2 seconds. The short poll below lets
        // that limit be checked while both links are silent.
        while ((at_caller == 0 || at_console == 0) && ms_since(sent) < 2000) {
            pollfd p[2] = {{caller, POLLIN, 0}, {console, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            std::uint8_t buf[8192];
            if (p[0].revents) {
                ssize_t n = read(caller, buf, sizeof buf);
                if (n <= 0) return r;
                for (ssize_t k = 0; k < n && at_caller == 0; ++k)
                    if (spot.feed(buf[k], ch)) at_caller = now_ns();
            }
            if (p[1].revents) {
                // Taken before the read, so the time spent decoding the message is not charged to
                // the door.
                std::int64_t t = now_ns();
                ssize_t n = read(console, buf, sizeof buf);
                if (n <= 0) return r;
                DoorOutputEvents ev;
                for (ssize_t k = 0; k < n; ++k) door_output_feed(mirror, buf[k], ev);
                if (at_console == 0 && ch != ' ') {
                    // A cell takes two bytes with the character first, so cell 3 is compared at
                    // index 6.
                    for (int c = 0; c < kConsoleCells; ++c)
                        if (mirror.cells[c * 2] == ch && before[c * 2] != ch) at_console = t;
                }
                if (ch == ' ' && ev.screen_changed && at_console == 0) at_console = t;
            }
        }
        // A blank may change no cell; its console figure is not counted.
        if (at_caller == 0 || (at_console == 0 && ch != ' ')) {
            // A lost key adds no time to either list, but even one makes the keystroke target fail
            // in main.
            ++r.lost;
            continue;
        }
        r.caller.push_back(static_cast<double>(at_caller - sent) / 1e6);
        if (at_console != 0) r.console.push_back(static_cast<double>(at_console - sent) / 1e6);
        // Clears the rest of this key's output, so that late bytes are not taken for the next
        // key's echo.
        drain_until_quiet(caller, 2, 200);
        // The console's remainder cannot just be discarded: it goes through the mirror, or the
        // decoder could stop in mid-message and the next comparison would use stale cells.
        std::string more;
        while (read_some(console, more, 2) > 0) {
        }
        DoorOutputEvents ev;
        for (char b : more) door_output_feed(mirror, static_cast<std::uint8_t>(b), ev);
    }
    return r;
}

// Measures a bare one-byte round trip to a forked child over the same loopback TCP with the same
// no-delay setting. Subtracting its median leaves roughly what the door itself adds. A failure
// ends the run early with the times gathered so far, possibly none.
std::vector<double> echo_floor() {
    std::vector<double> lat;
    int port = 0;
    int lfd = listen_loopback(port);
    if (lfd < 0) return lat;
    pid_t pid = fork();
    if (pid == 0) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(1);
        set_nodelay(fd);
        char b;
        while (read(fd, &b, 1) == 1)
            if (write(fd, &b, 1) != 1) break;
        _exit(0);
    }
    int fd = accept_within(lfd, 5000);
    close(lfd);
    for (int i = 0; fd >= 0 && i < kKeys; ++i) {
        char ch = 'a';
        std::int64_t sent = now_ns();
        if (send(fd, &ch, 1, MSG_NOSIGNAL) != 1) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0 || read(fd, &ch, 1) != 1) break;
        lat.push_back(static_cast<double>(now_ns() - sent) / 1e6);
    }
    if (fd >= 0) close(fd);
    // Closing the socket already ends the child's read loop; the signal also covers a child that
    // never got its connection accepted. waitpid then removes the zombie.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return lat;
}

}  // namespace

int main(int argc, char** argv) {
    // The echo child uses a plain write, which would otherwise kill it if the peer had gone. An
    // ignored signal stays ignored across exec, so the doors start with it ignored too.
    signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string door = locate_door(argc, argv);
    if (door.empty()) {
        std::fprintf(stderr, "bench_console: no vexochat binary found (give its path as the argument)\n");
        return 2;
    }
    // mkdtemp overwrites the X's in place, so this has to be a writable array rather than a
    // pointer to a literal.
    char tmpl[] = "/tmp/vexo-console-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    std::string root = tmpl;
    std::string plain_dir = root + "/plain", socket_dir = root + "/socket";
    if (!make_door_dir(door, plain_dir) || !make_door_dir(door, socket_dir)) {
        std::fprintf(stderr, "bench_console: cannot prepare %s\n", root.c_str());
        return 2;
    }
    std::printf("door: %s\nscratch: %s\n", door.c_str(), root.c_str());
    std::vector<Row> rows;
    std::vector<std::string> notes;
    int targets = 0, met = 0;
    bool measured = true;
    // Counts as well as formats: call it exactly once for each row that has a target, or the
    // closing "targets met" line goes wrong.
    auto verdict = [&](bool pass) {
        ++targets;
        if (pass) ++met;
        return std::string(pass ? "PASS" : "FAIL");
    };

    // Two doors idle side by side.
    Door plain = start_door(plain_dir, "none");
    Door sock = start_door(socket_dir, "unix:" + socket_dir + "/node%N.sock");
    // The console path given to the door contains %N; attach relies on the door turning it into 1,
    // matching /N1 in kDoorArgs.
    sock.console_path = socket_dir + "/node1.sock";
    bool up = plain.sock >= 0 && sock.sock >= 0 && wait_for_text(plain.sock, "ZUDOV!", 10000) &&
              wait_for_text(sock.sock, "ZUDOV!", 10000);
    if (!up) {
        std::printf("bench_console: the doors did not reach their chat screens (logs in %s)\n", root.c_str());
        end_door(plain);
        end_door(sock);
        return 1;
    }
    // Lets both chat screens finish drawing, so that the work of starting up stays out of the idle
    // figures.
    drain_until_quiet(plain.sock, 300, 5000);
    drain_until_quiet(sock.sock, 300, 5000);
    std::uint64_t p0 = on_cpu_ns(plain.pid), s0 = on_cpu_ns(sock.pid);
    std::int64_t w0 = now_ns();
    // Both callers keep reading, so neither door is held up by unread output while its processor
    // time is counted.
    while (ms_since(w0) < kIdleSeconds * 1000) {
        std::string junk;
        read_some(plain.sock, junk, 100);
        read_some(sock.sock, junk, 100);
    }
    double wall = static_cast<double>(now_ns() - w0) / 1e9;
    // Nanoseconds on the processor become a share of the elapsed time: 20 ms over 20 s gives 0.1
    // %.
    double plain_pct = 100.0 * static_cast<double>(on_cpu_ns(plain.pid) - p0) / 1e9 / wall;
    double sock_pct = 100.0 * static_cast<double>(on_cpu_ns(sock.pid) - s0) / 1e9 / wall;
    rows.push_back({"idle CPU, no console", fmt("%.3f %%", plain_pct), "-", "-"});
    // The limit moves with the plain door's figure: if that is 0.100 %, the door with a socket may
    // use up to 0.150 %. The margin is in percentage points.
    rows.push_back({"idle CPU, socket, none attached", fmt("%.3f %%", sock_pct),
                    fmt("<= %.3f %% + 0.05", plain_pct), verdict(sock_pct <= plain_pct + 0.05)});
    notes.push_back(fmt("idle: %.1f s, both doors at once", wall));
    // The plain door has served its purpose, and ending it now keeps it from competing with the
    // timings that follow.
    end_door(plain);

    // A console attached to the idle chat: its first screen, then nothing.
    int console = attach(sock.console_path);
    std::string first;
    std::int64_t a0 = now_ns();
    while (first.size() < 1 + 1 + kConsoleScreenBytes + 2 && ms_since(a0) < 5000) read_some(console, first, 100);
    // The whole first screen must be in before the idle count starts, or its tail would be counted
    // as idle traffic.
    if (console < 0 || first.size() < 1 + 1 + kConsoleScreenBytes + 2) {
        rows.push_back({"bytes to a console, idle chat", "not measured", "0", verdict(false)});
        measured = false;
    } else {
        std::size_t idle_bytes = 0;
        std::int64_t b0 = now_ns();
        while (ms_since(b0) < kIdleBytesSeconds * 1000) {
            std::string junk;
            long n = read_some(console, junk, 100);
            if (n > 0) idle_bytes += static_cast<std::size_t>(n);
            read_some(sock.sock, junk, 1);
        }
        rows.push_back({fmt("bytes to a console, %.0f s idle chat", kIdleBytesSeconds), std::to_string(idle_bytes), "0",
                        verdict(idle_bytes == 0)});
        notes.push_back("first screen to the console: " + std::to_string(first.size()) + " bytes");

        // The sysop's F1 puts the status bar's first page up, whose idle
        // counter changes every second: what that costs an idle console.
        std::string f1 = {static_cast<char>(console_msg::kKey), 0, 59};
        send(console, f1.data(), f1.size(), MSG_NOSIGNAL);
        // A counter that changes every second leaves no gap of 1.5 s, so this normally runs to its
        // 5 second limit, well past the bar's first drawing.
        drain_until_quiet(console, 1500, 5000);
        std::size_t bar_bytes = 0;
        std::int64_t c0 = now_ns();
        while (ms_since(c0) < kIdleBytesSeconds * 1000) {
            std::string junk;
            long n = read_some(console, junk, 100);
            if (n > 0) bar_bytes += static_cast<std::size_t>(n);
            read_some(sock.sock, junk, 1);
        }
        rows.push_back({"bytes/s to a console, idle, status bar on",
                        fmt("%.1f", static_cast<double>(bar_bytes) / kIdleBytesSeconds), "-", "-"});
        // Back to the page the record had, so the keystrokes below change
        // only what they type.
        std::string f10 = {static_cast<char>(console_msg::kKey), 0, 68};
        send(console, f10.data(), f10.size(), MSG_NOSIGNAL);
        // type_keys expects the next console byte to begin a message, so the redraw caused by this
        // key has to be read out first.
        drain_until_quiet(console, 500, 3000);

        Latency lat = type_keys(sock.sock, console);
        std::vector<double> floor = echo_floor();
        if (lat.console.empty() || floor.empty()) {
            rows.push_back({"keystroke to console", "not measured", "-", verdict(false)});
            measured = false;
        } else {
            double c50 = percentile(lat.console, 0.5), c99 = percentile(lat.console, 0.99);
            double e50 = percentile(lat.caller, 0.5), e99 = percentile(lat.caller, 0.99);
            double f50 = percentile(floor, 0.5), f99 = percentile(floor, 0.99);
            rows.push_back({"keystroke to console, median / p99", fmt("%.3f", c50) + " / " + fmt("%.3f ms", c99), "-", "-"});
            rows.push_back({"echo to caller, median / p99", fmt("%.3f", e50) + " / " + fmt("%.3f ms", e99), "-", "-"});
            rows.push_back({"echo floor, median / p99", fmt("%.3f", f50) + " / " + fmt("%.3f ms", f99), "-", "-"});
            // Medians are compared, so a few slow keys do not decide the result: 0.420 ms against
            // a floor of 0.060 ms leaves 0.360 ms and passes, provided no key was lost.
            rows.push_back({"keystroke to console - floor, median", fmt("%.3f ms", c50 - f50),
                            fmt("<= %.1f ms", kConsoleMarginMs), verdict(lat.lost == 0 && c50 - f50 <= kConsoleMarginMs)});
            char b[200];
            std::snprintf(b, sizeof b, "keys: %zu to the console, %zu echoed, %d lost; floor %zu keys", lat.console.size(),
                          lat.caller.size(), lat.lost, floor.size());
            notes.push_back(b);
        }
        close(console);
    }
    end_door(sock);

    std::printf("\n");
    print_table(rows);
    std::printf("\n");
    for (const std::string& n : notes) std::printf("  %s\n", n.c_str());
    std::printf("\nbench_console: %d of %d targets met\n", met, targets);
    // The scratch directories are removed only after a full measurement; otherwise they stay, with
    // the door logs in them.
    if (measured) {
        std::string cmd = "rm -rf '" + root + "'";
        if (std::system(cmd.c_str()) != 0) std::printf("(scratch left in %s)\n", root.c_str());
    }
    // The exit status tells whether everything was measured, not whether the targets were met: a
    // run with a FAIL row can still return 0.
    return measured ? 0 : 1;
}
