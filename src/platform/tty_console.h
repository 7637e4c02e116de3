// The sysop's terminal as the PC's screen and keyboard, through curses.
//
// The 80 x 25 cells are drawn at the top left of the terminal in the PC's 16
// colours with blink, code page 437 shown as Unicode. Only cells that changed
// since the last present are drawn again. A terminal smaller than 80 x 25
// gets a one-line notice instead of a clipped screen. The keyboard reads the
// terminal's bytes itself and turns them into PC key words; they queue in the
// BIOS-like type-ahead buffer together with stuffed keys.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <termios.h>

#include "platform/key_buffer.h"
#include "platform/key_decoder.h"
#include "platform/platform.h"

struct screen;  // the curses screen

// A terminal's answer to a cursor position request.
struct CursorReport {
    bool ok = false;
    int row = 0, col = 0;  // from 1
};

// Finds the first answer ESC [ row ; col R in `bytes`; what is around it
// is appended to `others` and `bytes` is emptied. Without an answer both
// stay as they are.
CursorReport find_cursor_report(std::string& bytes, std::string& others);

class TtyConsole : public ScreenOutput, public TypeAheadKeyboard {
public:
    ~TtyConsole() override;

    void present(const std::uint8_t* cells, int cursor_col, int cursor_row) override;
    void beep() override;
    // Ends curses and gives the terminal its modes back. Where the terminal
    // had switched to a screen of its own, the final screen is printed on
    // its normal screen; elsewhere it stays as drawn and the cursor goes to
    // the row after the last one used.
    void close(const std::uint8_t* cells) override;
    // Curses lets go of the terminal (its normal screen and modes back) for
    // another program, and takes it again afterwards with a full redraw.
    int hand_over() override;
    void take_back() override;

    bool key_ready() override;
    void flush() override;
    // -1 while the type-ahead buffer is full: the waiting bytes would wake
    // every wait at once.
    int wait_fd() const override;

    // On a Linux virtual console the Scroll Lock light is the keyboard's
    // Scroll Lock and tones come from the PC speaker. Elsewhere Scroll Lock
    // reads off and each tone rings the terminal's bell once.
    bool scroll_lock() override;
    void tone_on(int hz) override;
    void tone_off() override;

    // A line shown below the 25 rows, on a terminal that has room for it
    // (UTF-8 text); empty for none.
    void set_notice(const std::string& text);
    // A key's sequence has begun and waits for more bytes or for the pause
    // that ends it; key_ready() should be asked again after that long.
    bool key_sequence_pending() const { return key_decoder_pending(decoder_); }
    static constexpr int kSequencePauseMs = 50;
    // The terminal has hung up.
    bool gone() const { return dead_; }

private:
    friend TtyConsole* open_tty_console(const char* path);
    TtyConsole() = default;

    enum class Colours { None, Eight, Sixteen };

    void setup_colours();
    short eight_colour_pair(int fg, int bg) const;
    void check_resize();
    void draw();
    // Cells first to last (from 0) of a row of the screen (from 0).
    void draw_span(int screen_row, int first, int last);
    void draw_notice();
    bool one_row_short() const;
    // The terminal's row (from 0) for a row of the screen (from 0); -1 when
    // the terminal has no room for it.
    int terminal_row(int screen_row) const;
    void read_terminal();
    void push_keys();

    int fd_ = -1;
    std::FILE* out_ = nullptr;
    std::FILE* in_ = nullptr;
    screen* screen_ = nullptr;
    termios found_{};
    Colours colours_ = Colours::None;
    bool pair_zero_grey_ = false;  // grey on black uses the terminal's pair 0
    bool closed_ = false;
    bool handed_over_ = false;  // another program has the terminal
    bool dead_ = false;        // the terminal has gone away
    bool full_redraw_ = true;  // the terminal's contents are unknown
    bool too_small_ = false;
    bool virtual_console_ = false;
    bool own_screen_ = false;  // the description switches screens for curses
    CursorReport start_;       // where the cursor was before the door
    int marker_row_ = 1;       // where it was put before the switch

    std::array<std::uint8_t, 4000> wanted_{};
    std::array<std::uint8_t, 4000> shown_{};
    int cursor_col_ = 1, cursor_row_ = 1;
    std::string notice_;
    bool notice_drawn_ = false;

    KeyDecoder decoder_;
    std::vector<PcKey> decoded_;
    long long last_byte_ms_ = 0;
};

// Opens the console on the sysop's terminal device (normally /dev/tty);
// nullptr when it is no terminal or curses cannot run on it.
TtyConsole* open_tty_console(const char* path);
// Why a terminal console cannot be had on this system (the curses library
// is missing or incomplete); empty while nothing says so.
const std::string& tty_console_unavailable();

// For a process dying of a signal: leaves the curses screen and gives the
// terminal its modes back. Async-signal-safe; does nothing once the console
// has closed.
void tty_console_emergency_restore();
