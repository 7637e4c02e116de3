// The local ANSI emulator: draws the bytes sent to the caller on the local screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"
#include "console/local_console.h"

// The bytes that both the PC and a caller's terminal draw as one glyph. The
// control bytes (the PC draws most of them as glyphs, a terminal acts on
// them or ignores them), DEL and ESC are not among them.
constexpr bool ansi_plain_byte(std::uint8_t b) { return b >= 32 && b != 127; }

// Whether the n bytes from p are all plain bytes and none is an "@", with
// which every code begins.
bool ansi_plain_codeless(const std::uint8_t* p, std::size_t n);

// local_ansi_write's path for every text but a typed key.
void local_ansi_write_text(const Text& text);

// Stores n bytes into the cells from `cell` on, each with attr.
[[gnu::always_inline]] inline void ansi_put_cells(std::uint8_t* __restrict cell, const std::uint8_t* __restrict p, int n,
                                                  std::uint8_t attr) {
    for (int i = 0; i < n; ++i) {
        cell[i * 2] = p[i];
        cell[i * 2 + 1] = attr;
    }
}

// The cell under the cursor: cell (col, row), both from 1, is at
// ((row - 1) * 80 + col - 1) * 2.
inline std::uint8_t* ansi_cursor_cell() {
    return Console.cells.data() - (kScreenCols + 1) * 2 + static_cast<std::ptrdiff_t>(Console.cur_row) * (kScreenCols * 2) +
           static_cast<std::ptrdiff_t>(Console.cur_col) * 2;
}

// A drawable byte in ground, left of the window's right edge, goes into
// its cell here, where it is handed over: false, and nothing drawn, for any
// other.
[[gnu::always_inline]] inline bool local_ansi_put_plain(std::uint8_t b) {
    if (!ansi_plain_byte(b) || Console.ansi.ansi_mode != AnsiMode::Ground || Console.cur_col >= Console.win_right)
        return false;
    std::uint8_t* cell = ansi_cursor_cell();
    cell[0] = b;
    cell[1] = Console.attr;
    ++Console.cur_col;
    Console.dirty = true;
    return true;
}

// A run of n plain bytes in ground that ends left of the window's right
// edge, drawn at the cursor as the emulator draws it; the caller knows the
// run is such a one.
[[gnu::always_inline]] inline void local_ansi_put_plain_run(const std::uint8_t* p, int n) {
    ansi_put_cells(ansi_cursor_cell(), p, n, Console.attr);
    Console.cur_col += n;
    Console.dirty = true;
}

// Feeds the bytes of the text, first to last, to the emulator. Most texts
// of a chat are one typed key, which local_ansi_put_plain draws.
inline void local_ansi_write(const Text& text) {
    if (text.size() == 1 && local_ansi_put_plain(text.data()[0])) return;
    local_ansi_write_text(text);
}

void local_ansi_char(std::uint8_t b);
// The attribute that the bytes [p, p + n), when they are one select graphic
// rendition sequence, make of attr; -1 for any other bytes.
int ansi_rendition_of(std::uint8_t attr, const std::uint8_t* p, std::size_t n);
std::int16_t ansi_next_param();
