// The chat's speed and cost, measured in one run and printed as one table:
//   idle cost   on-CPU time (/proc/PID/schedstat) of the real door sitting
//               in the chat with nobody typing, over 60 s without a title-bar
//               animation, as a percentage of one core, and its wake-ups
//               (context switches from /proc/PID/status) a second;
//   key echo    time from a caller's byte reaching the door to the first byte
//               of its echo coming back, over 500 keys, beside a trivial echo
//               program on the same kind of link (the floor);
//   segments    TCP data segments the caller's socket received per typed key
//               (the kernel's own count, tcpi_data_segs_in), for the
//               caller's keys and for the sysop's;
//   many doors  200 idle doors on nodes of one host directory: their CPU
//               time together over 20 s;
//   stalled     a caller whose terminal stops reading (a 4 kB receive
//               buffer): the door's CPU and wake-ups while the line is stuck;
//   paste       a caller's paste of 4 MB: the time from a sysop key typed
//               during it to its echo on the sysop's screen;
//   on time     on the real clock, in a quiet chat: how long after the
//               caller hangs up the door has ended, and when the inactivity
//               watchdog (5 s) hangs up an idle caller;
//   joke pace   idle passes per second of the chat loop on the real clock,
//               and the mean time between jokes that follows (one pick in
//               150 000 passes).
//
// For the sysop's keys the door's local console is a pseudo-terminal of the
// bench's, its controlling terminal.
//
// The door runs over TCP on 127.0.0.1 with no local console, in a scratch
// directory of its own holding the host's files and the macro file.
//
// Usage: bench_chat [path/to/vexochat]   (default: the vexochat built beside
// the bench directory)
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <linux/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
#include "bench_door.h"
#include "chat/chat_state.h"
#include "chat/kit_hooks_install.h"
#include "console/direct_video.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/host_records.h"
#include "door/startup.h"
#include "fakes/fake_platform.h"
#include "platform/linux_platform.h"
#include "platform/platform.h"

namespace {

constexpr double kIdleSeconds = 60.0;
constexpr double kIdleTargetPercent = 0.05;
constexpr double kIdleWakeupsTarget = 2.0;
constexpr int kEchoKeys = 500;
constexpr double kEchoP99MarginMs = 0.1;
constexpr double kSegmentsPerKeyTarget = 1.1;
constexpr int kSysopKeys = 200;
constexpr int kFleetDoors = 200;
constexpr double kFleetSeconds = 20.0;
constexpr double kFleetTargetPercent = 10.0;
constexpr double kStallSeconds = 10.0;
constexpr double kStallTargetPercent = 1.0;
constexpr std::size_t kPasteBytes = 4u << 20;
constexpr double kPasteKeyTargetMs = 1000.0 / 30;  // within a frame
constexpr int kMeasures = 10;  // figures measured when every run works
constexpr double kPaceSeconds = 5.0;
constexpr double kPassesPerJoke = 150000.0;
// "About every two minutes": within a quarter of 120 s either way.
constexpr double kJokeTargetSeconds = 120.0;
constexpr double kJokeTolerance = 0.25;

// ---------------------------------------------------------------- key echo

struct EchoResult {
    bool ok = false;
    int keys = 0;
    int lost = 0;  // keys whose echo did not come within the deadline
    double median_ms = 0, p99_ms = 0, max_ms = 0;
};


// Watches a byte stream for a character outside escape sequences, so that a
// letter inside "ESC [ 15;32 H" or "ESC [ 31 m" never counts as its echo.
struct EchoSpotter {
    int state = 0;  // 0 text, 1 after ESC, 2 inside ESC [
    bool feed(std::uint8_t b, std::uint8_t want) {
        switch (state) {
            case 0:
                if (b == 27) { state = 1; return false; }
                return b == want;
            case 1:
                state = b == '[' ? 2 : 0;
                return false;
            default:
                if (b >= 0x40 && b <= 0x7E) state = 0;
                return false;
        }
    }
};

// 500 keys, one at a time: letters in five-letter words with a blank between
// them, so the window wraps words and scrolls as it does for a real caller.
// The letters are those that never end an escape sequence.
EchoResult echo_keys(int fd) {
    EchoResult r;
    std::vector<double> lat;
    unsigned seed = 12345;
    for (int i = 0; i < kEchoKeys; ++i) {
        const std::uint8_t ch = word_key(i, seed);
        std::int64_t sent = now_ns();
        if (send(fd, &ch, 1, MSG_NOSIGNAL) != 1) return r;
        std::int64_t first = 0;
        EchoSpotter spot;
        bool seen = false;
        while (!seen && ms_since(sent) < 2000) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            std::uint8_t buf[4096];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return r;
            if (first == 0) first = now_ns();
            for (ssize_t k = 0; k < n && !seen; ++k) seen = spot.feed(buf[k], ch);
        }
        if (!seen) {
            ++r.lost;
            continue;
        }
        lat.push_back(static_cast<double>(first - sent) / 1e6);
        drain_until_quiet(fd, 3, 1000);
    }
    r.keys = static_cast<int>(lat.size());
    r.ok = r.keys > 0;
    r.median_ms = percentile(lat, 0.5);
    r.p99_ms = percentile(lat, 0.99);
    r.max_ms = lat.empty() ? 0 : *std::max_element(lat.begin(), lat.end());
    return r;
}

