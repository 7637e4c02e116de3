// The local ANSI emulator: a resumable machine that draws the caller's byte
// stream into the local console, byte by byte, and keeps track of whether
// the caller's terminal certainly has its cursor where ours is.
#include "console/ansi_emulator.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/kit_hooks.h"
#include "console/local_console.h"

namespace {

constexpr std::uint8_t kEsc = 27;

// ANSI colour number (0 black, 1 red, ... 7 white) to PC colour number.
constexpr std::uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Rows a caller's terminal certainly has: a VT100 has 24, and the PC's
// window is rows 1 to 24 while the session runs.
constexpr int kSureRows = 24;

// Bytes that the ground state may draw straight into the cells; the others
// take the byte-by-byte path.
constexpr std::array<bool, 256> make_plain_table() {
    std::array<bool, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = ansi_plain_byte(static_cast<std::uint8_t>(b));
    return t;
}
constexpr std::array<bool, 256> kPlain = make_plain_table();

constexpr std::array<bool, 256> make_param_table() {
    std::array<bool, 256> t{};
    for (int b = '0'; b <= '9'; ++b) t[b] = true;
    t[';'] = true;
    return t;
}
constexpr std::array<bool, 256> kParam = make_param_table();

// What a rendition parameter does to the attribute: the bits it keeps, then
// the bits it sets. Reverse (7) exchanges the colours and has no entry;
// parameters without a meaning keep everything.
struct Rendition {
    std::uint8_t keep, set;
};
constexpr int kRenditions = 48;
constexpr std::array<Rendition, kRenditions> make_rendition_table() {
    std::array<Rendition, kRenditions> t{};
    for (Rendition& r : t) r = {0xFF, 0x00};
    t[0] = {0x00, 0x07};  // light grey on black, no intensity, no blink
    t[1] = {0xFF, 0x08};  // intensity
    t[5] = {0xFF, 0x80};  // blink
    for (int c = 0; c < 8; ++c) {
        t[30 + c] = {0xF8, kAnsiToPc[c]};
        t[40 + c] = {0x8F, static_cast<std::uint8_t>(kAnsiToPc[c] << 4)};
    }
    return t;
}
constexpr std::array<Rendition, kRenditions> kRendition = make_rendition_table();

AnsiEmulator& emu() { return Console.ansi; }

void to_ground() {
    emu().ansi_mode = AnsiMode::Ground;
    emu().ansi_params.clear();
}

void cursor_unsure() { emu().cursor_sure = false; }

// One more digit of a parameter; values above 32767 saturate.
int with_digit(int value, unsigned digit) { return std::min(value * 10 + static_cast<int>(digit), 32767); }

// Reads the numeric parameters of ansi_params from the front, one at a
// time, without moving the bytes: a parameter is the decimal value of the
// digits before the next ";" (0 when there are none), and the ";" goes with
// it.
struct ParamReader {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t pos = 0;

