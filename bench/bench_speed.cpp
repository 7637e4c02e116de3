// The door beside the programs it is measured against, in one run and one
// table, each figure next to its anchor:
//   paste        a caller pastes 1 MB of lines: the time until the last of
//                them shows on the sysop's screen (the door's console in a
//                tmux pane), against tmux showing the same file with cat;
//   instructions callgrind's count for the door per pasted byte: a 100 kB
//                paste less a run without one;
//   start-up     exec to the full chat screen at the caller (its name, the
//                last thing drawn), against a C client's exec to connect,
//                runs taken in turn; once for the door copied into its
//                directory, once for it installed in a bin directory as
//                long as this system's /usr/bin;
//   memory       private dirty memory (/proc/PID/smaps_rollup) of an idle
//                door without a console, against an idle C echo client;
//   wake-ups     context switches a second of the same two, over the same
//                30 s, nobody typing; the door's over the seconds in which
//                it drew nothing (a joke or banner that the title bar
//                scrolls for the caller meanwhile is counted apart);
//   emulator     callgrind's instructions per byte of the local emulator fed
//                the shared chat corpus (gen_ansi.py --size 1MiB, chat.ans
//                in the writes of chat.idx), beside libvterm fed the same;
//                skipped with a line when ../shared is not there.
//
// Usage: bench_speed [--only ROWS] [path/to/vexochat]
//   ROWS: a comma-separated choice of paste (the two paste rows),
//   instructions (its second alone), start, idle (memory and wake-ups) and
//   emulator; the whole table when not given.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_common.h"
#include "bench_door.h"

namespace {

constexpr std::size_t kPasteBytes = 1u << 20;
constexpr std::size_t kCountedPasteBytes = 100000;
// An odd count, so that the median is one run's: a banner that the chat's
// joke pick starts during a paste (about one in 150 000 keys) holds the keys
// for its ten steps, over a second, and a run shows it whole.
constexpr int kPasteRounds = 3;
constexpr int kStartRounds = 41;
constexpr double kIdleWindowSeconds = 30.0;
const char kMarker[] = "zqxdone";

constexpr double kPasteRatioTarget = 10.0;
constexpr double kInstructionsTarget = 1000.0;
constexpr double kStartRatioTarget = 1.5;
constexpr double kMemoryTargetKb = 300.0;
constexpr double kWakeupsTarget = 0.2;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// tmux on a server of the bench's own, reached through its socket.
struct Tmux {
    std::string socket;
    bool run(const std::string& args) const {
        return std::system(("tmux -S " + quoted(socket) + " " + args + " >/dev/null 2>&1").c_str()) == 0;
    }
    std::string capture(const std::string& session) const {
        std::string out;
        FILE* p = popen(("tmux -S " + quoted(socket) + " capture-pane -p -t " + session + " 2>/dev/null").c_str(), "r");
        if (p == nullptr) return out;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
        return out;
    }
};

// Lines of five-letter words ending CR LF (the caller's Enter, then a line
// feed that the chat passes over), about `n` bytes, the marker last.
std::string paste_text(std::size_t n) {
    std::string t;
    unsigned seed = 4242;
    int i = 0;
    while (t.size() + 40 < n) {
        for (int k = 0; k < 35; ++k) t += static_cast<char>(word_key(i++, seed));
        t += "\r\n";
    }
    t += kMarker;
    t += "\r\n";
    return t;
}

// Waits for `needle` in the pane; the seconds from `t0`, or -1.
double wait_in_pane(const Tmux& tm, const std::string& session, const std::string& needle, std::int64_t t0, int ms,
                    int sock = -1) {
    while (ms_since(t0) < ms) {
        if (sock >= 0) drain_now(sock);
        if (tm.capture(session).find(needle) != std::string::npos) return ms_since(t0) / 1000;
        usleep(2000);
    }
    return -1;
}

double tmux_cat_seconds(const Tmux& tm, const std::string& dir, const std::string& file) {
    std::string fifo = dir + "/go";
    unlink(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0) return -1;
    std::string script = dir + "/cat-in-pane.sh";
    std::string body = "read x < " + quoted(fifo) + "; cat " + quoted(file) + "; exec sleep 600\n";
    write_file(script, body.data(), body.size());
    if (!tm.run("new-session -d -x 80 -y 25 -s cat " + quoted("sh " + script))) return -1;
    int fd = -1;
    std::int64_t w0 = now_ns();
    while (fd < 0 && ms_since(w0) < 10000) {
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) usleep(1000);
    }
    double s = -1;
    if (fd >= 0) {
        std::int64_t t0 = now_ns();
        if (write(fd, "\n", 1) == 1) s = wait_in_pane(tm, "cat", kMarker, t0, 30000);
        close(fd);
    }
    tm.run("kill-session -t cat");
    return s;
}

