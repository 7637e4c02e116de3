// Throughput of the local ANSI emulator against libvterm on the same
// generated code page 437 ANSI art, and the instruction count per byte of
// each under callgrind (a figure that does not move with machine load).
//
//   bench_ansi_emulator                       the table
//   bench_ansi_emulator --only vexo|vterm|none [--mb N]
//                                             one pass, for callgrind
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/ansi_emulator.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "fakes/fake_platform.h"

#ifdef HAVE_VTERM
#include <vterm.h>
#endif

namespace {

constexpr std::size_t kChunk = 255;  // the longest text the door writes
constexpr int kRepeats = 7;

struct Rng {
    std::uint64_t s;
    std::uint32_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(s >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

// ANSI art as BBSes show it: screens of shaded blocks and box lines under
// dense colour changes, text runs, cursor positioning, line clears, CR LF.
// Only bytes 32 to 126 and 176 to 223 are drawn, so both emulators see the
// same plain characters (no C1 controls for libvterm).
std::string generate_art(std::size_t bytes, std::uint64_t seed) {
    static const char* const kWords[] = {"Welcome", "to",     "the",   "Node",  "SysOp", "files", "message",
                                         "area",    "online", "chat",  "door",  "new",   "scan",  "upload",
                                         "ratio",   "[Q]uit", "(C)",   "1994",  "ANSi",  "by",    "iCE"};
    static const std::uint8_t kBlocks[] = {176, 177, 178, 219, 220, 221, 222, 223};
    Rng r{seed};
    std::string out;
    out.reserve(bytes + 4096);
    char seq[40];
    while (out.size() < bytes) {
        if (r.below(3) == 0) out += "\x1B[0m\x1B[2J";
        const int rows = 20 + r.below(5);
        for (int row = 1; row <= rows; ++row) {
            if (r.below(3) == 0) {
                std::snprintf(seq, sizeof seq, "\x1B[%d;%dH", row, 1 + r.below(8));
                out += seq;
            }
            int col = 0;
            while (col < 76) {
                switch (r.below(10)) {
                case 0:
                    std::snprintf(seq, sizeof seq, "\x1B[0;%d;%d;%dm", 1 + 4 * r.below(2), 30 + r.below(8), 40 + r.below(8));
                    out += seq;
                    break;
                case 1:
                    std::snprintf(seq, sizeof seq, "\x1B[%d;%dm", r.below(2), 30 + r.below(8));
                    out += seq;
                    break;
                case 2:
                    std::snprintf(seq, sizeof seq, "\x1B[%dm", 40 + r.below(8));
                    out += seq;
                    break;
                case 3:
                case 4:
                case 5: {
                    const int n = std::min(1 + r.below(14), 79 - col);
                    const char b = static_cast<char>(kBlocks[r.below(8)]);
                    out.append(static_cast<std::size_t>(n), b);
                    col += n;
                    break;
                }
                case 6: {
                    const int n = std::min(1 + r.below(8), 79 - col);
                    for (int i = 0; i < n; ++i) out += static_cast<char>(179 + r.below(40));
                    col += n;
                    break;
                }
                default: {
                    const char* w = kWords[r.below(sizeof kWords / sizeof kWords[0])];
                    const int n = static_cast<int>(std::strlen(w));
                    if (col + n + 1 > 79) {
                        col = 79;
                        break;
                    }
                    out += w;
                    out += ' ';
                    col += n + 1;
                    break;
                }
                }
            }
            if (r.below(4) == 0) out += "\x1B[K";
            out += "\r\n";
        }
    }
    out.resize(bytes);
    return out;
}

std::vector<Text> as_texts(const std::string& art) {
    std::vector<Text> texts;
    texts.reserve(art.size() / kChunk + 1);
    for (std::size_t i = 0; i < art.size(); i += kChunk) texts.emplace_back(std::string_view(art).substr(i, kChunk));
    return texts;
}

void reset_vexo() {
    console_reset();
    console_set_window(1, 1, 80, 24);
}

void feed_vexo(const std::vector<Text>& texts) {
    for (const Text& t : texts) local_ansi_write(t);
}

#ifdef HAVE_VTERM
struct Vterm {
    VTerm* vt = vterm_new(25, 80);
    VTermScreen* screen = nullptr;
    Vterm() {
        vterm_set_utf8(vt, 0);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~Vterm() { vterm_free(vt); }
    void reset() { vterm_screen_reset(screen, 1); }
    void feed(const std::string& art) {
        for (std::size_t i = 0; i < art.size(); i += kChunk)
            vterm_input_write(vt, art.data() + i, std::min(kChunk, art.size() - i));
    }
};
#endif

template <typename Reset, typename Feed>
double best_seconds(Reset reset, Feed feed) {
    double best = 1e9;
    for (int i = 0; i < kRepeats; ++i) {
        reset();
        const auto t0 = std::chrono::steady_clock::now();
        feed();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

// One pass for callgrind: every mode generates and slices the same input,
// so subtracting the "none" run leaves only the emulator's own work.
int run_only(const std::string& which, double mb) {
    FakePlatform platform;
    Door = DoorState{};
    Door.LocalMode = true;
    const std::string art = generate_art(static_cast<std::size_t>(mb * 1e6), 1994);
    const std::vector<Text> texts = as_texts(art);
    reset_vexo();
    if (which == "vexo") {
        feed_vexo(texts);
    } else if (which == "vterm") {
#ifdef HAVE_VTERM
        Vterm v;
        v.feed(art);
#else
        return 2;
#endif
    } else if (which != "none") {
        return 2;
    }
    // Keeps the work observable.
    std::printf("%u\n", static_cast<unsigned>(Console.cells[0] + Console.cur_col));
    return 0;
}

bool have_valgrind() { return std::system("valgrind --version >/dev/null 2>&1") == 0; }

// Runs this program under callgrind in one mode; the instruction total, or
// -1 when the run failed.
long long callgrind_total(const std::string& self, const std::string& which, double mb) {
    const std::string out = "/tmp/bench_ansi_callgrind." + std::to_string(getpid()) + "." + which;
    const std::string cmd = "valgrind --tool=callgrind --callgrind-out-file=" + out + " " + self + " --only " + which +
                            " --mb " + std::to_string(mb) + " >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    long long total = -1;
    std::ifstream f(out);
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) {
            std::istringstream in(line.substr(line.find(':') + 1));
            in >> total;
        }
    }
    std::remove(out.c_str());
    return (rc == 0) ? total : -1;
}

std::string self_path() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    double mb = 4.0;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
        else if (std::strcmp(argv[i], "--mb") == 0 && i + 1 < argc) mb = std::atof(argv[++i]);
    }
    if (!only.empty()) return run_only(only, mb);

    FakePlatform platform;
    Door = DoorState{};
    Door.LocalMode = true;
    const std::string art = generate_art(static_cast<std::size_t>(mb * 1e6), 1994);
    const std::vector<Text> texts = as_texts(art);
    const double fed_mb = static_cast<double>(art.size()) / 1e6;

    const double vexo_s = best_seconds(reset_vexo, [&] { feed_vexo(texts); });
#ifdef HAVE_VTERM
    Vterm v;
    const double vterm_s = best_seconds([&] { v.reset(); }, [&] { v.feed(art); });
#endif

    std::printf("ANSI art, %zu-byte writes, best of %d runs\n", kChunk, kRepeats);
    std::printf("%-22s %8s %12s %10s %12s\n", "implementation", "MB fed", "best s", "MB/s", "vs libvterm");
#ifdef HAVE_VTERM
    std::printf("%-22s %8.2f %12.5f %10.1f %11.2fx\n", "local_ansi_write", fed_mb, vexo_s, fed_mb / vexo_s, vterm_s / vexo_s);
    std::printf("%-22s %8.2f %12.5f %10.1f %11.2fx\n", "libvterm", fed_mb, vterm_s, fed_mb / vterm_s, 1.0);
#else
    std::printf("%-22s %8.2f %12.5f %10.1f %12s\n", "local_ansi_write", fed_mb, vexo_s, fed_mb / vexo_s, "n/a");
    std::printf("%-22s %8s %12s %10s %12s\n", "libvterm", "-", "not built", "-", "-");
#endif

    const double cg_mb = 1.0;
    const double cg_bytes = cg_mb * 1e6;
    std::printf("\ninstructions per byte under callgrind (%.0f MB, input generation subtracted)\n", cg_mb);
    const std::string self = self_path();
    if (!have_valgrind() || self.empty()) {
        std::printf("%-22s %12s\n", "local_ansi_write", "valgrind missing");
        std::printf("%-22s %12s\n", "libvterm", "valgrind missing");
        return 0;
    }
    const long long none = callgrind_total(self, "none", cg_mb);
    const long long vexo = callgrind_total(self, "vexo", cg_mb);
    auto per_byte = [&](long long total) -> std::string {
        if (none < 0 || total < 0) return "run failed";
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(total - none) / cg_bytes);
        return buf;
    };
    std::printf("%-22s %12s\n", "local_ansi_write", per_byte(vexo).c_str());
#ifdef HAVE_VTERM
    const long long vterm = callgrind_total(self, "vterm", cg_mb);
    std::printf("%-22s %12s\n", "libvterm", per_byte(vterm).c_str());
#else
    std::printf("%-22s %12s\n", "libvterm", "not built");
#endif
    return 0;
}
