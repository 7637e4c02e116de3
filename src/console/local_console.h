// The local console: the PC's 80 x 25 colour text screen, its cursor, its
// current attribute and its text window, and the ANSI emulator that draws the
// caller's byte stream into it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "base/text.h"

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenBytes = kScreenCols * kScreenRows * 2;  // 4000

enum class AnsiMode : std::uint8_t {
    Ground,    // plain bytes and control bytes
    Escape,    // ESC seen
    Sequence,  // inside ESC [
};

struct AnsiEmulator {
    AnsiMode ansi_mode = AnsiMode::Ground;
    Text ansi_params;  // only "0" to "9" and ";"
    std::uint8_t ansi_saved_col = 0, ansi_saved_row = 0;
    // Whether a terminal fed the same bytes certainly has its cursor where
    // the local cursor is. Set by an absolute move into the window; cleared
    // by everything a VT100-type terminal may place differently from the
    // PC (a write at the right edge, a scroll, a clear, a restore, a control
    // byte drawn as a glyph, a sequence the emulator does not know).
    bool cursor_sure = false;
};

struct SavedScreen {
    std::array<std::uint8_t, 3840> cells{};
    std::uint8_t cursor_col = 0, cursor_row = 0;
};

// Room that is made on its first use (most doors never open a pop-up) and
// copied along with the record that holds it.
template <class T>
class OnDemand {
public:
    OnDemand() = default;
    OnDemand(const OnDemand& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    OnDemand& operator=(const OnDemand& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    OnDemand(OnDemand&&) noexcept = default;
    OnDemand& operator=(OnDemand&&) noexcept = default;
    ~OnDemand() = default;
    // Made once, then never moved: references to it stay good.
    T& get() {
        if (!p_) p_ = std::make_unique<T>();
        return *p_;
    }

private:
    std::unique_ptr<T> p_;
};

constexpr int kSavedScreens = 8;

struct LocalConsole {
    // Cell (col, row), both from 1, at ((row-1)*80 + col-1)*2: character, attribute.
    std::array<std::uint8_t, kScreenBytes> cells{};
    std::uint8_t attr = 0x07;
    // The window in whole-screen coordinates, from 1.
    int win_left = 1, win_top = 1, win_right = kScreenCols, win_bottom = kScreenRows;
    // The cursor in whole-screen coordinates, from 1.
    int cur_col = 1, cur_row = 1;
    bool dirty = true;  // cells or cursor changed since the last present

    AnsiEmulator ansi;

    // Saved screens (the stack that also redraws the caller's side) and the
    // local-only snapshot.
    OnDemand<std::array<SavedScreen, kSavedScreens>> stack;
    int stack_depth = 0;
    OnDemand<std::array<std::uint8_t, kScreenBytes>> snapshot;
    std::uint8_t snapshot_col = 1, snapshot_row = 1;

    Text program_dir;
    // An installed copy's data directory: what is not beside the program
    // is looked for there.
    Text data_dir;
};

extern LocalConsole Console;

// Console operations. Cursor coordinates are relative to the window.
void console_reset();                 // everything back to the start state
void console_set_window(int left, int top, int right, int bottom);
void console_goto(int col, int row);  // outside the window: ignored
int console_where_col();
int console_where_row();
void console_clear_window();
void console_clear_eol();
void console_write_char(std::uint8_t b);
void console_write(const Text& t);    // console_write_char for each byte
void console_set_attr(std::uint8_t attr);
// Shows the cells on the sysop's display when anything changed.
void console_present();