    std::int16_t next() {
        int value = 0;
        while (pos < size) {
            const std::uint8_t c = bytes[pos++];
            if (c == ';') break;
            if (c >= '0' && c <= '9') value = with_digit(value, c - '0');
        }
        return static_cast<std::int16_t>(value);
    }
};

std::uint8_t rendition(std::uint8_t a, int p) {
    if (p == 7) {
        const std::uint8_t fg = a & 0x07;
        const std::uint8_t bg = (a >> 4) & 0x07;
        return static_cast<std::uint8_t>((a & 0x80) | (fg << 4) | bg);
    }
    if (p >= kRenditions) return a;
    return static_cast<std::uint8_t>((a & kRendition[p].keep) | kRendition[p].set);
}

// What the finals make of a control sequence's parameters, all taken in
// the one pass that finds where the parameters end, before the final is
// known: the first two (0 where missing: a cursor move's count, a
// position's row and column), and the attribute that select graphic
// rendition would make of the current one.
struct Params {
    int first, second;
    std::uint8_t attr;
};

// Reads parameter bytes from p into `out` (the rendition's attribute made
// of `attr`) and returns the first byte that is not one (or end). For the rendition, no parameter bytes at all mean
// the one parameter 0, and a ";" at the end adds no parameter: "" and ";"
// are both the one parameter 0, ";5" is 0 and 5, "5;" is 5.
[[gnu::always_inline]] inline const std::uint8_t* read_params(const std::uint8_t* p, const std::uint8_t* end,
                                                              Params& out, std::uint8_t attr = Console.attr) {
    const std::uint8_t* const start = p;
    int count = 0;
    out.first = out.second = 0;
    std::uint8_t a = attr;
    for (;;) {
        // One parameter's digits; the first cannot saturate it.
        int value = 0;
        unsigned digit;
        if (p < end && (digit = *p - static_cast<unsigned>('0')) <= 9) {
            value = static_cast<int>(digit);
            for (++p; p < end && (digit = *p - static_cast<unsigned>('0')) <= 9; ++p) value = with_digit(value, digit);
        }
        const bool more = p < end && *p == ';';
        if (!more && p != start && p[-1] == ';') break;
        if (count == 0) out.first = value;
        if (count == 1) out.second = value;
        ++count;
        a = rendition(a, value);
        if (!more) break;
        ++p;
    }
    out.attr = a;
    return p;
}

// Ground: the control bytes the emulator gives a meaning of its own; all
// other bytes are drawn (or moved for) by the console.
void ground_byte(std::uint8_t b) {
    switch (b) {
    case 7:  // the local screen stays silent
        break;
    case 9:  // eight blanks here, the next tab stop there
        cursor_unsure();
        for (int i = 0; i < 8; ++i) console_write_char(' ');
        break;
    case 11:
        // Clears both sides; the nested write comes back here in ground.
        cursor_unsure();
        if (Hooks.clear_both_screens != nullptr) Hooks.clear_both_screens();
        break;
    case 12:
        cursor_unsure();
        console_set_attr(Console.attr & 0x8F);
        console_goto(1, 1);
        break;
    case 8:
    case 13:
        console_write_char(b);
        break;
    case 10:
        // The bottom row scrolls here; a terminal of more rows moves down.
        // Away from the first column a host or a terminal in new-line mode
        // may make it CR LF.
        if (Console.cur_row >= Console.win_bottom || Console.cur_row >= kSureRows || Console.cur_col != Console.win_left)
            cursor_unsure();
        console_write_char(b);
        break;
    default:
        // At the right edge the PC moves on to the next row at once, a
        // terminal waits at the edge for the next character.
        if (!kPlain[b] || Console.cur_col >= Console.win_right) cursor_unsure();
        console_write_char(b);
        break;
    }
}

// Cursor moves aim at a target in full-screen bounds, clamped here. The
// PC ignores a target outside its window (the console's place-cursor does
// that), while a terminal goes there.
struct Target {
    int col, row;
    bool inside;
};
Target cursor_target(int col, int row) {
    col = std::clamp(col, 1, kScreenCols);
    row = std::clamp(row, 1, kScreenRows);
    const bool inside = col <= Console.win_right - Console.win_left + 1 &&
                        row <= Console.win_bottom - Console.win_top + 1 && row <= kSureRows;
    return {col, row, inside};
}

// An absolute move into the window puts a terminal where the PC puts its
// cursor as long as the window starts at the screen's corner.
void move_cursor(Target t, bool absolute) {
    if (!t.inside) {
        cursor_unsure();
        console_goto(t.col, t.row);
        return;
    }
    if (absolute) emu().cursor_sure = Console.win_left == 1 && Console.win_top == 1;
    Console.cur_col = Console.win_left + t.col - 1;
    Console.cur_row = Console.win_top + t.row - 1;
    Console.dirty = true;
}

// A count of the cursor moves: missing or 0 means 1.
int count_of(const Params& params) { return params.first == 0 ? 1 : params.first; }

// The final byte b of a control sequence, with its parameters; then back to
// ground.
[[gnu::always_inline]] inline void finish_sequence(std::uint8_t b, const Params& params) {
    to_ground();
    switch (b) {
    case 'A':
        move_cursor(cursor_target(console_where_col(), console_where_row() - count_of(params)), false);
        break;
    case 'B':
        move_cursor(cursor_target(console_where_col(), console_where_row() + count_of(params)), false);
        break;
    case 'C':
        move_cursor(cursor_target(console_where_col() + count_of(params), console_where_row()), false);
        break;
    case 'D':
        move_cursor(cursor_target(console_where_col() - count_of(params), console_where_row()), false);
        break;
    case 'H':
    case 'f':
        move_cursor(cursor_target(params.second, params.first), true);
        break;
    case 'J':
        // The PC homes the cursor, a terminal leaves it.
        cursor_unsure();
        console_clear_window();
        break;
    case 'K':
        console_clear_eol();
        break;
    case 'm':
        Console.attr = params.attr;
        break;
    case 's':
        emu().ansi_saved_col = static_cast<std::uint8_t>(console_where_col());
        emu().ansi_saved_row = static_cast<std::uint8_t>(console_where_row());
        break;
    case 'u':
        cursor_unsure();
        console_goto(emu().ansi_saved_col, emu().ansi_saved_row);
        break;
    default:  // unknown final: the sequence is abandoned, the byte dropped
        cursor_unsure();
        break;
    }
}

// Sequence: a byte of a control sequence after ESC [.
[[gnu::noinline]] void sequence_byte(std::uint8_t b) {
    Text& text = emu().ansi_params;
    if (kParam[b]) {
        if (text.size() < Text::kMax) text.push_back(b);
        return;
    }
    if (b == '?') {
        // A private mode of the terminal's, which the PC does not have.
        cursor_unsure();
        return;
    }
    Params params;
    read_params(text.data(), text.data() + text.size(), params);
    finish_sequence(b, params);
}

// Sequence, from p on, in a sequence that an earlier write (or a "?") left
// open: the parameter bytes go on as one run, appending cuts at 255 bytes,
// which drops what a full ansi_params cannot hold; then the byte after
// them.
[[gnu::noinline]] const std::uint8_t* open_sequence(const std::uint8_t* p, const std::uint8_t* end) {
    const std::uint8_t* const digits = p;
    while (p < end && kParam[*p]) ++p;
    emu().ansi_params.append(digits, static_cast<std::size_t>(p - digits));
    if (p < end) sequence_byte(*p++);
    return p;
}

// Eight bytes at a time: whether any is below 32, and whether any is DEL
// (a byte that is zero after the exclusive or).
constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
constexpr bool any_below(std::uint64_t v, std::uint8_t n) { return ((v - kOnes * n) & ~v & kHighs) != 0; }
constexpr bool any_equal(std::uint64_t v, std::uint8_t b) { return any_below(v ^ (kOnes * b), 1); }

// Ground, from p on: the bytes that need no decision go straight into the
// cells. Those are the drawable bytes left of the window's right edge (the
// byte that lands on the edge wraps or scrolls, and takes the console's
// path), the backspaces and carriage returns that only move the cursor
// along its row (a key's "BS SP BS" rub-out, a line's start), and a line
// feed from a row's first column above the window's bottom row and the rows
// a terminal certainly has (a move to the next row's start), which moves
// both cursors alike. Returns where the run stopped.
[[gnu::always_inline]] inline const std::uint8_t* ground_run(const std::uint8_t* p, const std::uint8_t* end) {
    LocalConsole& c = Console;
    const int right = c.win_right;
    int col = c.cur_col;
    int row = c.cur_row;
    std::uint8_t* cell = c.cells.data() + (row * kScreenCols + col) * 2 - (kScreenCols + 1) * 2;
    const std::uint8_t attr = c.attr;
    const std::uint8_t* const start = p;
    while (p < end) {
        const std::uint8_t b = *p;
        if (kPlain[b]) {
            if (col >= right) break;
            // A long run (a scroll's row) goes eight bytes at a time while
            // all eight are plain and fit; most writes are a byte or a few,
            // which a test per byte serves best.
            if (end - p >= 8 && right - col >= 8) {
                std::uint64_t v;
                std::memcpy(&v, p, sizeof v);
                if (!any_below(v, 32) && !any_equal(v, 127)) {
                    ansi_put_cells(cell, p, 8, attr);
                    cell += 16;
                    col += 8;
                    p += 8;
                    continue;
                }
            }
            cell[0] = b;
            cell[1] = attr;
            cell += 2;
            ++col;
        } else if (b == 8) {
            if (col > c.win_left) {
                --col;
                cell -= 2;
            }
        } else if (b == 13) {
            cell -= (col - c.win_left) * 2;
            col = c.win_left;
        } else if (b == 10 && col == c.win_left && row < c.win_bottom && row < kSureRows) {
            ++row;
            cell += kScreenCols * 2;
        } else {
            break;
        }
        ++p;
    }
    if (p != start) {
        c.cur_col = col;
        c.cur_row = row;
        c.dirty = true;
    }
    return p;
}

// A control sequence that begins in this write, from the byte after ESC [:
// its parameters are read where they stand, in the same pass that finds
// their end. One that the write leaves open keeps its parameter bytes in
// ansi_params (a Text holds at most 255 bytes, so they fit whole), and so
// does one with a "?" among them; the byte-by-byte path takes them on.
[[gnu::noinline]] void keep_open(const std::uint8_t* digits, const std::uint8_t* p) {
    emu().ansi_mode = AnsiMode::Sequence;
    emu().ansi_params.assign(digits, static_cast<std::size_t>(p - digits));
}

const std::uint8_t* fresh_sequence(const std::uint8_t* p, const std::uint8_t* end) {
    Params params;
    const std::uint8_t* const digits = p;
    p = read_params(p, end, params);
    if (p < end && *p != '?') {
        finish_sequence(*p, params);
        return p + 1;
    }
    keep_open(digits, p);
    return p;
}

// Feeds bytes [p, end) through the state machine, runs of them at a time
// where the state allows.
[[gnu::noinline]] void feed(const std::uint8_t* p, const std::uint8_t* end) {
    while (p < end) {
        switch (emu().ansi_mode) {
        case AnsiMode::Ground:
            if (*p != kEsc) {
                p = ground_run(p, end);
                if (p < end && *p != kEsc) ground_byte(*p++);
            } else if (end - p >= 2 && p[1] == '[') {
                p = fresh_sequence(p + 2, end);
            } else {
                emu().ansi_mode = AnsiMode::Escape;
                ++p;
            }
            break;
        case AnsiMode::Sequence:
            p = open_sequence(p, end);
            break;
        default:
            local_ansi_char(*p++);
            break;
        }
    }
}

// Draws bytes [p, end) in ground. What a chat writes most (typed keys and
// their rub-outs, a position inside the window, a colour, a clear to the
// end of a line that ends the write) is drawn here without a call; the
// first byte or sequence of anything else goes, with all that follows it,
// to the machine, which reads that sequence again from its start.
void draw(const std::uint8_t* p, const std::uint8_t* end) {
    while (p < end) {
        if (emu().ansi_mode != AnsiMode::Ground) return feed(p, end);
        if (*p != kEsc) {
            const std::uint8_t* const run_end = ground_run(p, end);
            if (run_end == p) return feed(p, end);
            p = run_end;
            continue;
        }
        if (end - p < 3 || p[1] != '[') return feed(p, end);
        Params params;
        const std::uint8_t* const final = read_params(p + 2, end, params);
        if (final == end) return feed(p, end);
        switch (*final) {
        case 'H':
        case 'f': {
            const Target t = cursor_target(params.second, params.first);
            if (!t.inside) return feed(p, end);
            move_cursor(t, true);
            break;
        }
        case 'm':
            Console.attr = params.attr;
            break;
        case 'K':
            if (final + 1 != end) return feed(p, end);
            return console_clear_eol();
        default:
            return feed(p, end);
        }
        p = final + 1;
    }
}

}  // namespace

