// The two chat windows: typing, word wrap, Enter, backspace, clearing and
// scrolling, all drawn through the door's output so both screens agree.
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <string_view>

#include "base/ascii_case.h"
#include "chat/chat_commands.h"
#include "chat/chat_state.h"
#include "console/direct_video.h"
#include "console/local_console.h"
#include "door/output.h"

namespace {

struct Geometry {
    int top, bottom;
    int first_col;
    int width;     // blanked by clear and scroll
    int wrap_col;  // wrap before a character at this column or beyond
    bool caller;
};

constexpr Geometry kSysop{4, 11, 2, 48, 50, false};
constexpr Geometry kCaller{15, 22, 32, 47, 76, true};
// A caller's word this long is broken at the row's end instead of moved.
constexpr std::size_t kCallerUnmovableWord = 45;
// The sysop's word buffers are emptied when they reach this length.
constexpr std::size_t kSysopWordLimit = 20;

const Geometry& geometry(const ChatWindow& w) {
    assert(&w == &Chat.sysop || &w == &Chat.caller);
    return &w == &Chat.caller ? kCaller : kSysop;
}

void go(const ChatWindow& w) { door_goto(w.row, w.column); }

// The window's row and column are bytes; the caller's column never drops
// below its first column.
void set_column(ChatWindow& w, int col) {
    const Geometry& g = geometry(w);
    if (g.caller && col < g.first_col) col = g.first_col;
    if (col < 1) col = 1;
    w.column = static_cast<std::uint8_t>(col);
}

std::uint8_t& line_end_of(ChatWindow& w, int row) {
    assert(row >= 1 && row <= 24);
    if (row > 23) row = 23;  // the chat never records past its last row
    if (row < 1) row = 1;
    return w.line_end[row - 1];
}

// Records, for the row under the local cursor, the column the cursor is at.
void record_line_end(ChatWindow& w) {
    int col = 1, row = 1;
    get_cursor(col, row);
    line_end_of(w, row) = static_cast<std::uint8_t>(col);
}

void write_blanks(int n) {
    if (n > 0) door_write(Text(static_cast<std::size_t>(n), ' '));
}

constexpr std::array<std::uint8_t, kScreenCols> kBlankRow = [] {
    std::array<std::uint8_t, kScreenCols> row{};
    row.fill(' ');
    return row;
}();

// A local cell (character, attribute) at (col, row) of the screen.
const std::uint8_t* cell_at(int col, int row) {
    return &Console.cells[static_cast<std::size_t>(((row - 1) * kScreenCols + (col - 1)) * 2)];
}

// A cell, character then attribute, as one value, and the parts of it.
std::uint16_t cell_value(const std::uint8_t* cell) {
    std::uint16_t v;
    std::memcpy(&v, cell, sizeof v);
    return v;
}
constexpr std::uint16_t cell_value_of(std::uint8_t ch, std::uint8_t attr) {
    return std::bit_cast<std::uint16_t>(std::array<std::uint8_t, 2>{ch, attr});
}
constexpr std::uint16_t kCharAndBackground = cell_value_of(0xFF, 0xF0);
constexpr std::uint16_t kCharOnly = cell_value_of(0xFF, 0);
constexpr std::uint16_t kBlankChar = cell_value_of(' ', 0);

// Whether cell f moving onto cell o changes how it looks: it does unless
// they are the same character in the same colour, or blanks on the same
// background.
bool changes(std::uint16_t f, std::uint16_t o) {
    const std::uint16_t x = f ^ o;
    return x != 0 && ((x & kCharAndBackground) != 0 || (f & kCharOnly) != kBlankChar);
}

// Four cells moving onto four others, where a cell's character is its
// lower byte: whether each has another character than the cell it moves
// onto (so it differs) and the colour attr, and then their characters. The
// test looks for a byte that is zero among the characters' exclusive or.
bool four_of_run(const std::uint8_t* from, const std::uint8_t* onto, std::uint8_t attr, std::uint8_t* chars) {
    if constexpr (std::endian::native != std::endian::little) return false;
    constexpr std::uint64_t kAttrs = 0xFF00FF00FF00FF00u, kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    std::uint64_t f, o;
    std::memcpy(&f, from, sizeof f);
    std::memcpy(&o, onto, sizeof o);
    const std::uint64_t x = (f ^ o) | kAttrs;
    if (((x - kOnes) & ~x & kHighs) != 0 || (f & kAttrs) != 0x0100010001000100u * attr) return false;
    chars[0] = from[0];
    chars[1] = from[2];
    chars[2] = from[4];
    chars[3] = from[6];
    return true;
}

// A blank shows only its background.
bool is_blank_on(const std::uint8_t* cell, std::uint8_t attr) {
    return cell[0] == ' ' && (cell[1] & 0xF0) == (attr & 0xF0);
}

// Whether the n cells from (col, row), blanked in attr, may be cleared to
// the end of the row instead: when the rest of the row after them is blank
// on the same background already, that looks the same on both screens and
// is shorter.
bool clear_to_end_for(int n, int col, int row, std::uint8_t attr) {
    constexpr int kClearToEnd = 3;  // ESC [ K
    bool rest_blank = n > kClearToEnd && col + n - 1 <= kScreenCols && Console.win_right == kScreenCols &&
                      (attr & 0x80) == 0;
    for (int c = col + n; rest_blank && c <= kScreenCols; ++c) rest_blank = is_blank_on(cell_at(c, row), attr);
    return rest_blank;
}

// Blanks the n cells from the cursor in the current colour.
void blank_cells(int n) {
    if (clear_to_end_for(n, Console.cur_col, Console.cur_row, Console.attr))
        door_write("\x1B[K");
    else
        write_blanks(n);
}

// Writes text that somebody typed exactly as typed. Every code needs an "@"
// and more bytes after it in one text, so each "@" goes out alone and the
// bytes between in runs: nothing typed ("@CLS@", "@X1F") is read as a code.
void write_as_typed(const std::uint8_t* p, std::size_t n) {
    if (std::memchr(p, '@', n) == nullptr) {
        if (n > 0) door_write(Text(p, n));
        return;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i <= n; ++i) {
        if (i < n && p[i] != '@') continue;
        if (i > start) door_write(Text(p + start, i - start));
        if (i < n) door_write(Text(p + i, 1));
        start = i + 1;
    }
}

void write_as_typed(const Text& t) { write_as_typed(t.data(), t.size()); }

void next_row(ChatWindow& w, bool part_of_wrap) {
    const Geometry& g = geometry(w);
    w.row = static_cast<std::uint8_t>(w.row + 1);
    if (w.row > g.bottom) window_scroll(w, part_of_wrap);
}

void word_wrap(ChatWindow& w) {
    const Geometry& g = geometry(w);
    std::size_t n = w.wrap_word.size();
    if (g.caller && n >= kCallerUnmovableWord) {
        next_row(w, true);
        set_column(w, g.first_col);
        return;
    }
    door_goto(w.row, static_cast<std::int16_t>(w.column - n));
    blank_cells(static_cast<int>(n));
    // Where blanks would have left the cursor.
    if (g.caller) line_end_of(w, w.row) = w.column;
    set_column(w, g.first_col);
    next_row(w, true);
    go(w);
    // A scroll on the way leaves the colour of the last cell it copied; the
    // moved word is the side's own text and keeps the side's colour.
    door_write_colour_code(w.colour);
    write_as_typed(w.wrap_word);
    set_column(w, w.column + static_cast<int>(n));
}

// Scrolls the window up by a row, the window's rows copied from the local
// screen to both screens one row up, each cell with its colour, gathered
// into as few texts as the caller's known cursor and colour allow; `out`
// may hold a move before them.
void scroll_rows(ChatWindow& w, bool part_of_wrap, ComposedWrite& out) {
    const Geometry& g = geometry(w);
    for (int r = g.top; r <= g.bottom; ++r) w.line_end[r - 1] = w.line_end[r];
    const int last_col = g.first_col + g.width - 1;
    // A cell that already looks like the one moving onto it (the same
    // character in the same colour, or a blank on the same background) is
    // passed over, as both screens show it already, unless it lies in a gap
    // of a few cells of the colour being written, which costs less to write
    // again than to move over.
    constexpr int kShortGap = 3;
    for (int r = g.top + 1; r <= g.bottom; ++r) {
        // Cell c of the row moving up and of the row it moves onto.
        const std::uint8_t* from = cell_at(1, r) - 2;
        const std::uint8_t* onto = cell_at(1, r - 1) - 2;
        auto differs = [&](int c) { return changes(cell_value(from + c * 2), cell_value(onto + c * 2)); };
        // Runs of one colour from a cell that differs: on through the cells
        // of its colour that differ, and through a short gap of its colour
        // that a differing cell ends; placed, coloured, written as typed.
        for (int c = g.first_col; c <= last_col;) {
            // Four cells the same in every byte are passed over at once.
            while (c + 3 <= last_col && std::memcmp(from + c * 2, onto + c * 2, 8) == 0) c += 4;
            if (!differs(c)) {
                ++c;
                continue;
            }
            const std::uint8_t attr = from[c * 2 + 1];
            std::uint8_t run[kScreenCols];
            std::size_t n = 0;
            const int start = c;
            while (c <= last_col) {
                if (c + 3 <= last_col && four_of_run(from + c * 2, onto + c * 2, attr, run + n)) {
                    n += 4;
                    c += 4;
                    continue;
                }
                if (differs(c)) {
                    if (from[c * 2 + 1] != attr) break;
                    run[n++] = from[c * 2];
                    ++c;
                    continue;
                }
                int end = c;
                while (end <= last_col && !differs(end) && from[end * 2 + 1] == attr) ++end;
                if (end > last_col || !differs(end) || end - c > kShortGap) break;
                for (; c < end; ++c) run[n++] = from[c * 2];
            }
            out.go(r - 1, start);
            out.colour(attr);
            if (!out.plain(run, n)) write_as_typed(run, n);
        }
    }
    // The bottom row is blanked in the colour of the last cell that moved,
    // as far as it holds anything.
    out.colour(cell_at(last_col, g.bottom)[1]);
    const std::uint8_t attr = out.attr();
    int end = last_col;
    while (end >= g.first_col && is_blank_on(cell_at(end, g.bottom), attr)) --end;
    if (end >= g.first_col) {
        out.go(g.bottom, g.first_col);
        const int n = end - g.first_col + 1;
        if (clear_to_end_for(n, out.col(), out.row(), out.attr()))
            out.clear_to_end();
        else if (!out.plain(kBlankRow.data(), static_cast<std::size_t>(n)))
            write_blanks(n);
    }
    out.go(g.bottom, g.first_col);
    out.flush();
    w.row = static_cast<std::uint8_t>(g.bottom);
    set_column(w, g.first_col);
    if (!part_of_wrap) {
        w.command_word.clear();
        w.wrap_word.clear();
    }
}

}  // namespace