// The floor: the simplest echo over the same kind of link, a child that
// reads a byte and writes it back at once.
EchoResult echo_floor() {
    EchoResult r;
    int port = 0;
    int lfd = listen_loopback(port);
    if (lfd < 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        int fd = connect_loopback(port);
        if (fd < 0) _exit(1);
        char b;
        while (read(fd, &b, 1) == 1)
            if (write(fd, &b, 1) != 1) break;
        _exit(0);
    }
    int fd = accept_within(lfd, 5000, pid);
    close(lfd);
    if (fd >= 0) {
        r = echo_keys(fd);
        close(fd);
    }
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return r;
}

// ---------------------------------------------------------------- the sysop's keys

// Waits for the chat screen on the caller's socket while the door's
// terminal is read too (curses would block on a full terminal).
bool wait_for_screen(DoorRun& d, int ms) {
    std::string seen;
    std::int64_t t0 = now_ns();
    while (ms_since(t0) < ms) {
        if (d.console >= 0) drain_now(d.console);
        long n = read_some(d.sock, seen, 20);
        if (n < 0) return false;
        if (seen.find("ZUDOV!") != std::string::npos) return true;
    }
    return false;
}

// Reads both sides until nothing has come for `quiet_ms`.
void drain_both(DoorRun& d, int quiet_ms, int max_ms) {
    std::int64_t t0 = now_ns(), last = now_ns();
    while (ms_since(t0) < max_ms && ms_since(last) < quiet_ms) {
        pollfd p[2] = {{d.sock, POLLIN, 0}, {d.console, POLLIN, 0}};
        if (poll(p, 2, 1) <= 0) continue;
        std::size_t n = 0;
        fcntl(d.sock, F_SETFL, fcntl(d.sock, F_GETFL) | O_NONBLOCK);
        n += drain_now(d.sock);
        n += drain_now(d.console);
        if (n > 0) last = now_ns();
    }
}

struct SegmentResult {
    bool ok = false;
    int keys = 0;
    double per_key = 0;
};

