// The local ANSI emulator: a resumable machine that draws the caller's byte
// stream into the local console, byte by byte.
#include "console/ansi_emulator.h"

#include <algorithm>
#include <array>

#include "base/kit_hooks.h"
#include "console/local_console.h"

namespace {

constexpr std::uint8_t kEsc = 27;

// ANSI colour number (0 black, 1 red, ... 7 white) to PC colour number.
constexpr std::uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bytes that the ground state hands to the console unchanged: everything but
// ESC and the control bytes the emulator treats itself (7, 9, 11, 12) or the
// console moves the cursor for (8, 10, 13).
constexpr std::array<bool, 256> make_plain_table() {
    std::array<bool, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = !((b >= 7 && b <= 13) || b == kEsc);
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
    emu().ansi_mode = 0;
    emu().ansi_params.clear();
}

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

// Mode 0: the control bytes the emulator gives a meaning of its own; all
// other bytes are drawn (or moved for) by the console.
void ground_byte(std::uint8_t b) {
    switch (b) {
    case 7:  // the local screen stays silent
        break;
    case 9:
        for (int i = 0; i < 8; ++i) console_write_char(' ');
        break;
    case 11:
        // Clears both sides; the nested write comes back here in mode 0.
        if (Hooks.clear_both_screens != nullptr) Hooks.clear_both_screens();
        break;
    case 12:
        console_set_attr(Console.attr & 0x8F);
        console_goto(1, 1);
        break;
    default:
        console_write_char(b);
        break;
    }
}

// Mode 2: a byte of a control sequence after ESC [.
void sequence_byte(std::uint8_t b) {
    if (kParam[b]) {
        if (emu().ansi_params.size() < Text::kMax) emu().ansi_params.push_back(b);
        return;
    }
    if (b == '?') return;

    // Cursor moves aim at a target in full-screen bounds, clamped below;
    // the console then ignores a target outside its window.
    ParamReader params{emu().ansi_params};
    bool move = false;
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
        break;
    case 'J':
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
        console_goto(emu().ansi_saved_col, emu().ansi_saved_row);
        break;
    default:  // unknown final: the sequence is abandoned, the byte dropped
        break;
    }
    to_ground();
    if (move) console_goto(std::clamp(col, 1, kScreenCols), std::clamp(row, 1, kScreenRows));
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
    case 0:
        if (b == kEsc)
            emu().ansi_mode = 1;
        else
            ground_byte(b);
        break;
    case 1:
        if (b == '[') {
            emu().ansi_mode = 2;
            emu().ansi_params.clear();
        } else {
            emu().ansi_mode = 0;  // not a control sequence: ESC and b dropped
        }
        break;
    case 2:
        sequence_byte(b);
        break;
    default:
        to_ground();
        break;
    }
}

void local_ansi_write(const Text& text) {
    const std::uint8_t* bytes = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Ground-state runs of drawable bytes go straight into the cells as
        // long as they stay left of the window's right edge; the byte that
        // lands on the edge (and wraps or scrolls) takes the console's path.
        if (emu().ansi_mode == 0 && kPlain[bytes[i]] && Console.cur_col < Console.win_right) {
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
            continue;
        }
        // Parameter bytes of a control sequence go in as one run; appending
        // cuts at 255 bytes, which drops what a full ansi_params cannot hold.
        if (emu().ansi_mode == 2 && kParam[bytes[i]]) {
            const std::size_t start = i;
            while (i < n && kParam[bytes[i]]) ++i;
            emu().ansi_params.append(bytes + start, i - start);
            continue;
        }
        local_ansi_char(bytes[i++]);
    }
}
