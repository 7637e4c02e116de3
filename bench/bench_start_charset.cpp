// Start-up with and without the question about the caller's character set:
// the time from the door's exec to the caller's full chat screen (the
// caller's name, drawn last), with a setting that asks nothing, with a
// terminal that answers at once, and with one that never answers, which
// costs the wait's bound and no more.
#include "bench_door.h"

namespace {

constexpr int kRuns = 7;
constexpr double kWaitMs = 1500;  // the door's bound on the wait for an answer
constexpr double kSlackMs = 150;  // scheduling on a busy machine

struct Setup {
    const char* name;
    const char* charset;  // VEXOCHAT_CHARSET
    bool answers;         // the caller's terminal answers the cursor request
};

constexpr Setup kSetups[] = {
    {"exec -> chat screen, VEXOCHAT_CHARSET=cp437 (nothing asked)", "cp437", false},
    {"exec -> chat screen, asked, answered at once", "auto", true},
    {"exec -> chat screen, asked, never answered", "auto", false},
};

// One start: milliseconds to the full chat screen, or a negative number.
double one_start(const std::string& binary, const std::string& dir, const Setup& s, std::string& error) {
    DoorOptions o;
    o.charset = s.charset;
    std::int64_t t0 = now_ns();
    DoorRun d = start_door(binary, dir, o);
    if (d.sock < 0) {
        error = d.error;
        return -1;
    }
    std::string seen;
    bool answered = false;
    double ms = -1;
    while (ms_since(t0) < 15000) {
        if (read_some(d.sock, seen, 100) < 0) break;
        if (s.answers && !answered && seen.find("\x1B[6n") != std::string::npos) {
            // A code page 437 terminal: the two bytes took two cells.
            send(d.sock, "\x1B[1;3R", 6, MSG_NOSIGNAL);
            answered = true;
        }
        if (seen.find("Bench Caller") != std::string::npos) {
            ms = ms_since(t0);
            break;
        }
    }
    if (ms < 0) error = "no chat screen within 15 s";
    end_door(d);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string door = locate_door(argc, argv);
    if (door.empty()) {
        std::fprintf(stderr, "bench_start_charset: no vexochat binary found (give its path as the argument)\n");
        return 2;
    }
    char tmpl[] = "/tmp/vexo-charset-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    std::string root = tmpl, dir = root + "/door", binary;
    if (!make_door_dir(door, dir, binary)) {
        std::fprintf(stderr, "bench_start_charset: cannot prepare %s\n", dir.c_str());
        return 2;
    }
    std::printf("door: %s\nscratch: %s\n", door.c_str(), root.c_str());

    std::vector<Row> rows;
    double medians[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        std::vector<double> ms;
        std::string error;
        for (int i = 0; i < kRuns && error.empty(); ++i) {
            double t = one_start(binary, dir, kSetups[k], error);
            if (t >= 0) ms.push_back(t);
        }
        if (!error.empty()) {
            std::printf("bench_start_charset: %s: %s (logs in %s)\n", kSetups[k].name, error.c_str(), dir.c_str());
            return 1;
        }
        std::sort(ms.begin(), ms.end());
        medians[k] = ms[ms.size() / 2];
        std::string target = "-", verdict = "-";
        if (k == 1) {
            target = fmt("<= %.0f ms", medians[0] + kSlackMs);
            verdict = medians[1] <= medians[0] + kSlackMs ? "PASS" : "FAIL";
        } else if (k == 2) {
            target = fmt("<= %.0f ms", medians[0] + kWaitMs + kSlackMs);
            verdict = medians[2] <= medians[0] + kWaitMs + kSlackMs ? "PASS" : "FAIL";
        }
        rows.push_back({kSetups[k].name, fmt("%.0f ms", medians[k]) + fmt(" (max %.0f)", ms.back()), target, verdict});
    }
    print_table(rows);
    std::printf("median of %d starts each; the question waits at most %.0f ms for an answer\n", kRuns, kWaitMs);
    return 0;
}