std::int16_t ansi_next_param() {
    ParamReader reader{emu().ansi_params.data(), emu().ansi_params.size()};
    const std::int16_t value = reader.next();
    emu().ansi_params.erase(0, reader.pos);
    return value;
}

void local_ansi_char(std::uint8_t b) {
    switch (emu().ansi_mode) {
    case AnsiMode::Ground:
        if (b == kEsc)
            emu().ansi_mode = AnsiMode::Escape;
        else
            ground_byte(b);
        break;
    case AnsiMode::Escape:
        if (b == '[') {
            emu().ansi_mode = AnsiMode::Sequence;
            emu().ansi_params.clear();
        } else {
            // Not a control sequence: ESC and b dropped here, while a
            // terminal may act on them (save, restore, index).
            cursor_unsure();
            emu().ansi_mode = AnsiMode::Ground;
        }
        break;
    case AnsiMode::Sequence:
        sequence_byte(b);
        break;
    default:
        cursor_unsure();
        to_ground();
        break;
    }
}

void local_ansi_write_text(const Text& text) { draw(text.data(), text.data() + text.size()); }

bool ansi_plain_codeless(const std::uint8_t* p, std::size_t n) {
    // Sixteen bytes at a time where the processor has 16-byte lanes, else
    // eight; the last block of either ends with the bytes' end (it may go
    // over bytes looked at already).
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i control_top = _mm_set1_epi8(31), del = _mm_set1_epi8(127), at = _mm_set1_epi8('@');
        for (std::size_t i = 0;; i += 16) {
            if (i + 16 > n) i = n - 16;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, control_top), v);
            const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, at));
            if (_mm_movemask_epi8(_mm_or_si128(control, other)) != 0) return false;
            if (i + 16 == n) return true;
        }
    }
#endif
    if (n >= 8) {
        for (std::size_t i = 0;; i += 8) {
            if (i + 8 > n) i = n - 8;
            std::uint64_t v;
            std::memcpy(&v, p + i, sizeof v);
            if (any_below(v, 32) || any_equal(v, 127) || any_equal(v, '@')) return false;
            if (i + 8 == n) return true;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!kPlain[p[i]] || p[i] == '@') return false;
    return true;
}

int ansi_rendition_of(std::uint8_t attr, const std::uint8_t* p, std::size_t n) {
    const std::uint8_t* const end = p + n;
    if (n < 3 || p[0] != kEsc || p[1] != '[') return -1;
    Params params;
    const std::uint8_t* const final = read_params(p + 2, end, params, attr);
    return final + 1 == end && *final == 'm' ? params.attr : -1;
}