// The door with its console in a tmux pane, its caller on loopback.
double door_paste_seconds(const Tmux& tm, const std::string& dir, const std::string& paste, std::string& error) {
    int port = 0;
    int lfd = listen_loopback(port);
    if (lfd < 0) {
        error = "no listener";
        return -1;
    }
    std::string script = dir + "/run-in-pane.sh";
    std::string body = "cd " + quoted(dir) + " && VEXOCHAT_LINK=tcp:127.0.0.1:" + std::to_string(port) +
                       " VEXOCHAT_CONSOLE=tty VEXOCHAT_CHARSET=cp437 RA=" + quoted(dir) + " LANG=C.UTF-8 exec ./vexochat /B38400 /P1 /N1\n";
    write_file(script, body.data(), body.size());
    if (!tm.run("new-session -d -x 80 -y 25 -s door " + quoted("sh " + script))) {
        close(lfd);
        error = "tmux would not start";
        return -1;
    }
    int sock = accept_within(lfd, 10000, 0);
    close(lfd);
    if (sock >= 0) fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
    double s = -1;
    if (sock < 0) {
        error = "the door did not connect";
    } else if (!wait_for_text(sock, "Bench Caller", 10000) ||
               wait_in_pane(tm, "door", "ZUDOV!", now_ns(), 10000, sock) < 0) {
        error = "the chat screen did not come";
    } else {
        drain_until_quiet(sock, 300, 3000);
        std::size_t sent = 0;
        std::int64_t t0 = now_ns(), looked = 0;
        while (ms_since(t0) < 300000) {
            pollfd p{sock, static_cast<short>(POLLIN | (sent < paste.size() ? POLLOUT : 0)), 0};
            poll(&p, 1, 2);
            if ((p.revents & POLLOUT) && sent < paste.size()) {
                ssize_t w = send(sock, paste.data() + sent, paste.size() - sent, MSG_NOSIGNAL);
                if (w > 0) sent += static_cast<std::size_t>(w);
            }
            drain_now(sock);
            if (sent == paste.size() && now_ns() - looked > 3000000) {
                looked = now_ns();
                if (tm.capture("door").find(kMarker) != std::string::npos) {
                    s = ms_since(t0) / 1000;
                    break;
                }
            }
        }
        if (s < 0) error = "the paste's last line never showed";
        char esc = 27;
        send(sock, &esc, 1, MSG_NOSIGNAL);
        drain_until_quiet(sock, 2000, 15000);
    }
    if (sock >= 0) close(sock);
    tm.run("kill-session -t door");
    return s;
}

// The plain text of a stream of ANSI bytes, escape sequences left out.
struct PlainText {
    int state = 0;
    std::string text;
    void feed(const std::string& bytes) {
        for (unsigned char b : bytes) {
            if (state == 0) {
                if (b == 27) state = 1;
                else text += static_cast<char>(b);
            } else if (state == 1) {
                state = b == '[' ? 2 : 0;
            } else if (b >= 0x40 && b <= 0x7E) {
                state = 0;
            }
        }
        if (text.size() > 4096) text.erase(0, text.size() - 64);
    }
};

