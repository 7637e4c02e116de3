// The chat application's records: the two windows and the title bar's state.
#pragma once

#include <array>
#include <cstdint>

#include "base/text.h"

// One side's window. Rows and columns are screen positions from 1.
struct ChatWindow {
    std::uint8_t row = 0, column = 0;
    std::uint8_t colour = 0;  // 1 to 15
    Text command_word;        // the word typed so far, upper-cased
    Text wrap_word;           // the same word as typed
    // For screen rows 1 to 23 (index row - 1): the column just after the
    // text of a row the window has left; where backspace goes across rows.
    std::array<std::uint8_t, 23> line_end{};
};

struct ChatState {
    bool page_mode = false;
    std::uint16_t chat_video_segment = 0;
    ChatWindow sysop;
    ChatWindow caller;
    Text title_marquee;
    std::uint8_t marquee_pos = 0;
    std::uint8_t marquee_colour = 0;
    Text flash_message;  // at most 20 characters
    std::uint8_t flash_step = 0;
    std::uint32_t random_state = 0;
    // Idle passes of the chat loop since it started: the pace of the jokes.
    std::uint64_t idle_passes = 0;
};

extern ChatState Chat;

// The chat's generator on a state of the caller's: looks ahead without
// drawing.
inline std::uint32_t chat_random_from(std::uint32_t& state, std::uint32_t range) {
    state = state * 134775813u + 1u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state) * range) >> 32);
}
// The chat's own random numbers, below `range`: drawn on every idle pass,
// so the generator is read in place.
inline std::uint32_t chat_random(std::uint32_t range) { return chat_random_from(Chat.random_state, range); }
void chat_randomize();

[[noreturn]] void chat_main(int argc, const char* const* argv);
void chat_startup(int argc, const char* const* argv);
[[noreturn]] void run_chat();
[[noreturn]] void chat_finish();

void draw_chat_screen();
void draw_title_bar();
void draw_names();
void show_flash_step(const Text& message, int step);
void show_marquee_step(const Text& text, int position);

bool is_word_break(std::uint8_t ch);
void window_type(ChatWindow& w, std::uint8_t ch);
void window_enter(ChatWindow& w);
void window_backspace(ChatWindow& w);
void window_clear(ChatWindow& w);
void window_scroll(ChatWindow& w, bool part_of_wrap = false);
// The colour code "@X0" and the colour's hexadecimal digit.
Text colour_code(std::uint8_t colour);
