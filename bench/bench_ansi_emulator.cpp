// Throughput of the local ANSI emulator against libvterm on the same
// generated code page 437 ANSI art, and the instruction count per byte of
// each under callgrind (a figure that does not move with machine load); and
// the emulator on the chat's own writes, one write at a time as the door
// hands them over: the pieces that a chat on the fake platform sends while
// both sides type (its picture, letters, wraps, scrolls). Each write builds
// its Text, as the door does, and draws it.
//
//   bench_ansi_emulator                       the table
//   bench_ansi_emulator --only vexo|vterm|none|writes|writes-none [--mb N]
//                                             one pass, for callgrind
//   bench_ansi_emulator --only corpus[-built|-vterm][-none] --corpus DIR
//                                             one pass over DIR/chat.ans
//                                             write by write (bench_speed)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "chat/chat_state.h"
#include "console/ansi_emulator.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "fake_chat.h"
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

std::vector<std::string> as_pieces(const std::string& art) {
    std::vector<std::string> pieces;
    pieces.reserve(art.size() / kChunk + 1);
    for (std::size_t i = 0; i < art.size(); i += kChunk) pieces.emplace_back(art.substr(i, kChunk));
    return pieces;
}

// What a chat sends while both sides type `keys` keys between them: words of
// 1 to 9 letters, now and then an Enter or a backspace, the side changing
// every few words, over the sample picture. Every piece sent is one write.
std::vector<std::string> chat_writes(int keys) {
    FakeChat chat(true);
    std::vector<std::string> writes = chat.link.pieces;
    chat.link.pieces.clear();
    // The picture and the screen as the chat draws them, then the typing.
    draw_chat_screen();
    Rng r{73};
    ChatWindow* w = &Chat.caller;
    int word = 0;
    for (int k = 0; k < keys; ++k) {
        const int pick = r.below(40);
        if (pick == 0) {
            window_enter(*w);
        } else if (pick == 1) {
            window_backspace(*w);
        } else if (pick < 8) {
            window_type(*w, ' ');
            if (++word % 4 == 0) w = (w == &Chat.caller) ? &Chat.sysop : &Chat.caller;
        } else {
            window_type(*w, static_cast<std::uint8_t>('a' + r.below(26)));
        }
    }
    writes.insert(writes.end(), chat.link.pieces.begin(), chat.link.pieces.end());
    return writes;
}

std::size_t total_bytes(const std::vector<std::string>& pieces) {
    std::size_t n = 0;
    for (const std::string& p : pieces) n += p.size();
    return n;
}

void reset_vexo() {
    console_reset();
    console_set_window(1, 1, 80, 24);
}

// One write per piece, each building its Text as door_write does.
void feed_vexo(const std::vector<std::string>& pieces) {
    for (const std::string& p : pieces) local_ansi_write(Text(std::string_view(p)));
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

constexpr int kChatKeys = 20000;

// The shared corpus's chat.ans cut at the lengths chat.idx gives (one
// little-endian 16-bit length a write), a write longer than a text in
// pieces of 255.
bool corpus_writes(const std::string& dir, std::vector<std::string>& writes) {
    std::ifstream ans(dir + "/chat.ans", std::ios::binary), idx(dir + "/chat.idx", std::ios::binary);
    if (!ans || !idx) return false;
    std::string data((std::istreambuf_iterator<char>(ans)), {}), lengths((std::istreambuf_iterator<char>(idx)), {});
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < lengths.size(); i += 2) {
        std::size_t n = static_cast<unsigned char>(lengths[i]) | static_cast<std::size_t>(static_cast<unsigned char>(lengths[i + 1])) << 8;
        if (at + n > data.size()) return false;
        for (std::size_t k = 0; k < n; k += kChunk) writes.push_back(data.substr(at + k, std::min(kChunk, n - k)));
        at += n;
    }
    return at == data.size();
}

// The corpus fed write by write: "corpus" the emulator alone on texts built
// beforehand, "corpus-built" each text built as the door builds it, then
// drawn, "corpus-vterm" libvterm; each "-none" does the same less the feed.
int run_corpus(const std::string& which, const std::string& dir) {
    std::vector<std::string> writes;
    if (!corpus_writes(dir, writes)) return 3;
    Door = DoorState{};
    Door.LocalMode = true;
    Door.SupervisionOn = false;
    reset_vexo();
    unsigned keep = 0;
    if (which == "corpus" || which == "corpus-none") {
        std::vector<Text> texts;
        texts.reserve(writes.size());
        for (const std::string& w : writes) texts.emplace_back(std::string_view(w));
        if (which == "corpus")
            for (const Text& t : texts) local_ansi_write(t);
        keep = texts.back().size();
    } else if (which == "corpus-built") {
        feed_vexo(writes);
    } else if (which == "corpus-vterm") {
#ifdef HAVE_VTERM
        Vterm v;
        for (const std::string& w : writes) vterm_input_write(v.vt, w.data(), w.size());
#else
        return 2;
#endif
    } else if (which != "corpus-built-none" && which != "corpus-vterm-none") {
        return 2;
    }
    std::printf("%u %zu\n", static_cast<unsigned>(Console.cells[0] + Console.cur_col + keep), total_bytes(writes));
    return 0;
}