Text colour_code(std::uint8_t colour) {
    static const char kHex[] = "0123456789ABCDEF";
    Text t = "@X";
    if (colour < 16) {
        t += '0';
        t += kHex[colour];
    } else {
        // A cell whose attribute has a background: both digits of it.
        t += kHex[colour >> 4];
        t += kHex[colour & 15];
    }
    return t;
}

namespace {

constexpr std::array<bool, 256> kWordBreaks = [] {
    std::array<bool, 256> t{};
    for (std::uint8_t b : std::string_view(" !\"'()*+,-.<=>?[]{}")) t[b] = true;
    return t;
}();

// The colour, a wrap, the place and the key, each written as it needs.
[[gnu::noinline]] void type_the_long_way(ChatWindow& w, const Geometry& g, std::uint8_t ch) {
    door_write_colour_code(w.colour);
    if (w.column >= g.wrap_col) word_wrap(w);
    go(w);
    door_write(Text(&ch, 1));
}

}  // namespace

bool is_word_break(std::uint8_t ch) { return kWordBreaks[ch]; }

void window_type(ChatWindow& w, std::uint8_t ch) {
    const Geometry& g = geometry(w);
    if (g.caller) set_column(w, w.column);
    if (ch < 32) return;
    bool brk = is_word_break(ch);
    if (brk) {
        // What the word's command or macro writes starts at the window's
        // place, the sysop's in the sysop's colour.
        if (g.caller) go(w); else door_write_colour_code(w.colour);
        run_word_command(w, w.command_word);
        w.command_word.clear();
        w.wrap_word.clear();
    }
    if (!g.caller) {
        if (w.command_word.size() >= kSysopWordLimit) w.command_word.clear();
        if (w.wrap_word.size() >= kSysopWordLimit) w.wrap_word.clear();
    }
    // The side's colour (a wrap blanks in it) and place, then the key: the
    // colour code and the move send nothing when they are in force already,
    // so a key typed after the same side's last one sends only itself, and
    // takes the short way there.
    if (w.column >= g.wrap_col || !door_write_typed_key(ch, w.colour, w.row, w.column)) type_the_long_way(w, g, ch);
    set_column(w, w.column + 1);
    if (!brk) {
        w.command_word.push_back(ascii_upper(ch));
        w.wrap_word.push_back(ch);
    }
}

