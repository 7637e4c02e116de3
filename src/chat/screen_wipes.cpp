// The eight closing wipes, each drawn on both screens through the door's output.
#include "chat/screen_wipes.h"

#include <cassert>
#include <cstdint>

#include "base/text.h"
#include "chat/chat_state.h"
#include "console/direct_video.h"
#include "door/output.h"

namespace {

constexpr int kWipedRows = 23;  // row 24 goes with the final clear, except in wipes 7 and 8
constexpr int kHalfRows = 12;
constexpr int kCols = 80;

void blanks_at(int row, int col, int count) {
    door_goto(static_cast<std::int16_t>(row), static_cast<std::int16_t>(col));
    door_write(Text(static_cast<std::size_t>(count), ' '));
}

// A yellow banner that climbs from row 23 to the top, wiping as it goes.
void rising_banner() {
    Text banner = "@X0E\xFE VExoChat";
    banner += Text(66, ' ');
    for (int row = kWipedRows; row >= 1; --row) {
        door_goto(static_cast<std::int16_t>(row), 1);
        door_write(banner);
        wait_retrace();
        blanks_at(row, 1, kCols);
        wait_retrace();
    }
}

void interlaced_rows() {
    for (int row = 1; row <= kWipedRows; row += 2) {
        blanks_at(row, 1, kCols);
        wait_retrace();
    }
    for (int row = kWipedRows - 1; row >= 2; row -= 2) {
        blanks_at(row, 1, kCols);
        wait_retrace();
    }
}

// A blank in rows `from` to `to` of one column, top down.
void column_blanks(int col, int from, int to) {
    for (int row = from; row <= to; ++row) blanks_at(row, col, 1);
}

void columns_from_left() {
    for (int col = 1; col <= kCols; ++col) column_blanks(col, 1, kWipedRows);
}

void columns_from_right() {
    for (int col = kCols; col >= 1; --col) column_blanks(col, 1, kWipedRows);
}

// The left half empties downwards while the right half empties upwards.
void halves_crossing() {
    for (int i = 1; i <= kWipedRows; ++i) {
        blanks_at(i, 1, kCols / 2);
        blanks_at(kWipedRows + 1 - i, kCols / 2 + 1, kCols / 2);
        wait_retrace();
    }
}

void columns_in_two_halves() {
    for (int col = 1; col <= kCols; ++col) {
        column_blanks(col, 1, 11);
        column_blanks(col, 11, kWipedRows);
        wait_retrace();
    }
}

// 79 blanks a row: a write into column 80 of row 24 would scroll the screen.
void closing() {
    for (int i = 1; i <= kHalfRows; ++i) {
        blanks_at(i, 1, kCols - 1);
        blanks_at(2 * kHalfRows + 1 - i, 1, kCols - 1);
        wait_retrace();
    }
}

void opening() {
    for (int i = 1; i <= kHalfRows; ++i) {
        blanks_at(kHalfRows + 1 - i, 1, kCols - 1);
        blanks_at(kHalfRows + i, 1, kCols - 1);
        wait_retrace();
    }
}

int g_chosen_wipe = 0;  // 0: chance

}  // namespace

void screen_wipe(int n) {
    assert(n >= 1 && n <= kWipeCount);
    switch (n) {
        case 1: rising_banner(); break;
        case 2: interlaced_rows(); break;
        case 3: columns_from_left(); break;
        case 4: columns_from_right(); break;
        case 5: halves_crossing(); break;
        case 6: columns_in_two_halves(); break;
        case 7: closing(); break;
        default: opening(); break;
    }
    // The animations leave row 24 or column 80 (a write into column 80 of
    // row 24 would scroll the screen): the last frame is the same blank
    // screen for every wipe.
    door_clear();
}

void random_screen_wipe() {
    int n = g_chosen_wipe != 0 ? g_chosen_wipe : static_cast<int>(chat_random(kWipeCount)) + 1;
    screen_wipe(n);
}

void choose_screen_wipe(int n) { g_chosen_wipe = n >= 1 && n <= kWipeCount ? n : 0; }