long long callgrind_total(const std::string& file) {
    std::ifstream f(file);
    std::string line;
    long long total = -1;
    while (std::getline(f, line)) {
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) total = std::atoll(line.c_str() + line.find(':') + 1);
    }
    return total;
}

// The door under callgrind, its console a pseudo-terminal; the caller
// pastes `bytes` (none: the door only starts and ends). The total count.
long long door_instructions(const std::string& binary, const std::string& dir, std::size_t bytes, std::string& error) {
    std::string out = dir + "/callgrind." + std::to_string(bytes);
    DoorOptions o;
    o.console = true;
    o.wrapper = {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out};
    DoorRun d = start_door(binary, dir, o);
    if (d.sock < 0) {
        error = d.error;
        end_door(d, true);
        return -1;
    }
    fcntl(d.sock, F_SETFL, fcntl(d.sock, F_GETFL) | O_NONBLOCK);
    std::string paste = bytes > 0 ? paste_text(bytes) : std::string();
    PlainText seen;
    bool up = false, done = bytes == 0;
    std::size_t sent = 0;
    std::int64_t t0 = now_ns();
    while (ms_since(t0) < 600000 && !(up && done)) {
        pollfd p[2] = {{d.sock, static_cast<short>(POLLIN | (up && sent < paste.size() ? POLLOUT : 0)), 0},
                       {d.console, POLLIN, 0}};
        poll(p, 2, 20);
        drain_now(d.console);
        std::string got;
        drain_now(d.sock, &got);
        seen.feed(got);
        if (!up && seen.text.find("Bench Caller") != std::string::npos) {
            up = true;
            seen.text.clear();
        }
        if (up && (p[0].revents & POLLOUT) && sent < paste.size()) {
            ssize_t w = send(d.sock, paste.data() + sent, paste.size() - sent, MSG_NOSIGNAL);
            if (w > 0) sent += static_cast<std::size_t>(w);
        }
        if (up && bytes > 0 && seen.text.find(kMarker) != std::string::npos) done = true;
    }
    std::int64_t q = now_ns();
    while (ms_since(q) < 1000) {
        drain_now(d.console);
        drain_now(d.sock);
        usleep(10000);
    }
    // Both runs end alike, by the host's signal: the chat's own end (ESC)
    // draws one of its screen wipes at random, whose cost has nothing to do
    // with the paste and differs with the screen it wipes.
    std::string how = end_door(d, true);
    long long total = callgrind_total(out);
    if (!up || !done || total < 0) error = std::string(!up ? "no chat screen" : !done ? "the paste did not end" : "no count") + "; " + how;
    return up && done ? total : -1;
}

std::string anchor_client(const std::string& door) {
    std::string cand = dir_of(self_exe()) + "/anchor_client";
    return is_executable(cand) ? cand : std::string();
}

struct Client {
    pid_t pid = -1;
    int sock = -1;
    std::int64_t forked_ns = 0;  // when its process was made, its listener ready
};