void window_enter(ChatWindow& w) {
    const Geometry& g = geometry(w);
    run_word_command(w, w.command_word);
    w.command_word.clear();
    record_line_end(w);
    set_column(w, g.first_col);
    w.row = static_cast<std::uint8_t>(w.row + 1);
    if (w.row > g.bottom) {
        // The move below the window goes out with the scroll.
        ComposedWrite out;
        out.go(w.row, w.column);
        scroll_rows(w, false, out);
    } else {
        go(w);
    }
    w.command_word.clear();
}

void window_backspace(ChatWindow& w) {
    const Geometry& g = geometry(w);
    if (!w.command_word.empty()) w.command_word.erase(w.command_word.size() - 1);
    if (!w.wrap_word.empty()) w.wrap_word.erase(w.wrap_word.size() - 1);
    int col = w.column - 1;
    if (col < g.first_col) {
        if (w.row <= g.top) {
            col = g.first_col;
        } else {
            w.row = static_cast<std::uint8_t>(w.row - 1);
            col = line_end_of(w, w.row);
        }
    }
    set_column(w, col);
    go(w);
    door_write(" ");
    go(w);
}

void window_clear(ChatWindow& w) {
    const Geometry& g = geometry(w);
    for (int r = g.top; r <= g.bottom; ++r) {
        door_goto(static_cast<std::int16_t>(r), static_cast<std::int16_t>(g.first_col));
        write_blanks(g.width);
    }
    w.row = static_cast<std::uint8_t>(g.top);
    set_column(w, g.first_col);
    go(w);
    w.command_word.clear();
}

void window_scroll(ChatWindow& w, bool part_of_wrap) {
    ComposedWrite out;
    scroll_rows(w, part_of_wrap, out);
}
