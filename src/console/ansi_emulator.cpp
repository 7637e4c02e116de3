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

AnsiEmulator& emu() { return Console.ansi; }

void to_ground() {
    emu().ansi_mode = AnsiMode::Ground;
    emu().ansi_params.clear();
}

void cursor_unsure() { emu().cursor_sure = false; }

// Reads the numeric parameters of ansi_params from the front, one at a time,
// without moving the bytes: a parameter is the decimal value of the digits
// before the next ";" (0 when there are none), and the ";" goes with it.
// Values above 32767 saturate.
struct ParamReader {
    const Text& params;
    std::size_t pos = 0;

    bool done() const { return pos >= params.size(); }
    std::int16_t next() {
        int value = 0;
        for (; pos < params.size() && params[pos] != ';'; ++pos) {
            const std::uint8_t c = params[pos];
            if (c >= '0' && c <= '9') value = std::min(value * 10 + (c - '0'), 32767);
        }
        if (pos < params.size()) ++pos;
        return static_cast<std::int16_t>(value);
    }
    // A count of the cursor moves: missing or 0 means 1.
    int count() {
        const int n = next();
        return n == 0 ? 1 : n;
    }
};

void apply_rendition(int p) {
    std::uint8_t a = Console.attr;
    if (p == 0) {
        a = 0x07;
    } else if (p == 1) {
        a |= 0x08;
    } else if (p == 5) {
        a |= 0x80;
    } else if (p == 7) {
        const std::uint8_t fg = a & 0x07;
        const std::uint8_t bg = (a >> 4) & 0x07;
        a = static_cast<std::uint8_t>((a & 0x80) | (fg << 4) | bg);
    } else if (p >= 30 && p <= 37) {
        a = static_cast<std::uint8_t>((a & 0xF8) | kAnsiToPc[p - 30]);
    } else if (p >= 40 && p <= 47) {
        a = static_cast<std::uint8_t>((a & 0x8F) | (kAnsiToPc[p - 40] << 4));
    }
    console_set_attr(a);
}

