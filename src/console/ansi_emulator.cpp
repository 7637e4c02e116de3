// The local ANSI emulator: a resumable machine that draws the caller's byte
// stream into the local console, byte by byte, and keeps track of whether
// the caller's terminal certainly has its cursor where ours is.
#include "console/ansi_emulator.h"

#include <algorithm>
#include <array>

#include "base/kit_hooks.h"
#include "console/local_console.h"

namespace {

constexpr std::uint8_t kEsc = 27;

// ANSI colour number (0 black, 1 red, ... 7 white) to PC colour number.
constexpr std::uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Rows a caller's terminal certainly has: a VT100 has 24, and the PC's
// window is rows 1 to 24 while the session runs.
constexpr int kSureRows = 24;

// Bytes that the ground state may draw straight into the cells: the ones that
// both the PC and a caller's terminal draw as one glyph. The control bytes
// (the PC draws most of them as glyphs, a terminal acts on them or ignores
// them), DEL and ESC take the byte-by-byte path.
constexpr std::array<bool, 256> make_plain_table() {
    std::array<bool, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = b >= 32 && b != 127;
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

// Reads numeric parameters from the front of parameter bytes (digits and
// ";"), one at a time, without moving the bytes: a parameter is the decimal
// value of the digits before the next ";" (0 when there are none), and the
// ";" goes with it.
struct ParamReader {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t pos = 0;

    bool done() const { return pos >= size; }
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

// The parameters of a control sequence, read in the one pass that finds
// where they end: how many there are, and the values of the first ones (0
// where missing). So "" has none, "5" and "5;" one, ";" one (0), ";5" two.
constexpr int kKeptParams = 16;
struct Params {
    int count;
    std::array<int, kKeptParams> value;  // only the first `count` are set, and the first two always
};

// Reads parameter bytes from p into `out` and returns the first byte that
// is not one (or end).
[[gnu::always_inline]] inline const std::uint8_t* read_params(const std::uint8_t* p, const std::uint8_t* end,
                                                              Params& out) {
    const std::uint8_t* const start = p;
    int value = 0, count = 0;
    out.value[0] = out.value[1] = 0;
    for (; p < end; ++p) {
        const unsigned digit = *p - static_cast<unsigned>('0');
        if (digit <= 9) {
            value = with_digit(value, digit);
        } else if (*p == ';') {
            if (count < kKeptParams) out.value[count] = value;
            ++count;
            value = 0;
        } else {
            break;
        }
    }
    if (p != start && p[-1] != ';') {
        if (count < kKeptParams) out.value[count] = value;
        ++count;
    }
    out.count = count;
    return p;
}

std::uint8_t rendition(std::uint8_t a, int p) {
    if (p == 7) {
        const std::uint8_t fg = a & 0x07;
        const std::uint8_t bg = (a >> 4) & 0x07;
        return static_cast<std::uint8_t>((a & 0x80) | (fg << 4) | bg);
    }
    if (p >= kRenditions) return a;
    return static_cast<std::uint8_t>((a & kRendition[p].keep) | kRendition[p].set);
}

// No parameters at all mean the parameter 0. A list longer than the values
// kept is read again from its bytes.
void select_graphic_rendition(const Params& params, const std::uint8_t* bytes, std::size_t size) {
    std::uint8_t a = Console.attr;
    if (params.count == 0) {
        a = rendition(a, 0);
    } else if (params.count <= kKeptParams) {
        for (int i = 0; i < params.count; ++i) a = rendition(a, params.value[i]);
    } else {
        ParamReader reader{bytes, size};
        while (!reader.done()) a = rendition(a, reader.next());
    }
    console_set_attr(a);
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

// Cursor moves aim at a target in full-screen bounds, clamped here; the
// console's place-cursor then ignores a target outside its window, and one
// inside it is placed here at once.
void move_cursor(int col, int row, bool absolute) {
    col = std::clamp(col, 1, kScreenCols);
    row = std::clamp(row, 1, kScreenRows);
    // The PC ignores a target outside its window; a terminal goes there.
    const bool inside = col <= Console.win_right - Console.win_left + 1 &&
                        row <= Console.win_bottom - Console.win_top + 1 && row <= kSureRows;
    if (!inside) {
        cursor_unsure();
        console_goto(col, row);
        return;
    }
    if (absolute) emu().cursor_sure = Console.win_left == 1 && Console.win_top == 1;
    Console.cur_col = Console.win_left + col - 1;
    Console.cur_row = Console.win_top + row - 1;
    Console.dirty = true;
}

// A count of the cursor moves: missing or 0 means 1.
int count_of(const Params& params) { return params.value[0] == 0 ? 1 : params.value[0]; }

// The final byte b of a control sequence, with its parameters as read from
// its parameter bytes; then back to ground.
void finish_sequence(std::uint8_t b, const Params& params, const std::uint8_t* bytes, std::size_t size) {
    to_ground();
    switch (b) {
    case 'A':
        move_cursor(console_where_col(), console_where_row() - count_of(params), false);
        break;
    case 'B':
        move_cursor(console_where_col(), console_where_row() + count_of(params), false);
        break;
    case 'C':
        move_cursor(console_where_col() + count_of(params), console_where_row(), false);
        break;
    case 'D':
        move_cursor(console_where_col() - count_of(params), console_where_row(), false);
        break;
    case 'H':
    case 'f':
        move_cursor(params.value[1], params.value[0], true);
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
        select_graphic_rendition(params, bytes, size);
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
    finish_sequence(b, params, text.data(), text.size());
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

// Ground, from p on: the bytes that need no decision go straight into the
// cells. Those are the drawable bytes left of the window's right edge (the
// byte that lands on the edge wraps or scrolls, and takes the console's
// path), and the backspaces and carriage returns that only move the cursor
// along its row (a key's "BS SP BS" rub-out, a line's start). Returns where
// the run stopped.
const std::uint8_t* ground_run(const std::uint8_t* p, const std::uint8_t* end) {
    LocalConsole& c = Console;
    std::uint8_t* row = &c.cells[(c.cur_row - 1) * kScreenCols * 2];
    const std::uint8_t attr = c.attr;
    const int left = c.win_left, right = c.win_right;
    int col = c.cur_col;
    const std::uint8_t* const start = p;
    for (; p < end; ++p) {
        const std::uint8_t b = *p;
        if (kPlain[b]) {
            if (col >= right) break;
            row[(col - 1) * 2] = b;
            row[(col - 1) * 2 + 1] = attr;
            ++col;
        } else if (b == 8) {
            if (col > left) --col;
        } else if (b == 13) {
            col = left;
        } else {
            break;
        }
    }
    if (p != start) {
        c.cur_col = col;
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
        finish_sequence(*p, params, digits, static_cast<std::size_t>(p - digits));
        return p + 1;
    }
    keep_open(digits, p);
    return p;
}

// Feeds bytes [p, end) through the state machine, runs of them at a time
// where the state allows.
[[gnu::noinline]] void draw(const std::uint8_t* p, const std::uint8_t* end) {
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

void local_ansi_write(const Text& text) {
    const std::size_t n = text.size();
    const std::uint8_t* bytes = text.data();
    // A typed key: one drawable byte left of the right edge.
    if (n == 1 && kPlain[bytes[0]] && emu().ansi_mode == AnsiMode::Ground && Console.cur_col < Console.win_right) {
        std::uint8_t* cell = &Console.cells[(Console.cur_row * kScreenCols + Console.cur_col) * 2 - (kScreenCols + 1) * 2];
        cell[0] = bytes[0];
        cell[1] = Console.attr;
        ++Console.cur_col;
        Console.dirty = true;
        return;
    }
    draw(bytes, bytes + n);
}
