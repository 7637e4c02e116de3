// Bytes on the line per typed key, counted exactly from the fake link: a
// letter and a space typed after the same side's last key, and the key that
// wraps a word of 5 to the next row, in each window; on a blank screen and
// over the sample system's picture, whose frame stands right of each window.
// A wrap on a window's bottom row scrolls the window; it is shown apart.
//
//   bench_chat_bytes      the table
#include <cstdio>
#include <string>
#include <vector>

#include "bench_common.h"
#include "chat/chat_state.h"
#include "fake_chat.h"

namespace {

struct Window {
    const char* name;
    bool caller;
    int first_col, wrap_col, bottom;
};

constexpr Window kCaller{"caller", true, 32, 76, 22};
constexpr Window kSysop{"sysop", false, 2, 50, 11};

struct Tally {
    long bytes = 0;
    int keys = 0;
    int min = 1 << 30, max = 0;
    void add(long n) {
        bytes += n;
        ++keys;
        min = std::min<int>(min, static_cast<int>(n));
        max = std::max<int>(max, static_cast<int>(n));
    }
    double mean() const { return keys > 0 ? static_cast<double>(bytes) / keys : 0.0; }
};

struct Counts {
    Tally letter, space, wrap, wrap_scroll;
};

// Types rows of words into one window: each row is filled with words of 4
// letters (no two rows alike) up to where a word of 5 ends just before the
// wrap column, and that word's sixth letter wraps it. Every key is counted
// by what it sent.
Counts type_rows(FakeChat& chat, const Window& win, int rows) {
    ChatWindow& w = win.caller ? Chat.caller : Chat.sysop;
    Counts c;
    auto key = [&](std::uint8_t ch) {
        const bool wraps = w.column >= win.wrap_col;
        const bool bottom = w.row >= win.bottom;
        const std::size_t word = w.wrap_word.size();
        const std::size_t before = chat.link.tx.size();
        window_type(w, ch);
        const long sent = static_cast<long>(chat.link.tx.size() - before);
        if (wraps && word == 5)
            (bottom ? c.wrap_scroll : c.wrap).add(sent);
        else if (!wraps && ch == ' ')
            c.space.add(sent);
        else if (!wraps)
            c.letter.add(sent);
    };
    // The first key places the cursor in the window and sets its colour.
    window_type(w, 's');
    key(' ');
    for (int r = 0; r < rows; ++r) {
        // Up to the column where the word of 5 starts: words of 4 and blanks.
        const int start = win.wrap_col - 5;
        int k = 0;
        while (w.column < start) {
            const bool blank = w.column == start - 1 || ++k % 5 == 0;
            key(blank ? ' ' : static_cast<std::uint8_t>('a' + (k * 7 + r * 3) % 26));
        }
        for (const char ch : std::string("wraps")) key(static_cast<std::uint8_t>(ch));
        key('x');  // the wrap
        key(' ');
    }
    return c;
}

std::string range(const Tally& t) {
    if (t.keys == 0) return "-";
    if (t.min == t.max) return fmt("%.0f", t.mean());
    return fmt("%.1f", t.mean()) + " (" + std::to_string(t.min) + "-" + std::to_string(t.max) + ")";
}

}  // namespace

int main() {
    std::vector<Row> rows;
    int met = 0, targets = 0;
    auto goal = [&](const std::string& measure, const Tally& t, double limit, const char* target) {
        const bool ok = t.keys > 0 && t.max <= limit;
        rows.push_back({measure, range(t), target, ok ? "ok" : "FAIL"});
        ++targets;
        met += ok ? 1 : 0;
    };
    auto info = [&](const std::string& measure, const Tally& t) { rows.push_back({measure, range(t), "-", "-"}); };

    for (const bool picture : {false, true}) {
        const char* where = picture ? ", over the picture" : "";
        for (const Window& win : {kCaller, kSysop}) {
            FakeChat chat(picture);
            if (picture && !chat.picture_found()) {
                rows.push_back({std::string("(") + win.name + where + ")", "sample/VC-CHAT.ANS missing", "-", "FAIL"});
                ++targets;
                continue;
            }
            const Counts c = type_rows(chat, win, 10);
            const std::string side = win.name;
            if (!picture) {
                goal("bytes per letter, " + side + " window", c.letter, 2, "<= 2");
                goal("bytes per space, " + side + " window", c.space, 2, "<= 2");
                goal("bytes per wrap of a word of 5, " + side + " window", c.wrap, 20, "<= 20");
            } else {
                info("bytes per letter, " + side + " window" + where, c.letter);
                info("bytes per wrap of a word of 5, " + side + " window" + where, c.wrap);
            }
            info("bytes per wrap that scrolls, " + side + " window" + where, c.wrap_scroll);
        }
    }

    std::printf("bytes on the line per typed key, counted on the fake link; the value is the mean (least-most)\n");
    std::printf("of the keys of each kind in 10 rows typed into one window (the first key, which moves into\n");
    std::printf("the window and sets its colour, is not counted)\n\n");
    print_table(rows);
    std::printf("\nbench_chat_bytes: %d of %d targets met\n", met, targets);
    return 0;
}