void select_graphic_rendition() {
    ParamReader params{emu().ansi_params};
    if (params.done()) {
        apply_rendition(0);
        return;
    }
    while (!params.done()) apply_rendition(params.next());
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

// Sequence: a byte of a control sequence after ESC [.
void sequence_byte(std::uint8_t b) {
    if (kParam[b]) {
        if (emu().ansi_params.size() < Text::kMax) emu().ansi_params.push_back(b);
        return;
    }
    if (b == '?') {
        // A private mode of the terminal's, which the PC does not have.
        cursor_unsure();
        return;
    }

    // Cursor moves aim at a target in full-screen bounds, clamped below;
    // the console then ignores a target outside its window.
    ParamReader params{emu().ansi_params};
    bool move = false, absolute = false;
    int col = 0, row = 0;
    switch (b) {
    case 'A':
        col = console_where_col();
        row = console_where_row() - params.count();
        move = true;
        break;
    case 'B':
        col = console_where_col();
        row = console_where_row() + params.count();
        move = true;
        break;
    case 'C':
        col = console_where_col() + params.count();
        row = console_where_row();
        move = true;
        break;
    case 'D':
        col = console_where_col() - params.count();
        row = console_where_row();
        move = true;
        break;
    case 'H':
    case 'f':
        row = params.next();
        col = params.next();
        move = true;
        absolute = true;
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
        select_graphic_rendition();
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
    to_ground();
    if (move) {
        col = std::clamp(col, 1, kScreenCols);
        row = std::clamp(row, 1, kScreenRows);
        // The PC ignores a target outside its window; a terminal goes there.
        const bool inside = col <= Console.win_right - Console.win_left + 1 &&
                            row <= Console.win_bottom - Console.win_top + 1 && row <= kSureRows;
        if (!inside)
            cursor_unsure();
        else if (absolute)
            emu().cursor_sure = Console.win_left == 1 && Console.win_top == 1;
        console_goto(col, row);
    }
}

}  // namespace

std::int16_t ansi_next_param() {
    ParamReader reader{emu().ansi_params};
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

namespace {

// Feeds bytes[i..n) through the state machine, with the runs that need no
// decision taken whole, and ESC [ taken at once when both are here.
[[gnu::noinline]] void write_from(const std::uint8_t* bytes, std::size_t n, std::size_t i) {
    while (i < n) {
        const std::uint8_t b = bytes[i];
        switch (emu().ansi_mode) {
        case AnsiMode::Ground:
            // Runs of drawable bytes go straight into the cells as long as
            // they stay left of the window's right edge; the byte that lands
            // on the edge (and wraps or scrolls) takes the console's path.
            if (kPlain[b] && Console.cur_col < Console.win_right) {
                int room = Console.win_right - Console.cur_col;
                std::uint8_t* cell = &Console.cells[((Console.cur_row - 1) * kScreenCols + Console.cur_col - 1) * 2];
                const std::uint8_t attr = Console.attr;
                const std::size_t start = i;
                while (i < n && room > 0 && kPlain[bytes[i]]) {
                    cell[0] = bytes[i];
                    cell[1] = attr;
                    cell += 2;
                    ++i;
                    --room;
                }
                Console.cur_col += static_cast<int>(i - start);
                Console.dirty = true;
            } else if (b == kEsc && i + 1 < n && bytes[i + 1] == '[') {
                emu().ansi_mode = AnsiMode::Sequence;
                emu().ansi_params.clear();
                i += 2;
            } else {
                local_ansi_char(bytes[i++]);
            }
            break;
        case AnsiMode::Sequence:
            // Parameter bytes go in as one run; appending cuts at 255 bytes,
            // which drops what a full ansi_params cannot hold.
            if (kParam[b]) {
                const std::size_t start = i;
                while (i < n && kParam[bytes[i]]) ++i;
                emu().ansi_params.append(bytes + start, i - start);
            } else {
                ++i;
                sequence_byte(b);
            }
            break;
        default:
            local_ansi_char(bytes[i++]);
            break;
        }
    }
}

}  // namespace

void local_ansi_write(const Text& text) {
    const std::uint8_t* bytes = text.data();
    const std::size_t n = text.size();
    if (n == 0) return;
    // A typed key: one drawable byte left of the right edge.
    if (n == 1 && kPlain[bytes[0]] && emu().ansi_mode == AnsiMode::Ground && Console.cur_col < Console.win_right) {
        std::uint8_t* cell = &Console.cells[((Console.cur_row - 1) * kScreenCols + Console.cur_col - 1) * 2];
        cell[0] = bytes[0];
        cell[1] = Console.attr;
        ++Console.cur_col;
        Console.dirty = true;
        return;
    }
    std::size_t i = 0;
    // Most writes of the chat are a few drawable bytes in ground that stay
    // left of the window's right edge: they go into the cells here, without
    // the general loop and its setup.
    // A backspace and a carriage return only move the cursor along the row
    // (a key's "BS SP BS" rub-out, a line's start), so they stay here too:
    // nothing written can then reach the right edge.
    if (emu().ansi_mode == AnsiMode::Ground && static_cast<int>(n) <= Console.win_right - Console.cur_col) {
        std::uint8_t* row = &Console.cells[(Console.cur_row - 1) * kScreenCols * 2];
        const std::uint8_t attr = Console.attr;
        int col = Console.cur_col;
        for (; i < n; ++i) {
            const std::uint8_t b = bytes[i];
            if (kPlain[b]) {
                row[(col - 1) * 2] = b;
                row[(col - 1) * 2 + 1] = attr;
                ++col;
            } else if (b == 8) {
                if (col > Console.win_left) --col;
            } else if (b == 13) {
                col = Console.win_left;
            } else {
                break;
            }
        }
        Console.cur_col = col;
        Console.dirty = true;
        if (i == n) return;
    }
    write_from(bytes, n, i);
}