// One pass for callgrind: every mode generates and slices the same input
// (the art, or the chat's writes for the "writes" modes), so subtracting the
// matching "none" run leaves only the emulator's own work.
int run_only(const std::string& which, double mb, const std::string& corpus) {
    if (which.rfind("corpus", 0) == 0) return run_corpus(which, corpus);
    if (which == "writes" || which == "writes-none") {
        const std::vector<std::string> writes = chat_writes(kChatKeys);
        Door = DoorState{};
        Door.LocalMode = true;
        Door.SupervisionOn = false;
        reset_vexo();
        if (which == "writes") feed_vexo(writes);
        std::printf("%u %zu\n", static_cast<unsigned>(Console.cells[0] + Console.cur_col), total_bytes(writes));
        return 0;
    }
    FakePlatform platform;
    Door = DoorState{};
    Door.LocalMode = true;
    const std::string art = generate_art(static_cast<std::size_t>(mb * 1e6), 1994);
    const std::vector<std::string> texts = as_pieces(art);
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
    std::string only, corpus;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
        else if (std::strcmp(argv[i], "--mb") == 0 && i + 1 < argc) mb = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--corpus") == 0 && i + 1 < argc) corpus = argv[++i];
    }
    if (!only.empty()) return run_only(only, mb, corpus);

    std::vector<std::string> writes = chat_writes(kChatKeys);
    const std::size_t write_bytes = total_bytes(writes);
    FakePlatform platform;
    Door = DoorState{};
    Door.LocalMode = true;
    Door.SupervisionOn = false;
    const std::string art = generate_art(static_cast<std::size_t>(mb * 1e6), 1994);
    const std::vector<std::string> texts = as_pieces(art);
    const double fed_mb = static_cast<double>(art.size()) / 1e6;
    const double writes_mb = static_cast<double>(write_bytes) / 1e6;

    const double vexo_s = best_seconds(reset_vexo, [&] { feed_vexo(texts); });
    const double writes_s = best_seconds(reset_vexo, [&] { feed_vexo(writes); });
#ifdef HAVE_VTERM
    Vterm v;
    const double vterm_s = best_seconds([&] { v.reset(); }, [&] { v.feed(art); });
#endif

    std::printf("ANSI art in %zu-byte writes, and a chat's %zu writes (%.1f bytes each), best of %d runs\n", kChunk,
                writes.size(), static_cast<double>(write_bytes) / static_cast<double>(writes.size()), kRepeats);
    std::printf("%-34s %8s %12s %10s %12s\n", "implementation", "MB fed", "best s", "MB/s", "vs libvterm");
#ifdef HAVE_VTERM
    std::printf("%-34s %8.2f %12.5f %10.1f %11.2fx\n", "local_ansi_write", fed_mb, vexo_s, fed_mb / vexo_s, vterm_s / vexo_s);
    std::printf("%-34s %8.2f %12.5f %10.1f %11.2fx\n", "libvterm", fed_mb, vterm_s, fed_mb / vterm_s, 1.0);
#else
    std::printf("%-34s %8.2f %12.5f %10.1f %12s\n", "local_ansi_write", fed_mb, vexo_s, fed_mb / vexo_s, "n/a");
    std::printf("%-34s %8s %12s %10s %12s\n", "libvterm", "-", "not built", "-", "-");
#endif
    std::printf("%-34s %8.2f %12.5f %10.1f %12s\n", "local_ansi_write, the chat's writes", writes_mb, writes_s,
                writes_mb / writes_s, "-");

    const double cg_mb = 1.0;
    std::printf("\ninstructions per byte under callgrind (%.0f MB of art; the chat's writes as above; input generation "
                "subtracted)\n",
                cg_mb);
    std::printf("%-44s %10s %8s %s\n", "measure", "value", "target", "verdict");
    std::printf("%-44s %10s %8s %s\n", "--------------------------------------------", "----------", "--------",
                "-------");
    const std::string self = self_path();
    const bool valgrind = have_valgrind() && !self.empty();
    int met = 0, targets = 0;
    // Instructions per byte of one mode, its "none" run subtracted; a
    // target of 0 is none.
    auto row = [&](const char* measure, const char* mode, const char* none_mode, double bytes, double target) {
        std::string value = "valgrind missing";
        bool ok = false;
        if (valgrind) {
            const long long none = callgrind_total(self, none_mode, cg_mb);
            const long long total = callgrind_total(self, mode, cg_mb);
            if (none < 0 || total < 0) {
                value = "run failed";
            } else {
                const double per = static_cast<double>(total - none) / bytes;
                char buf[32];
                std::snprintf(buf, sizeof buf, "%.1f", per);
                value = buf;
                ok = per <= target;
            }
        }
        char t[16] = "-";
        if (target > 0) std::snprintf(t, sizeof t, "<= %.0f", target);
        std::printf("%-44s %10s %8s %s\n", measure, value.c_str(), t, target > 0 ? (ok ? "ok" : "FAIL") : "-");
        if (target > 0) {
            ++targets;
            met += ok ? 1 : 0;
        }
    };
    row("local_ansi_write, 255-byte pieces", "vexo", "none", cg_mb * 1e6, 31);
    row("local_ansi_write, the chat's writes one by one", "writes", "writes-none", static_cast<double>(write_bytes), 35);
#ifdef HAVE_VTERM
    row("libvterm, 255-byte pieces", "vterm", "none", cg_mb * 1e6, 0);
#else
    std::printf("%-44s %10s %8s %s\n", "libvterm, 255-byte pieces", "not built", "-", "-");
#endif
    std::printf("\nbench_ansi_emulator: %d of %d targets met\n", met, targets);
    return 0;
}
