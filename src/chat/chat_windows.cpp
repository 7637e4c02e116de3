// The two chat windows: typing, word wrap, Enter, backspace, clearing and
// scrolling, all drawn through the door's output so both screens agree.
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// A row's cells that change in a scroll are bits of one 64-bit word.
static_assert(kSysop.width < 64 && kCaller.width < 64);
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

// For the `width` (< 64) cells from `from` moving onto those from `onto`:
// bit i of `differing` set where cell i changes, bit i of `recoloured` where
// cell i has another colour than cell 0, and bit `width` of it. Eight cells
// at a time where the processor has 16-byte lanes (every x86-64 has).
void changes_of_row(const std::uint8_t* from, const std::uint8_t* onto, int width, std::uint64_t& differing,
                    std::uint64_t& recoloured) {
    int i = 0;
    const std::uint8_t attr = from[1];
#if defined(__SSE2__)
    // A cell is a 16-bit lane, its character the lower byte. It looks the
    // same when neither its character nor its background changes and
    // either its foreground does not or it is a blank.
    auto lanes = [](std::uint16_t v) { return _mm_set1_epi16(static_cast<short>(v)); };
    const __m128i char_and_background = lanes(kCharAndBackground);
    const __m128i foreground = lanes(cell_value_of(0, 0x0F));
    const __m128i character = lanes(kCharOnly);
    const __m128i blank = lanes(kBlankChar);
    const __m128i colour = lanes(cell_value_of(0, 0xFF));
    const __m128i first_colour = lanes(cell_value_of(0, attr));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= width; i += 8) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * 2));
        const __m128i x = _mm_xor_si128(f, _mm_loadu_si128(reinterpret_cast<const __m128i*>(onto + i * 2)));
        const __m128i looks_same =
            _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(x, char_and_background), zero),
                          _mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(x, foreground), zero),
                                       _mm_cmpeq_epi16(_mm_and_si128(f, character), blank)));
        const __m128i same_colour = _mm_cmpeq_epi16(_mm_and_si128(f, colour), first_colour);
        // One byte a lane: the eight looks, then the eight colours.
        const auto kept = static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(looks_same, same_colour)));
        differing |= (~kept & 0xFF) << i;
        recoloured |= ((~kept >> 8) & 0xFF) << i;
    }
#endif
    for (; i < width; ++i) {
        differing |= static_cast<std::uint64_t>(changes(cell_value(from + i * 2), cell_value(onto + i * 2))) << i;
        recoloured |= static_cast<std::uint64_t>(from[i * 2 + 1] != attr) << i;
    }
    recoloured |= 1ull << width;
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
        // Cell i of the window's width in the row moving up and in the row it
        // moves onto: bit i of `differing` says whether it changes, bit i of
        // `recoloured` whether its colour is another than the row's first
        // (with a bit past the last cell).
        const std::uint8_t* from = cell_at(g.first_col, r);
        const std::uint8_t* onto = cell_at(g.first_col, r - 1);
        const int width = g.width;
        std::uint64_t differing = 0, recoloured = 0;
        changes_of_row(from, onto, width, differing, recoloured);
        // Runs of one colour from a cell that differs: on through the cells
        // of its colour that differ, and through a short gap of its colour
        // that a differing cell ends (which may be of another colour, where
        // the run then stops); placed, coloured, written as typed.
        for (int i = 0; i < width && (differing >> i) != 0;) {
            i += std::countr_zero(differing >> i);
            const int start = i;
            const std::uint8_t attr = from[i * 2 + 1];
            // The end of the cells of attr from start on.
            int same = i + 1;
            if (attr == from[1])
                same += std::countr_zero(recoloured >> same);
            else
                while (same < width && from[same * 2 + 1] == attr) ++same;
            int end = start;
            for (;;) {
                end += std::countr_one(differing >> end);
                if (end >= same) {
                    end = same;
                    break;
                }
                // A gap from end: it stops at the next cell that differs or
                // at the colour's end, whichever comes first.
                const std::uint64_t later = differing >> end;
                const int next = later == 0 ? width : end + std::countr_zero(later);
                const int stop = next < same ? next : same;
                if (stop >= width || next > same || stop - end > kShortGap) break;
                end = stop;
                if (end == same) break;
            }
            std::uint8_t run[kScreenCols];
            const int n = end - start;
            for (int k = 0; k < n; ++k) run[k] = from[(start + k) * 2];
            out.go(r - 1, g.first_col + start);
            out.colour(attr);
            if (!out.plain(run, static_cast<std::size_t>(n))) write_as_typed(run, static_cast<std::size_t>(n));
            i = end;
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
