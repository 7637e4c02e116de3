// The internal chatter: the two windows, each side's keys into its own
// line, word wrap and scrolling; and the cheezy chatter.
#include "nodes/internal_chatter.h"

#include <array>
#include <cstdint>

#include "console/direct_video.h"
#include "door/door_state.h"
#include "door/input.h"
#include "door/output.h"

namespace {

// The cursor column counts from 0, so 79 means just past a full line and is what sets off
// word_wrap.
constexpr std::size_t kLineMax = 79;
constexpr int kShownLines = 10;
constexpr std::int32_t kBackspace = 8, kTab = 9, kEnter = 13, kCtrlQ = 17, kEscape = 27;
constexpr std::int32_t kShiftTab = 271;
constexpr std::int32_t kDarkGrey = 8, kWhite = 15, kLightGreen = 10, kLightCyan = 11;

// One side's ten rows and its place in them. Lines count from 1, so lines[0] stays unused. Between
// keys, line is 1 to 10 and column never exceeds the current line's length, which the insert and
// the erases in chatter_key rely on.
struct ChatterWindow {
    int first_row;  // the screen row of line 1
    std::int32_t colour;
    std::array<Text, 12> lines{};  // 1 to 11; line 11 takes the overflow before a scroll
    int line = 1;
    std::size_t column = 0;

    int row() const { return first_row + line - 1; }
    Text& current() { return lines[static_cast<std::size_t>(line)]; }
};

struct Chatter {
    ChatterWindow sysop{2, kLightGreen};
    ChatterWindow caller{13, kLightCyan};
    bool leave = false;
};

void go(int row, std::size_t column) { door_goto(static_cast<std::int16_t>(row), static_cast<std::int16_t>(column + 1)); }

// What a person typed goes out in the window's colour; a code in it shows
// its colour, but none acts on the door.
void write_typed(const ChatterWindow& w, const Text& text) {
    // The old value is put back so that codes in the kit's own text still act afterwards.
    const bool caller_text = Door.CallerText;
    Door.CallerText = true;
    door_write_color(0, w.colour, 0, text);
    Door.CallerText = caller_text;
}

// Rows 1 and 12 are full rows: each following part is placed, rather than
// moved to from the end of the row before, because a terminal keeps its
// cursor at column 80 after writing there where the PC's screen has gone
// on to the next row.
void draw_frame() {
    door_write_color(0, kDarkGrey, 0, Text("\xC4\xC4@X0F\\@SYSOPNAME:15@/@X08") + Text(60, 0xC4) + " ");
    door_goto(12, 1);
    door_write_color(0, kDarkGrey, 0, Text(60, 0xC4) + "@X0F\\@USERNAME:15R@/@X08\xC4\xC4 ");
    door_goto(23, 1);
    // One cell short of the full row, so the cursor never passes the end of row 23.
    door_write_color(0, kDarkGrey, 0, Text(79, 0xC4));
    door_write_color(0, kWhite, 0, "@POS:25@@X0F[ VIVIVOD INTERNAL CHATTER ]");
}

// Takes one key and applies it to one window: first the edit and its echo, then any change of
// line. It may leave line at 11 or column at 79; the caller must then run word_wrap and scroll.
void chatter_key(Chatter& c, ChatterWindow& w) {
    // Both windows share one screen cursor, and the other side may have moved it since; the echo
    // below starts wherever it stands.
    go(w.row(), w.column);
    const std::int32_t k = door_get_key();
    Text& s = w.current();
    if (k == kEnter || k == kEscape || k == kCtrlQ) {
        // nothing to the line
    } else if (k == kBackspace) {
        if (w.column > 0) {
            s.erase(w.column - 1, 1);
            --w.column;
            go(w.row(), w.column);
            // The tail moves one cell left and the added blank covers its old last character:
            // Backspace at column 2 of "abcd" leaves "acd" and writes "cd " from column 1.
            write_typed(w, s.substr(w.column) + " ");
        }
    } else if (k == kKeyDelete) {
        if (w.column < s.size()) {
            s.erase(w.column, 1);
            write_typed(w, s.substr(w.column) + " ");
        }
    } else if (k == kKeyLeft) {
        if (w.column > 0) --w.column;
    } else if (k == kKeyRight) {
        if (w.column < s.size()) ++w.column;
    } else if (k >= 4 && k <= 254) {
        // A full line takes no more, even with the cursor in its middle.
        if (s.size() < kLineMax) {
            const auto b = static_cast<std::uint8_t>(k);
            s.insert(w.column, Text(&b, 1));
            write_typed(w, s.substr(w.column));
            ++w.column;
        }
    }

    // Enter does not split the line: its text stays whole and the cursor goes to the start of the
    // next.
    if (k == kEnter || k == kKeyDown || k == kTab) {
        ++w.line;
        w.column = 0;
    } else if (k == kKeyUp || k == kShiftTab) {
        w.column = 0;
        if (w.line > 1) --w.line;
    }
    go(w.row(), w.column);
    if (k == kCtrlQ || (k == kEscape && Door.LastKeyLocal)) c.leave = true;
}

// A line typed to its end: its last word goes to the start of the next.
void word_wrap(ChatterWindow& w) {
    if (w.column != kLineMax) return;
    w.column = 0;
    Text& s = w.current();
    Text& next = w.lines[static_cast<std::size_t>(w.line + 1)];
    std::size_t blank = Text::npos;
    for (std::size_t i = s.size(); i-- > 0;) {
        if (s[i] == ' ') {
            blank = i;
            break;
        }
    }
    // With the last blank at index 74 of 79, the four characters after it move down, the line is
    // cut to 74 and the cursor lands on column 4. Without a blank the line stays whole and typing
    // goes on at column 0 below.
    if (blank != Text::npos) {
        Text word = s.substr(blank + 1);
        s.erase(blank);
        next.insert(0, word);
        // What the inserted word pushes past 79 characters is dropped from the end.
        next = next.substr(0, kLineMax);
        w.column = word.size();
        if (w.line < kShownLines) {
            go(w.row(), blank);
            door_write("@CLREOL@");
            go(w.row() + 1, 0);
            write_typed(w, next + "@CLREOL@");
            go(w.row() + 1, w.column);
        }
    }
    ++w.line;
}

void scroll(ChatterWindow& w) {
    if (w.line <= kShownLines) return;
    // Upward from 1, so each line is copied before it is overwritten.
    for (int k = 1; k <= kShownLines; ++k) {
        w.lines[static_cast<std::size_t>(k)] = w.lines[static_cast<std::size_t>(k + 1)];
        go(w.first_row + k - 1, 0);
        write_typed(w, w.lines[static_cast<std::size_t>(k)] + "\x1B[K");
    }
    w.lines[static_cast<std::size_t>(kShownLines + 1)].clear();
    w.line = kShownLines;
    go(w.row(), w.column);
}

}  // namespace