// The sysop types letters one at a time; each one's echo reaches the
// caller's socket, and the data segments that carried them are counted.
SegmentResult sysop_key_segments(DoorRun& d) {
    SegmentResult r;
    drain_both(d, 300, 5000);
    std::uint32_t s0 = data_segments_in(d.sock);
    unsigned seed = 777;
    for (int i = 0; i < kSysopKeys; ++i) {
        const std::uint8_t ch = word_key(i, seed);
        if (write(d.console, &ch, 1) != 1) return r;
        EchoSpotter spot;
        bool seen = false;
        std::int64_t sent = now_ns();
        while (!seen && ms_since(sent) < 2000) {
            pollfd p[2] = {{d.sock, POLLIN, 0}, {d.console, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            drain_now(d.console);
            std::string got;
            fcntl(d.sock, F_SETFL, fcntl(d.sock, F_GETFL) | O_NONBLOCK);
            drain_now(d.sock, &got);
            for (unsigned char b : got) seen = seen || spot.feed(b, ch);
        }
        if (!seen) return r;
        ++r.keys;
        drain_both(d, 5, 1000);
    }
    r.per_key = static_cast<double>(data_segments_in(d.sock) - s0) / r.keys;
    r.ok = true;
    return r;
}

struct PasteResult {
    bool ok = false;
    std::string error;
    double key_ms = 0;            // a sysop key typed during the paste, to its echo on the sysop's screen
    std::size_t pasted = 0, echoed = 0;
};

// The caller pastes lines of text, 4 MB; once the door is well into them
// the sysop types a letter that no line holds, and the bench watches the
// door's terminal for it.
PasteResult paste_key_latency(DoorRun& d) {
    PasteResult r;
    std::string paste;
    for (int n = 0; paste.size() < kPasteBytes; ++n) {
        char line[64];
        std::snprintf(line, sizeof line, "line %07d abcdefghijklmnopqrstuvw\r", n);
        paste += line;
    }
    fcntl(d.sock, F_SETFL, fcntl(d.sock, F_GETFL) | O_NONBLOCK);
    drain_both(d, 300, 5000);
    std::int64_t typed = 0, t0 = now_ns();
    while (ms_since(t0) < 120000) {
        pollfd p[2] = {{d.sock, static_cast<short>(POLLIN | (r.pasted < paste.size() ? POLLOUT : 0)), 0},
                       {d.console, POLLIN, 0}};
        if (poll(p, 2, 100) <= 0) continue;
        if ((p[0].revents & POLLOUT) && r.pasted < paste.size()) {
            ssize_t w = send(d.sock, paste.data() + r.pasted, paste.size() - r.pasted, MSG_NOSIGNAL);
            if (w > 0) r.pasted += static_cast<std::size_t>(w);
        }
        r.echoed += drain_now(d.sock);
        std::string screen;
        drain_now(d.console, &screen);
        if (typed == 0 && r.echoed > (256u << 10)) {
            char q = 'Q';
            if (write(d.console, &q, 1) != 1) break;
            typed = now_ns();
        } else if (typed != 0 && screen.find('Q') != std::string::npos) {
            r.key_ms = ms_since(typed);
            r.ok = true;
            return r;
        }
    }
    r.error = typed == 0 ? "the paste did not get going" : "the sysop's key never showed";
    return r;
}

// ---------------------------------------------------------------- a stalled line

struct StallResult {
    bool ok = false;
    std::string error;
    double cpu_percent = 0, wakeups = 0;
};

// A caller with a 4 kB receive buffer types a few thousand letters and
// reads nothing more: the echo fills its buffer and then the door's. Then
// the door's cost over a window while the line stays stuck.
StallResult stalled_cost(DoorRun& d) {
    StallResult r;
    std::string keys;
    for (int i = 0; i < 4000; ++i) keys += static_cast<char>(i % 6 == 5 ? ' ' : 'a' + i % 20);
    if (send(d.sock, keys.data(), keys.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(keys.size())) {
        r.error = "the keys could not be sent";
        return r;
    }
    // The door works through the keys and stalls; give it time to settle.
    usleep(6000000);
    ProcCost c0 = proc_cost(d.pid);
    std::int64_t w0 = now_ns();
    usleep(static_cast<useconds_t>(kStallSeconds * 1e6));
    double wall = static_cast<double>(now_ns() - w0) / 1e9;
    ProcCost c1 = proc_cost(d.pid);
    if (!c0.ok || !c1.ok) {
        r.error = "the door ended while stalled; log: " + d.log;
        return r;
    }
    r.cpu_percent = 100.0 * static_cast<double>(c1.run_ns - c0.run_ns) / 1e9 / wall;
    r.wakeups = static_cast<double>(c1.switches - c0.switches) / wall;
    r.ok = true;
    return r;
}

// ---------------------------------------------------------------- many idle doors

struct FleetResult {
    bool ok = false;
    std::string error;
    int doors = 0;
    double cpu_percent = 0;  // of one core, all doors together
};

// 200 doors on nodes 1 to 200 of one host directory (its CONFIG.RA, the
// log and the node files shared), each in a directory of its own with its
// EXITINFO.BBS, all idle in their chats.
FleetResult fleet_cost(const std::string& binary, const std::string& root) {
    FleetResult r;
    std::string host = root + "/host";
    if (mkdir(host.c_str(), 0755) != 0 || !write_host_files(host)) {
        r.error = "cannot prepare " + host;
        return r;
    }
    std::string exitinfo;
    read_file(host + "/EXITINFO.BBS", exitinfo);
    int port = 0;
    int lfd = listen_loopback(port, 0, kFleetDoors);
    if (lfd < 0) {
        r.error = "no loopback listener";
        return r;
    }
    std::vector<pid_t> pids;
    for (int n = 1; n <= kFleetDoors; ++n) {
        std::string dir = root + "/node" + std::to_string(n);
        if (mkdir(dir.c_str(), 0755) != 0 || !write_file(dir + "/EXITINFO.BBS", exitinfo.data(), exitinfo.size())) break;
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            std::string link = "tcp:127.0.0.1:" + std::to_string(port);
            std::string node = "/N" + std::to_string(n);
            setenv("VEXOCHAT_LINK", link.c_str(), 1);
            setenv("VEXOCHAT_CONSOLE", "none", 1);
            setenv("RA", host.c_str(), 1);
            int in = open("/dev/null", O_RDONLY);
            int out = open((dir + "/door.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0) _exit(127);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            const char* args[] = {"vexochat", "/B38400", "/P1", node.c_str(), nullptr};
            execv(binary.c_str(), const_cast<char* const*>(args));
            _exit(127);
        }
        if (pid < 0) break;
        pids.push_back(pid);
    }
    std::vector<int> socks;
    std::vector<std::string> seen;
    std::int64_t t0 = now_ns();
    while (socks.size() < pids.size() && ms_since(t0) < 60000) {
        pollfd p{lfd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) socks.push_back(fd);
    }
    close(lfd);
    // Every chat screen up, then a moment for the starts to settle.
    seen.resize(socks.size());
    std::size_t up = 0;
    std::vector<bool> done(socks.size(), false);
    while (up < socks.size() && ms_since(t0) < 120000) {
        for (std::size_t i = 0; i < socks.size(); ++i) {
            if (done[i]) continue;
            drain_now(socks[i], &seen[i]);
            if (seen[i].find("ZUDOV!") != std::string::npos) {
                done[i] = true;
                ++up;
                seen[i].clear();
            }
        }
        usleep(20000);
    }
    r.doors = static_cast<int>(up);
    usleep(3000000);
    std::vector<ProcCost> c0;
    for (pid_t p : pids) c0.push_back(proc_cost(p));
    std::int64_t w0 = now_ns();
    while (ms_since(w0) < kFleetSeconds * 1000) {
        for (int fd : socks) drain_now(fd);
        usleep(200000);
    }
    double wall = static_cast<double>(now_ns() - w0) / 1e9;
    std::uint64_t ns = 0;
    int alive = 0;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        ProcCost c1 = proc_cost(pids[i]);
        if (!c0[i].ok || !c1.ok) continue;
        ns += c1.run_ns - c0[i].run_ns;
        ++alive;
    }
    r.cpu_percent = 100.0 * static_cast<double>(ns) / 1e9 / wall;
    for (pid_t p : pids) kill(p, SIGTERM);
    for (pid_t p : pids) {
        std::int64_t k0 = now_ns();
        int status = 0;
        while (waitpid(p, &status, WNOHANG) != p) {
            if (ms_since(k0) > 5000) {
                kill(p, SIGKILL);
                waitpid(p, &status, 0);
                break;
            }
            usleep(5000);
        }
    }
    for (int fd : socks) close(fd);
    r.ok = r.doors == kFleetDoors && alive == kFleetDoors;
    if (!r.ok) {
        r.error = std::to_string(r.doors) + " of " + std::to_string(kFleetDoors) + " doors reached their chat, " +
                  std::to_string(alive) + " were measured; logs in " + root;
    }
    return r;
}

// ---------------------------------------------------------------- on time

// Waits for the door's process to end; the milliseconds it took, or -1.
double wait_end_ms(DoorRun& d, int ms) {
    std::int64_t t0 = now_ns();
    int status = 0;
    while (ms_since(t0) < ms) {
        if (waitpid(d.pid, &status, WNOHANG) == d.pid) {
            d.pid = -1;
            return ms_since(t0);
        }
        usleep(1000);
    }
    return -1;
}

// The caller hangs up a quiet chat: the time until the door has ended.
double carrier_loss_ms(DoorRun& d) {
    drain_until_quiet(d.sock, 300, 5000);
    usleep(1500000);  // well into the quiet
    close(d.sock);
    d.sock = -1;
    return wait_end_ms(d, 10000);
}

// A caller who types nothing: seconds from the door's connection to its
// hang-up (the socket's end), with a watchdog of 5 s.
double watchdog_seconds(DoorRun& d, std::int64_t connected_ns) {
    std::string junk;
    while (ms_since(connected_ns) < 20000) {
        long n = read_some(d.sock, junk, 50);
        if (n < 0) return ms_since(connected_ns) / 1000;
        junk.clear();
    }
    return -1;
}

// ---------------------------------------------------------------- joke pace, in process

// The sysop's keyboard of the pace run: nobody types until the chat loop has
// idled for the measuring time, then ESC. On every look at it, it also books
// the time and passes since the previous look, apart from the stretches
// where a joke or a banner is being animated (those passes wait on purpose).
class PaceKeyboard : public LocalKeyboard {
public:
    std::int64_t t0 = 0, prev_t = 0;
    std::uint64_t p0 = 0, prev_p = 0;
    bool prev_plain = true, started = false, done = false, esc = false;
    std::int64_t plain_ns = 0, total_ns = 0;
    std::uint64_t plain_passes = 0, total_passes = 0;
    int animations = 0;

    bool key_ready() override {
        if (done) return esc;
        std::int64_t t = now_ns();
        bool plain = Chat.title_marquee.empty() && Chat.flash_message.empty();
        if (!started) {
            if (Chat.idle_passes == 0) return false;
            started = true;
            t0 = prev_t = t;
            p0 = prev_p = Chat.idle_passes;
            prev_plain = plain;
            return false;
        }
        if (plain && prev_plain) {
            plain_ns += t - prev_t;
            plain_passes += Chat.idle_passes - prev_p;
        }
        if (!plain && prev_plain) ++animations;
        prev_t = t;
        prev_p = Chat.idle_passes;
        prev_plain = plain;
        if (static_cast<double>(t - t0) / 1e9 >= kPaceSeconds) {
            done = esc = true;
            total_ns = t - t0;
            total_passes = Chat.idle_passes - p0;
        }
        return esc;
    }
    std::uint8_t read_key() override {
        if (!esc) return 0;
        esc = false;
        return 27;
    }
    void flush() override { esc = false; }
    void stuff_key(std::uint8_t, std::uint8_t) override {}
};

struct PaceResult {
    bool ok = false;
    std::string error;
    double plain_seconds = 0, total_seconds = 0;
    std::uint64_t plain_passes = 0, total_passes = 0;
    int animations = 0;
    int exit_code = -1;
};

// Runs the program's own start-up and chat in a child process (the kit's
// globals, the working directory and the signal handlers stay out of the
// bench), with the Linux clock and a real link over loopback through an
// inherited descriptor; only the sysop's keyboard and the process end are
// the bench's.
PaceResult joke_pace(const std::string& dir) {
    PaceResult res;
    int port = 0;
    int lfd = listen_loopback(port);
    if (lfd < 0) {
        res.error = "no loopback listener";
        return res;
    }
    int client = connect_loopback(port);
    int server = client >= 0 ? accept_within(lfd, 2000, 0) : -1;
    close(lfd);
    int pipefd[2];
    if (client < 0 || server < 0 || pipe2(pipefd, O_CLOEXEC) != 0) {
        res.error = "no loopback connection";
        return res;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(server);
        close(pipefd[0]);
        int in = open("/dev/null", O_RDONLY);
        std::string logp = dir + "/pace.log";
        int out = open(logp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in >= 0) dup2(in, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        if (chdir(dir.c_str()) != 0) _exit(127);
        std::string link = "fd:" + std::to_string(client);
        setenv("VEXOCHAT_LINK", link.c_str(), 1);
        setenv("VEXOCHAT_CONSOLE", "none", 1);
        setenv("RA", dir.c_str(), 1);

        static PaceKeyboard keyboard;
        static FakeProcessEnd process_end;
        PaceResult r;
        install_kit_hooks();
        platform_install_linux();
        Plat.keyboard = &keyboard;
        Plat.process = &process_end;
        console_reset();
        video_init();
        Console.program_dir = Text((dir + "/").c_str());
        kit_init();
        try {
            chat_main(4, kDoorArgs);
        } catch (const ExitCalled& e) {
            r.exit_code = e.code;
        }
        r.ok = keyboard.done;
        r.plain_seconds = static_cast<double>(keyboard.plain_ns) / 1e9;
        r.total_seconds = static_cast<double>(keyboard.total_ns) / 1e9;
        r.plain_passes = keyboard.plain_passes;
        r.total_passes = keyboard.total_passes;
        r.animations = keyboard.animations;
        char line[256];
        int n = std::snprintf(line, sizeof line, "%d %d %.9f %.9f %llu %llu %d\n", r.ok ? 1 : 0, r.exit_code,
                              r.plain_seconds, r.total_seconds, static_cast<unsigned long long>(r.plain_passes),
                              static_cast<unsigned long long>(r.total_passes), r.animations);
        if (write(pipefd[1], line, static_cast<std::size_t>(n)) != n) _exit(3);
        _exit(0);
    }
    close(client);
    close(pipefd[1]);
    // Take whatever the chat sends so its output never waits on us.
    std::int64_t t0 = now_ns();
    int status = 0;
    bool ended = false;
    while (ms_since(t0) < 60000) {
        std::string junk;
        if (read_some(server, junk, 20) < 0) {
            if (waitpid(pid, &status, 0) == pid) ended = true;
            break;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        res.error = "the in-process chat did not end within 60 s";
    }
    close(server);
    std::string report;
    char buf[512];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<std::size_t>(n));
    close(pipefd[0]);
    int ok = 0;
    unsigned long long pp = 0, tp = 0;
    if (std::sscanf(report.c_str(), "%d %d %lf %lf %llu %llu %d", &ok, &res.exit_code, &res.plain_seconds,
                    &res.total_seconds, &pp, &tp, &res.animations) == 7) {
        res.plain_passes = pp;
        res.total_passes = tp;
        res.ok = ok == 1 && res.plain_seconds > 0;
        if (!res.ok && res.error.empty()) res.error = "the chat loop never idled";
    } else if (res.error.empty()) {
        res.error = "no report from the in-process chat (see " + dir + "/pace.log)";
    }
    return res;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string door = locate_door(argc, argv);
    if (door.empty()) {
        std::fprintf(stderr, "bench_chat: no vexochat binary found (give its path as the argument)\n");
        return 2;
    }
    char tmpl[] = "/tmp/vexo-chat-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("bench_chat: mkdtemp");
        return 2;
    }
    std::string root = tmpl;
    std::string door_dir = root + "/door", pace_dir = root + "/pace", binary;
    if (!make_door_dir(door, door_dir, binary) || mkdir(pace_dir.c_str(), 0755) != 0 ||
        !write_host_files(pace_dir) || !place_program_files(dir_of(door), pace_dir)) {
        std::fprintf(stderr, "bench_chat: cannot prepare %s\n", root.c_str());
        return 2;
    }
    std::printf("door: %s\nscratch: %s\n", door.c_str(), root.c_str());
    std::vector<Row> rows;
    std::vector<std::string> notes;
    int measured = 0, met = 0, targets = 0;
    auto verdict = [&](bool pass) {
        ++targets;
        if (pass) ++met;
        return std::string(pass ? "PASS" : "FAIL");
    };

    // Idle cost and key echo on one door: 60 s of nobody typing, then the
    // 500 keys, then ESC.
    DoorRun d = start_door(binary, door_dir);
    bool screen = d.sock >= 0 && wait_for_text(d.sock, "ZUDOV!", 10000);
    EchoResult door_echo;
    double caller_segments = -1;
    if (!screen) {
        if (d.error.empty()) d.error = "the chat screen (its title bar) did not arrive within 10 s";
        notes.push_back("door: " + d.error + "; log: " + d.log);
        rows.push_back({"idle CPU, 60 s, % of one core", "not measured", "<= 0.05 %", "FAIL"});
        ++targets;
    } else {
        drain_until_quiet(d.sock, 300, 5000);
        // The door sends nothing while nobody types unless a joke or a
        // banner runs in the title bar (about every two minutes): the quiet
        // figure adds up the 5 s windows in which not a byte came, until
        // they make 60 s; the whole stretch is noted beside it.
        constexpr double kWindow = 5.0;
        double quiet_wall = 0, all_wall = 0;
        std::uint64_t quiet_ns = 0, all_ns = 0;
        long quiet_switches = 0, all_switches = 0, quiet_voluntary = 0;
        std::size_t idle_bytes = 0;
        bool alive = true;
        std::int64_t start = now_ns();
        while (alive && quiet_wall < kIdleSeconds * 0.999 && ms_since(start) < kIdleSeconds * 3000) {
            ProcCost c0 = proc_cost(d.pid);
            std::int64_t w0 = now_ns();
            std::size_t bytes = 0;
            while (ms_since(w0) < kWindow * 1000) {
                std::string junk;
                long n = read_some(d.sock, junk, 200);
                if (n < 0) {
                    alive = false;
                    break;
                }
                bytes += static_cast<std::size_t>(n);
            }
            double wall = static_cast<double>(now_ns() - w0) / 1e9;
            ProcCost c1 = proc_cost(d.pid);
            if (!c0.ok || !c1.ok) {
                alive = false;
                break;
            }
            all_wall += wall;
            all_ns += c1.run_ns - c0.run_ns;
            all_switches += c1.switches - c0.switches;
            idle_bytes += bytes;
            if (bytes == 0) {
                quiet_wall += wall;
                quiet_ns += c1.run_ns - c0.run_ns;
                quiet_switches += c1.switches - c0.switches;
                quiet_voluntary += c1.voluntary - c0.voluntary;
            }
        }
        if (alive && quiet_wall >= kIdleSeconds * 0.99) {
            double pct = 100.0 * static_cast<double>(quiet_ns) / 1e9 / quiet_wall;
            double wakeups = static_cast<double>(quiet_switches) / quiet_wall;
            rows.push_back({"idle CPU, 60 s, % of one core", fmt("%.4f %%", pct), "<= 0.05 %",
                            verdict(pct <= kIdleTargetPercent)});
            rows.push_back({"idle wake-ups per second", fmt("%.2f", wakeups), "<= 2", verdict(wakeups <= kIdleWakeupsTarget)});
            ++measured;
            char b[400];
            std::snprintf(b, sizeof b,
                          "idle: on-CPU time by /proc/PID/schedstat, wake-ups by the context switches of "
                          "/proc/PID/status (%.2f a second its own sleeps, the rest preemptions), over %.0f s "
                          "without a byte sent; over all %.0f s, with %zu bytes of title-bar animation: %.4f %% and "
                          "%.2f wake-ups a second",
                          static_cast<double>(quiet_voluntary) / quiet_wall, quiet_wall, all_wall, idle_bytes,
                          100.0 * static_cast<double>(all_ns) / 1e9 / all_wall,
                          static_cast<double>(all_switches) / all_wall);
            notes.push_back(b);
        } else {
            rows.push_back({"idle CPU, 60 s, % of one core", "not measured", "<= 0.05 %", "FAIL"});
            ++targets;
            notes.push_back("idle: the door ended during the idle period, or never stayed quiet; log: " + d.log);
        }
        std::uint32_t s0 = data_segments_in(d.sock);
        door_echo = echo_keys(d.sock);
        if (door_echo.ok) caller_segments = static_cast<double>(data_segments_in(d.sock) - s0) / door_echo.keys;
    }
    std::string ending = end_door(d);
    notes.push_back("door: " + ending + " after ESC");

    EchoResult floor = echo_floor();
    if (door_echo.ok && floor.ok) {
        rows.push_back({"echo median, door / floor", fmt("%.3f", door_echo.median_ms) + " / " + fmt("%.3f ms", floor.median_ms),
                        "-", "-"});
        rows.push_back({"echo p99, door / floor", fmt("%.3f", door_echo.p99_ms) + " / " + fmt("%.3f ms", floor.p99_ms), "-",
                        "-"});
        double diff = door_echo.p99_ms - floor.p99_ms;
        bool all = door_echo.lost == 0 && floor.lost == 0;
        rows.push_back({"echo p99, door - floor", fmt("%.3f ms", diff), "<= +0.1 ms",
                        verdict(all && diff <= kEchoP99MarginMs)});
        ++measured;
        char b[256];
        std::snprintf(b, sizeof b, "echo: door %d keys (%d lost, max %.3f ms); floor %d keys (%d lost, max %.3f ms)",
                      door_echo.keys, door_echo.lost, door_echo.max_ms, floor.keys, floor.lost, floor.max_ms);
        notes.push_back(b);
    } else {
        rows.push_back({"echo p99, door - floor", "not measured", "<= +0.1 ms", "FAIL"});
        ++targets;
        notes.push_back(std::string("echo: ") + (door_echo.ok ? "" : "the door's echo was not measured; ") +
                        (floor.ok ? "" : "the floor was not measured"));
    }


    // TCP data segments per typed key: the caller's, counted during the echo
    // run; the sysop's, on a door whose local console is the bench's
    // pseudo-terminal, which then takes a paste of 4 MB from its caller.
    if (caller_segments >= 0) {
        rows.push_back({"TCP segments per caller key", fmt("%.2f", caller_segments), "<= 1.1",
                        verdict(caller_segments <= kSegmentsPerKeyTarget)});
        ++measured;
    } else {
        rows.push_back({"TCP segments per caller key", "not measured", "<= 1.1", "FAIL"});
        ++targets;
    }
    {
        DoorOptions with_console;
        with_console.console = true;
        DoorRun c = start_door(binary, door_dir, with_console);
        bool up = c.sock >= 0 && wait_for_screen(c, 10000);
        if (!up) {
            if (c.error.empty()) c.error = "the chat screen did not arrive within 10 s";
            notes.push_back("console door: " + c.error + "; log: " + c.log);
            rows.push_back({"TCP segments per sysop key", "not measured", "<= 1.1", "FAIL"});
            rows.push_back({"sysop key during a 4 MB paste", "not measured", "<= 33 ms", "FAIL"});
            targets += 2;
        } else {
            SegmentResult sk = sysop_key_segments(c);
            rows.push_back({"TCP segments per sysop key", sk.ok ? fmt("%.2f", sk.per_key) : "not measured", "<= 1.1",
                            verdict(sk.ok && sk.per_key <= kSegmentsPerKeyTarget)});
            if (sk.ok) ++measured;
            PasteResult pr = paste_key_latency(c);
            rows.push_back({"sysop key during a 4 MB paste", pr.ok ? fmt("%.1f ms", pr.key_ms) : "not measured",
                            "<= 33 ms", verdict(pr.ok && pr.key_ms <= kPasteKeyTargetMs)});
            if (pr.ok) ++measured;
            char b[256];
            std::snprintf(b, sizeof b, "paste: %zu bytes sent by the caller, %zu echoed to it, when the sysop's key showed%s%s",
                          pr.pasted, pr.echoed, pr.ok ? "" : "; ", pr.error.c_str());
            notes.push_back(b);
        }
        notes.push_back("console door: " + end_door(c, true) + " after SIGTERM");
    }

    // A caller who stops reading.
    {
        DoorOptions small_buffer;
        small_buffer.rcvbuf = 4096;
        DoorRun st = start_door(binary, door_dir, small_buffer);
        bool up = st.sock >= 0 && wait_for_text(st.sock, "ZUDOV!", 10000);
        StallResult sr;
        if (up) sr = stalled_cost(st);
        else sr.error = st.error.empty() ? "the chat screen did not arrive within 10 s" : st.error;
        rows.push_back({"stalled line, CPU % of one core", sr.ok ? fmt("%.3f %%", sr.cpu_percent) : "not measured",
                        "<= 1 %", verdict(sr.ok && sr.cpu_percent <= kStallTargetPercent)});
        if (sr.ok) {
            ++measured;
            notes.push_back(fmt("stalled: %.2f wake-ups a second over ", sr.wakeups) + fmt("%.0f s", kStallSeconds));
        } else {
            notes.push_back("stalled: " + sr.error);
        }
        std::int64_t e0 = now_ns();
        std::string how = end_door(st);
        notes.push_back("stalled door: " + how + fmt(" %.1f s after ESC", ms_since(e0) / 1000));
    }

    // Many idle doors on one host.
    {
        std::string fleet_dir = root + "/fleet";
        FleetResult fr;
        if (mkdir(fleet_dir.c_str(), 0755) == 0) fr = fleet_cost(binary, fleet_dir);
        else fr.error = "cannot make " + fleet_dir;
        rows.push_back({"200 idle doors, CPU % of one core", fr.ok ? fmt("%.2f %%", fr.cpu_percent) : "not measured",
                        "<= 10 %", verdict(fr.ok && fr.cpu_percent <= kFleetTargetPercent)});
        if (fr.ok) ++measured;
        else notes.push_back("fleet: " + fr.error);
    }


    // On time on the real clock: the carrier check and the watchdog.
    {
        DoorRun cl = start_door(binary, door_dir);
        bool up = cl.sock >= 0 && wait_for_text(cl.sock, "ZUDOV!", 10000);
        double ms = up ? carrier_loss_ms(cl) : -1;
        rows.push_back({"caller hangs up, door ended after", ms >= 0 ? fmt("%.0f ms", ms) : "not measured", "<= 1000 ms",
                        verdict(ms >= 0 && ms <= 1000)});
        if (ms >= 0) ++measured;
        if (cl.pid > 0) notes.push_back("carrier: " + end_door(cl));
    }
    {
        std::string wd_dir = root + "/watchdog";
        double s5 = -1;
        if (mkdir(wd_dir.c_str(), 0755) == 0 && write_host_files(wd_dir, 5) && place_program_files(dir_of(door), wd_dir)) {
            std::int64_t t0 = now_ns();
            DoorRun w = start_door(binary, wd_dir);
            if (w.sock >= 0) s5 = watchdog_seconds(w, t0);
            end_door(w);
        }
        // The idle count moves in whole seconds from the start's second, so
        // the watchdog acts between 4 and 5 s in, as soon as its second comes.
        rows.push_back({"5 s watchdog hangs up at", s5 >= 0 ? fmt("%.2f s", s5) : "not measured", "4 to 6 s",
                        verdict(s5 >= 4.0 && s5 <= 6.0)});
        if (s5 >= 0) ++measured;
    }

    PaceResult pace = joke_pace(pace_dir);
    if (pace.ok) {
        double pps = static_cast<double>(pace.plain_passes) / pace.plain_seconds;
        double joke_s = kPassesPerJoke / pps;
        double lo = kJokeTargetSeconds * (1 - kJokeTolerance), hi = kJokeTargetSeconds * (1 + kJokeTolerance);
        rows.push_back({"idle passes per second", fmt("%.0f", pps), fmt("about %.0f", kPassesPerJoke / kJokeTargetSeconds),
                        "-"});
        rows.push_back({"mean time between jokes", fmt("%.1f s", joke_s),
                        fmt("120 s (%.0f", lo) + fmt(" to %.0f s)", hi), verdict(joke_s >= lo && joke_s <= hi)});
        ++measured;
        char b[256];
        std::snprintf(b, sizeof b,
                      "pace: %llu plain idle passes in %.3f s; %llu passes in %.3f s overall; "
                      "%d joke/banner animations excluded; chat ended with code %d",
                      static_cast<unsigned long long>(pace.plain_passes), pace.plain_seconds,
                      static_cast<unsigned long long>(pace.total_passes), pace.total_seconds, pace.animations,
                      pace.exit_code);
        notes.push_back(b);
    } else {
        rows.push_back({"mean time between jokes", "not measured", "about 120 s", "FAIL"});
        ++targets;
        notes.push_back("pace: " + pace.error);
    }

    std::printf("\n");
    print_table(rows);
    std::printf("\n");
    for (const std::string& n : notes) std::printf("  %s\n", n.c_str());
    std::printf("\nbench_chat: %d of %d targets met\n", met, targets);
    // The scratch directory stays only when something could not be measured:
    // its logs tell why.
    if (measured == kMeasures) {
        std::string cmd = "rm -rf '" + root + "'";
        if (std::system(cmd.c_str()) != 0) std::printf("(scratch left in %s)\n", root.c_str());
    } else {
        std::printf("(scratch and logs left in %s)\n", root.c_str());
    }
    return measured == kMeasures ? 0 : 1;
}