// The C client started on a listener of its own; connected when sock >= 0.
Client start_client(const std::string& anchor) {
    Client c;
    int port = 0;
    int lfd = listen_loopback(port);
    if (lfd < 0) return c;
    std::string p = std::to_string(port);
    c.forked_ns = now_ns();
    c.pid = fork();
    if (c.pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execl(anchor.c_str(), "anchor_client", p.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    c.sock = accept_within(lfd, 10000, c.pid);
    close(lfd);
    if (c.sock >= 0) {
        std::string b;
        if (read_some(c.sock, b, 10000) <= 0) {
            close(c.sock);
            c.sock = -1;
        }
    }
    return c;
}

void end_client(Client& c) {
    if (c.sock >= 0) close(c.sock);
    if (c.pid > 0) {
        kill(c.pid, SIGTERM);
        waitpid(c.pid, nullptr, 0);
    }
    c = Client{};
}

long private_dirty_kb(pid_t pid) {
    std::string s;
    if (!read_file("/proc/" + std::to_string(pid) + "/smaps_rollup", s)) return -1;
    auto at = s.find("Private_Dirty:");
    return at == std::string::npos ? -1 : std::atol(s.c_str() + at + 14);
}

// The shared directory beside the project's checkout (a worktree's
// checkout finds it beside the main one), or VEXO_SHARED_DIR.
std::string shared_dir() {
    std::vector<std::string> candidates;
    if (const char* e = std::getenv("VEXO_SHARED_DIR")) candidates.emplace_back(e);
    candidates.push_back(std::string(VEXO_SOURCE_DIR) + "/../shared");
    if (FILE* p = popen("git -C '" VEXO_SOURCE_DIR "' rev-parse --path-format=absolute --git-common-dir 2>/dev/null", "r")) {
        char buf[4096];
        if (std::fgets(buf, sizeof buf, p) != nullptr) {
            std::string common = buf;
            while (!common.empty() && (common.back() == '\n' || common.back() == '/')) common.pop_back();
            candidates.push_back(dir_of(common) + "/../shared");
        }
        pclose(p);
    }
    for (const std::string& c : candidates)
        if (access((c + "/bench/gen_ansi.py").c_str(), R_OK) == 0) return c;
    return {};
}

// callgrind's count for one pass of bench_ansi_emulator over the corpus.
long long emulator_instructions(const std::string& emulator, const std::string& mode, const std::string& corpus,
                                const std::string& scratch) {
    std::string out = scratch + "/callgrind." + mode;
    std::string cmd = "valgrind --tool=callgrind --callgrind-out-file=" + quoted(out) + " " + quoted(emulator) +
                      " --only " + mode + " --corpus " + quoted(corpus) + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return -1;
    return callgrind_total(out);
}

double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// The door as a package installs it: ROOT/usr/bin/vexochat among as many
// other (empty) files as this system's /usr/bin holds, its macros and
// pictures (those of the copied door's directory) in ROOT/usr/share/vexochat,
// and the host's files in ROOT/host, its current directory.
bool make_installed_door(const std::string& binary, const std::string& door_dir, const std::string& root,
                         std::string& installed, long& beside, std::string& error) {
    const std::string bin = root + "/usr/bin", share = root + "/usr/share/vexochat", host = root + "/host";
    for (const std::string& d : {root + "/usr", bin, root + "/usr/share", share, host})
        if (mkdir(d.c_str(), 0755) != 0) {
            error = "cannot make " + d;
            return false;
        }
    beside = 0;
    if (DIR* d = opendir("/usr/bin")) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++beside;
        closedir(d);
    }
    for (long i = 0; i < beside; ++i) {
        int fd = open((bin + "/program-" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
        if (fd < 0) {
            error = "cannot fill " + bin;
            return false;
        }
        close(fd);
    }
    std::string data;
    installed = bin + "/vexochat";
    if (!read_file(binary, data) || !write_file(installed, data.data(), data.size(), 0755) ||
        !place_program_files(door_dir, share) || !write_host_files(host)) {
        error = "cannot install the door in " + root + "/usr";
        return false;
    }
    return true;
}

// Whether the row `name` is among those asked for (all when none were).
bool wanted(const std::string& only, const char* name) {
    if (only.empty()) return true;
    std::string list = "," + only + ",";
    return list.find("," + std::string(name) + ",") != std::string::npos;
}

std::string verdict(bool measured, bool pass, int& met, int& targets) {
    ++targets;
    if (measured && pass) ++met;
    return measured ? (pass ? "PASS" : "FAIL") : "FAIL";
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string only;
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
        else args.push_back(argv[i]);
    }
    std::string door = locate_door(static_cast<int>(args.size()), args.data());
    std::string anchor = anchor_client(door);
    if (door.empty() || anchor.empty()) {
        std::fprintf(stderr, "bench_speed: no vexochat or anchor_client found beside the bench\n");
        return 2;
    }
    char tmpl[] = "/tmp/vexo-speed-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    std::string root = tmpl, dir = root + "/door", binary;
    if (!make_door_dir(door, dir, binary)) {
        std::fprintf(stderr, "bench_speed: cannot prepare %s\n", dir.c_str());
        return 2;
    }
    std::printf("door: %s\nscratch: %s\n", door.c_str(), root.c_str());
    std::vector<Row> rows;
    std::vector<std::string> notes;
    int met = 0, targets = 0;

    // The paste and tmux's cat of the same file, in turn.
    if (wanted(only, "paste")) {
        std::string paste = paste_text(kPasteBytes), file = root + "/paste.txt";
        write_file(file, paste.data(), paste.size());
        Tmux tm{root + "/tmux.sock"};
        std::vector<double> door_s, cat_s;
        std::string error;
        for (int r = 0; r < kPasteRounds; ++r) {
            double c = tmux_cat_seconds(tm, root, file);
            if (c >= 0) cat_s.push_back(c);
            double d = door_paste_seconds(tm, dir, paste, error);
            if (d >= 0) door_s.push_back(d);
        }
        tm.run("kill-server");
        bool ok = !door_s.empty() && !cat_s.empty();
        double ratio = ok ? median(door_s) / median(cat_s) : 0;
        rows.push_back({"1 MB paste on the sysop's screen, door / tmux cat",
                        ok ? fmt("%.3f s", median(door_s)) + " / " + fmt("%.3f s", median(cat_s)) + fmt(" = %.1fx", ratio)
                           : "not measured",
                        fmt("<= %.0fx", kPasteRatioTarget), verdict(ok, ratio <= kPasteRatioTarget, met, targets)});
        std::string runs;
        for (double d : door_s) runs += (runs.empty() ? "" : ", ") + fmt("%.3f", d);
        notes.push_back(fmt("paste: %.0f bytes, ", static_cast<double>(paste.size())) +
                        std::to_string(door_s.size()) + " door and " + std::to_string(cat_s.size()) +
                        " tmux runs, medians; the door's runs " + (runs.empty() ? "none" : runs + " s") +
                        (error.empty() ? "" : "; " + error));
    }

    // Instructions per pasted byte.
    if (wanted(only, "instructions") || wanted(only, "paste")) {
        std::string error;
        long long with = door_instructions(binary, dir, kCountedPasteBytes, error);
        long long without = with >= 0 ? door_instructions(binary, dir, 0, error) : -1;
        bool ok = with >= 0 && without >= 0;
        double per = ok ? static_cast<double>(with - without) / static_cast<double>(kCountedPasteBytes) : 0;
        rows.push_back({"instructions per pasted byte (callgrind, 100 kB)", ok ? fmt("%.0f", per) : "not measured",
                        fmt("<= %.0f", kInstructionsTarget), verdict(ok, per <= kInstructionsTarget, met, targets)});
        if (ok) {
            notes.push_back(fmt("instructions: %.0f with the paste, ", static_cast<double>(with)) +
                            fmt("%.0f for the start and end alone", static_cast<double>(without)));
        } else {
            notes.push_back("instructions: " + error);
        }
    }

    // Start-up, the door and the C client in turn: the door copied into its
    // directory, then installed as a package installs it.
    if (wanted(only, "start")) {
        auto start_row = [&](const char* what, const char* note, const std::string& door_binary,
                             const std::string& host_dir) {
            std::vector<double> door_ms, client_ms;
            // Each from the fork that starts it: the listener and the door's
            // log are the bench's own work.
            for (int r = 0; r < kStartRounds; ++r) {
                DoorRun d = start_door(door_binary, host_dir);
                if (d.sock >= 0 && wait_for_text(d.sock, "Bench Caller", 10000)) door_ms.push_back(ms_since(d.forked_ns));
                end_door(d, true);
                Client c = start_client(anchor);
                if (c.sock >= 0) client_ms.push_back(ms_since(c.forked_ns));
                end_client(c);
            }
            bool ok = !door_ms.empty() && !client_ms.empty();
            double ratio = ok ? median(door_ms) / median(client_ms) : 0;
            rows.push_back({what,
                            ok ? fmt("%.2f ms", median(door_ms)) + " / " + fmt("%.2f ms", median(client_ms)) +
                                     fmt(" = %.1fx", ratio)
                               : "not measured",
                            fmt("<= %.1fx", kStartRatioTarget), verdict(ok, ratio <= kStartRatioTarget, met, targets)});
            notes.push_back(std::string(note) + ": medians of " + std::to_string(door_ms.size()) + " door and " +
                            std::to_string(client_ms.size()) + " client runs");
        };
        start_row("exec to the full chat screen, door / C client's connect", "start-up", binary, dir);

        std::string installed, error;
        long beside = 0;
        if (make_installed_door(binary, dir, root, installed, beside, error))
            start_row("exec to the full chat screen, installed door / C client's connect",
                      ("start-up installed: " + installed + " beside " + std::to_string(beside) +
                       " other files, as many as /usr/bin holds here")
                          .c_str(),
                      installed, root + "/host");
        else
            notes.push_back("start-up installed: not measured, " + error);
    }

    // Memory and wake-ups of the two, idle side by side.
    if (wanted(only, "idle")) {
        DoorRun d = start_door(binary, dir);
        Client c = start_client(anchor);
        bool up = d.sock >= 0 && wait_for_text(d.sock, "Bench Caller", 10000) && c.sock >= 0;
        long door_kb = -1, client_kb = -1;
        double door_w = -1, client_w = -1;
        // The title bar's jokes and banners are drawn for the caller and
        // wake the door at every step; the wake-ups of the seconds with
        // nothing drawn are what a quiet door costs, and the row gives
        // those, the animation's apart beside them.
        std::size_t idle_bytes = 0;
        long drawn_switches = 0, steps = 0;
        double quiet_ms = 0;
        const std::string step_start = "\x1b[13;29";
        if (up) {
            drain_until_quiet(d.sock, 1000, 5000);
            door_kb = private_dirty_kb(d.pid);
            client_kb = private_dirty_kb(c.pid);
            ProcCost d0 = proc_cost(d.pid), c0 = proc_cost(c.pid), prev = d0;
            std::int64_t w0 = now_ns(), last_bytes = -1000000000000LL, slice0 = w0;
            long quiet_switches = 0;
            bool read_ok = true;
            while (ms_since(w0) < kIdleWindowSeconds * 1000) {
                std::string got;
                long n = read_some(d.sock, got, 200);
                if (n < 0) {
                    read_ok = false;
                    break;
                }
                std::int64_t t = now_ns();
                ProcCost now_cost = proc_cost(d.pid);
                long delta = now_cost.ok && prev.ok ? now_cost.switches - prev.switches : 0;
                prev = now_cost;
                if (n > 0) {
                    idle_bytes += static_cast<std::size_t>(n);
                    for (std::size_t at = got.find(step_start); at != std::string::npos; at = got.find(step_start, at + 1)) ++steps;
                }
                if (n > 0 || t - last_bytes < 300000000LL) {
                    drawn_switches += delta;
                } else {
                    quiet_switches += delta;
                    quiet_ms += static_cast<double>(t - slice0) / 1e6;
                }
                if (n > 0) last_bytes = t;
                slice0 = t;
            }
            double wall = ms_since(w0) / 1000;
            ProcCost d1 = proc_cost(d.pid), c1 = proc_cost(c.pid);
            if (read_ok && d0.ok && d1.ok && quiet_ms > 1000) door_w = static_cast<double>(quiet_switches) / (quiet_ms / 1000);
            if (c0.ok && c1.ok) client_w = static_cast<double>(c1.switches - c0.switches) / wall;
        }
        bool mem_ok = door_kb >= 0 && client_kb >= 0;
        rows.push_back({"private memory of an idle door / C client",
                        mem_ok ? std::to_string(door_kb) + " kB / " + std::to_string(client_kb) + " kB" : "not measured",
                        fmt("<= %.0f kB", kMemoryTargetKb), verdict(mem_ok, door_kb <= kMemoryTargetKb, met, targets)});
        bool w_ok = door_w >= 0 && client_w >= 0;
        rows.push_back({"idle wake-ups a second, no console, nothing drawn, door / C client",
                        w_ok ? fmt("%.2f", door_w) + " / " + fmt("%.2f", client_w) : "not measured",
                        fmt("<= %.1f", kWakeupsTarget), verdict(w_ok, door_w <= kWakeupsTarget, met, targets)});
        notes.push_back(fmt("idle: %.0f s side by side; ", kIdleWindowSeconds) + std::to_string(idle_bytes) +
                        " bytes of title-bar animation from the door meanwhile" +
                        (idle_bytes > 0 ? fmt(" (%.0f steps, ", static_cast<double>(steps)) +
                                              fmt("%.0f wake-ups with them; ", static_cast<double>(drawn_switches)) +
                                              fmt("the wake-ups are those of the other %.1f s)", quiet_ms / 1000)
                                        : std::string()) +
                        "; memory is Private_Dirty of smaps_rollup");
        end_door(d, true);
        end_client(c);
    }

    // The emulator on the shared chat corpus, write by write, beside libvterm.
    if (wanted(only, "emulator")) {
        std::string shared = shared_dir(), corpus = root + "/corpus";
        std::string emulator = dir_of(self_exe()) + "/bench_ansi_emulator";
        if (shared.empty()) {
            notes.push_back("emulator: skipped, ../shared (the shared bench corpora) is not there");
        } else if (mkdir(corpus.c_str(), 0755) != 0 ||
                   std::system(("python3 " + quoted(shared + "/bench/gen_ansi.py") + " --size 1MiB --out " +
                                quoted(corpus) + " >/dev/null 2>&1")
                                   .c_str()) != 0) {
            rows.push_back({"emulator, instructions per byte of the shared chat corpus", "not measured", "<= 30",
                            verdict(false, false, met, targets)});
            notes.push_back("emulator: gen_ansi.py failed");
        } else {
            std::string data;
            read_file(corpus + "/chat.ans", data);
            const double bytes = static_cast<double>(data.size());
            auto per_byte = [&](const char* mode, const char* none) {
                long long a = emulator_instructions(emulator, mode, corpus, root);
                long long b = emulator_instructions(emulator, none, corpus, root);
                return a >= 0 && b >= 0 ? static_cast<double>(a - b) / bytes : -1.0;
            };
            double vexo = per_byte("corpus", "corpus-none");
            double built = per_byte("corpus-built", "corpus-built-none");
            double vterm = per_byte("corpus-vterm", "corpus-vterm-none");
            bool ok = vexo >= 0;
            rows.push_back({"emulator, instructions per byte, shared chat corpus write by write / libvterm",
                            ok ? fmt("%.1f", vexo) + (vterm >= 0 ? " / " + fmt("%.0f", vterm) : std::string(" / not built"))
                               : "not measured",
                            "<= 30", verdict(ok, vexo <= 30, met, targets)});
            notes.push_back(fmt("emulator: %.0f bytes", bytes) + " of gen_ansi.py --size 1MiB chat.ans in the writes of chat.idx; " +
                            (built >= 0 ? fmt("%.1f a byte with each write's text built as the door builds it", built)
                                        : std::string("the built-per-write run failed")));
        }
    }

    std::printf("\n");
    print_table(rows);
    std::printf("\n");
    for (const std::string& n : notes) std::printf("  %s\n", n.c_str());
    std::printf("\nbench_speed: %d of %d targets met\n", met, targets);
    // VEXO_BENCH_KEEP keeps the scratch (the callgrind profiles) to look at.
    std::string cmd = "rm -rf " + quoted(root);
    if (std::getenv("VEXO_BENCH_KEEP") != nullptr || std::system(cmd.c_str()) != 0)
        std::printf("(scratch left in %s)\n", root.c_str());
    return 0;
}