void internal_chatter() {
    if (Door.InChatter) {
        cheezy_chatter();
        return;
    }
    if (!saved_screen_room()) return;
    // Kept because a cheezy chatter opened inside this one sets WinSlice and leaves it set.
    const bool win_slice = Door.WinSlice;
    const std::uint8_t local_first = Door.LocalKeysFirst;
    Door.InChatter = true;
    Chatter c;
    save_screen();
    door_clear();
    draw_frame();
    door_goto(2, 1);
    while (!c.leave) {
        if (!local_key_pressed() && !remote_char_ready()) {
            // Waits up to a second, or until a key comes; the session's supervision goes on
            // meanwhile.
            door_wait(100);
            continue;
        }
        // The sysop goes first when both have keys waiting. LocalKeysFirst makes door_get_key read
        // the side just found ready, so the key lands in its own window.
        if (local_key_pressed()) {
            Door.LocalKeysFirst = 1;
            chatter_key(c, c.sysop);
        } else {
            Door.LocalKeysFirst = 2;
            chatter_key(c, c.caller);
        }
        Door.LocalKeysFirst = local_first;
        // Wrapping comes first because it can push line to 11, which scroll brings back to 10. The
        // window that got no key is left as it is.
        for (ChatterWindow* w : {&c.sysop, &c.caller}) {
            word_wrap(*w);
            scroll(*w);
        }
    }
    restore_screen();
    Door.InChatter = false;
    Door.WinSlice = win_slice;
}

void cheezy_chatter() {
    Door.WinSlice = true;
    if (Door.InCheezyChatter || !saved_screen_room()) return;
    Door.InCheezyChatter = true;
    save_screen();
    door_clear();
    door_write(Text("@X08\xC4\xC4@X0F\\CHEEZY CHATTER!/@X08") + Text(60, 0xC4) + " ");
    std::int32_t k = 0;
    do {
        k = door_get_key();
        // Moves that no host rewrites: a backspace or line feed byte may
        // reach the caller's terminal as something else.
        if (k == kBackspace) {
            door_write("\x1B[D \x1B[D");
        } else if (k == kEnter) {
            door_write("\r\n");
        } else if (k == kKeyUp) {
            door_write("\x1B[A");
        } else if (k == kKeyDown) {
            door_write("\x1B[B");
        } else if (k == kKeyLeft) {
            door_write("\x1B[D");
        } else if (k == kKeyRight) {
            door_write("\x1B[C");
        } else if (k >= 3 && k <= 255) {
            const auto b = static_cast<std::uint8_t>(k);
            const bool caller_text = Door.CallerText;
            Door.CallerText = true;
            door_write_color(0, Door.LastKeyLocal ? kLightGreen : kLightCyan, 0, Text(&b, 1));
            Door.CallerText = caller_text;
        }
    } while (k != kEscape);
    restore_screen();
    Door.InCheezyChatter = false;
}
