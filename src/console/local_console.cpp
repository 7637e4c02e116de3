// The local console's text window: writing, scrolling, clearing and
// showing the cells on the sysop's display.
#include "console/local_console.h"

#include <cassert>
#include <cstring>

#include "platform/platform.h"

// Keeps the 80 x 25 text screen as character and attribute pairs in the global Console and sends
// output through a text window within it. Written bytes go through console_write_char, which
// changes cells and cursor, scrolls by way of line_feed and marks the screen dirty;
// console_present later hands the cells to the platform's screen. The cursor is stored in
// whole-screen coordinates, while console_goto and the console_where functions speak in window
// ones.
LocalConsole Console;

namespace {

constexpr std::uint8_t kBlank = ' ';

// Takes whole-screen coordinates from 1 and checks nothing, so callers must stay on the screen.
// (80, 25) gives (24 * 80 + 79) * 2 = 3998, the last character, with its attribute at 3999.
std::uint8_t* cell_at(int col, int row) { return &Console.cells[((row - 1) * kScreenCols + (col - 1)) * 2]; }

void blank_cells(int col, int row, int count) {
    std::uint8_t* p = cell_at(col, row);
    for (int i = 0; i < count; ++i) {
        p[i * 2] = kBlank;
        p[i * 2 + 1] = Console.attr;
    }
}

void scroll_window_up() {
    const int width = Console.win_right - Console.win_left + 1;
    // Rows move from the top down, so each is copied before it is overwritten; a window of one row
    // skips the loop and is only blanked.
    for (int row = Console.win_top; row < Console.win_bottom; ++row)
        std::memcpy(cell_at(Console.win_left, row), cell_at(Console.win_left, row + 1), width * 2);
    blank_cells(Console.win_left, Console.win_bottom, width);
}

// One row down; from the window's bottom row (or below it, where a cursor
// placed in whole-screen terms may sit) the window scrolls instead.
void line_feed() {
    if (Console.cur_row >= Console.win_bottom) {
        scroll_window_up();
        Console.cur_row = Console.win_bottom;
    } else {
        ++Console.cur_row;
    }
}

}  // namespace

void console_reset() {
    // This also empties the saved screens, the snapshot and both directories, so video_init has to
    // run after it.
    Console = LocalConsole{};
    // The screen starts cleared: blanks in light grey on black.
    for (int i = 0; i < kScreenCols * kScreenRows; ++i) {
        Console.cells[i * 2] = kBlank;
        Console.cells[i * 2 + 1] = 0x07;
    }
}

void console_set_window(int left, int top, int right, int bottom) {
    // A window must be a non-empty rectangle of the screen; callers pass
    // constants, so anything else is a programming fault.
    if (left < 1 || top < 1 || right > kScreenCols || bottom > kScreenRows || left > right || top > bottom) {
        assert(!"console_set_window: window outside the screen");
        return;
    }
    // The cursor is not moved and may now stand outside the window.
    Console.win_left = left;
    Console.win_top = top;
    Console.win_right = right;
    Console.win_bottom = bottom;
}

void console_goto(int col, int row) {
    if (col < 1 || row < 1 || col > Console.win_right - Console.win_left + 1 ||
        row > Console.win_bottom - Console.win_top + 1)
        return;
    Console.cur_col = Console.win_left + col - 1;
    Console.cur_row = Console.win_top + row - 1;
    Console.dirty = true;
}

int console_where_col() { return Console.cur_col - Console.win_left + 1; }
int console_where_row() { return Console.cur_row - Console.win_top + 1; }

void console_clear_window() {
    const int width = Console.win_right - Console.win_left + 1;
    for (int row = Console.win_top; row <= Console.win_bottom; ++row) blank_cells(Console.win_left, row, width);
    Console.cur_col = Console.win_left;
    Console.cur_row = Console.win_top;
    Console.dirty = true;
}

void console_clear_eol() {
    if (Console.cur_col <= Console.win_right)
        blank_cells(Console.cur_col, Console.cur_row, Console.win_right - Console.cur_col + 1);
    Console.dirty = true;
}

void console_write_char(std::uint8_t b) {
    switch (b) {
    case 13:
        Console.cur_col = Console.win_left;
        break;
    case 10:
        line_feed();
        break;
    case 8:
        if (Console.cur_col > Console.win_left) --Console.cur_col;
        break;
    case 7:
        if (Plat.screen != nullptr) Plat.screen->beep();
        return;
    default: {
        std::uint8_t* p = cell_at(Console.cur_col, Console.cur_row);
        p[0] = b;
        p[1] = Console.attr;
        // The wrap comes with the write itself, not with the next character: in the full window a
        // byte at (80, 25) scrolls at once.
        if (Console.cur_col >= Console.win_right) {
            Console.cur_col = Console.win_left;
            line_feed();
        } else {
            ++Console.cur_col;
        }
        break;
    }
    }
    Console.dirty = true;
}

void console_write(const Text& t) {
    for (std::size_t i = 0; i < t.size(); ++i) console_write_char(t[i]);
}

void console_set_attr(std::uint8_t attr) { Console.attr = attr; }

void console_present() {
    // Without a screen the flag stays set, so the cells are shown once there is one.
    if (Plat.screen == nullptr || !Console.dirty) return;
    Plat.screen->present(Console.cells.data(), Console.cur_col, Console.cur_row);
    Console.dirty = false;
}
