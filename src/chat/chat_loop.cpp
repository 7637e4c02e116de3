// The chat loop: animate the title bar while nobody types, hand every key to
// the window of the side that typed it.
#include "chat/chat_state.h"
#include "chat/quips.h"
#include "console/direct_video.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/event_log.h"
#include "door/fossil.h"
#include "door/helpers.h"
#include "door/input.h"
#include "door/multitasker.h"
#include "door/output.h"
#include "door/supervision.h"
#include "platform/dos_files.h"
#include "platform/platform.h"

namespace {

constexpr int kFieldWidth = 22;  // the title bar's message field, columns 29 to 50
constexpr int kFlashSteps = 10;
constexpr std::int32_t kMarqueeStepHundredths = 7;

// The machines the door was made for went round the idle loop about 1250
// times a second, which set the pace of the jokes (one in 150 000 passes,
// about every two minutes). A quiet chat here sleeps instead: until a key
// comes, the supervision's next second is due (the time limit, the idle
// count and the status bar's clock move in whole seconds; with nobody to
// draw for, the second at which a limit can act) or the pass on which the
// joke pick would hit has come, and counts the time it slept as the passes
// those machines would have made in it.
constexpr std::int64_t kPassesPerSecond = 1250;
constexpr std::int32_t kLongestIdleWaitMs = 30000;

// Pass thousandths carried from one wait to the next, so that the passes of
// many short waits add up to the time they took.
std::int64_t pass_carry = 0;

// Waits for a key from either side with nothing to animate; gives the passes
// the wait stands for.
std::int64_t idle_wait() {
    // What the last key made goes out before anything else is done.
    fossil_flush();
    supervise_when_due();
    std::int32_t wait_ms = quiet_supervision_due_in_ms();
    if (wait_ms > kLongestIdleWaitMs) wait_ms = kLongestIdleWaitMs;
    std::int64_t window = (static_cast<std::int64_t>(wait_ms) * kPassesPerSecond + pass_carry) / 1000;
    if (std::int64_t hit = passes_to_next_quip(window); hit > 0) {
        std::int64_t needed = hit * 1000 - pass_carry;
        wait_ms = static_cast<std::int32_t>((needed + kPassesPerSecond - 1) / kPassesPerSecond);
    }
    std::int64_t before = Plat.clock->monotonic_ms();
    release_idle_time(wait_ms);
    std::int64_t elapsed = Plat.clock->monotonic_ms() - before;
    if (elapsed < 0) elapsed = 0;
    pass_carry += elapsed * kPassesPerSecond;
    std::int64_t passes = pass_carry / 1000;
    pass_carry %= 1000;
    return passes;
}
// A pass of the loop takes the keys that come back to back, a few at a
// time: the supervision, the carrier and the local keyboard are looked at
// once in a pass (every turn of a wait begins a pass of its own).
constexpr int kKeysPerPass = 16;
std::uint32_t keys_pass = 0;
int keys_in_pass = 0;

void count_key_in_pass() {
    if (pass_number() != keys_pass) keys_in_pass = 0;
    if (++keys_in_pass > kKeysPerPass) {
        begin_pass();
        keys_in_pass = 1;
    }
    keys_pass = pass_number();
}

ChatWindow& side_window() { return Door.LastKeyLocal ? Chat.sysop : Chat.caller; }

std::uint8_t colour_up(std::uint8_t c) { return c >= 15 ? 1 : static_cast<std::uint8_t>(c + 1); }
std::uint8_t colour_down(std::uint8_t c) { return c <= 1 ? 15 : static_cast<std::uint8_t>(c - 1); }

// The wait after a marquee step: as door_wait, a key from either side ends
// it, but it sleeps until a key comes or its time is up instead of waking
// every millisecond, since a joke scrolls for many seconds of a quiet chat.
void marquee_wait(std::int32_t hundredths) {
    std::int32_t start = hundredths_since_midnight();
    for (;;) {
        if (Door.CarrierLost) return;
        std::int32_t elapsed = hundredths_since_midnight() - start;
        if (elapsed < 0 || elapsed >= hundredths) return;  // done, or past midnight
        if (key_waiting()) return;
        release_idle_time(static_cast<int>((hundredths - elapsed) * 10));
    }
}

// Until a key comes from either side; the key.
std::int32_t idle_pass() {
    for (std::int64_t passes = 1;;) {
        Chat.idle_passes += static_cast<std::uint64_t>(passes);
        pick_quips(passes);
        passes = 1;
        // An animation step draws in the title bar; the cursor and the
        // colour go back to where the last key left them, so that what is
        // written at the cursor (the backquote) lands there and not in the
        // title bar.
        bool animated = !Chat.flash_message.empty() || !Chat.title_marquee.empty();
        int col = 0, row = 0;
        std::uint8_t attr = 0;
        if (animated) {
            get_cursor(col, row);
            attr = Console.attr;
        }
        if (!Chat.flash_message.empty()) {
            Chat.flash_step = static_cast<std::uint8_t>(Chat.flash_step + 1);
            show_flash_step(Chat.flash_message, Chat.flash_step);
            if (Chat.flash_step >= kFlashSteps) {
                Chat.flash_step = 0;
                Chat.flash_message.clear();
                draw_title_bar();
            }
        }
        if (!Chat.title_marquee.empty() && Chat.flash_message.empty()) {
            Chat.marquee_pos = static_cast<std::uint8_t>(Chat.marquee_pos + 1);
            show_marquee_step(Chat.title_marquee, Chat.marquee_pos);
            if (static_cast<int>(Chat.marquee_pos) == static_cast<int>(Chat.title_marquee.size()) - kFieldWidth) {
                Chat.marquee_pos = 0;
                Chat.title_marquee.clear();
                draw_title_bar();
            }
        }
        if (animated) {
            door_write_colour_code(attr);
            door_goto(static_cast<std::int16_t>(row), static_cast<std::int16_t>(col));
        }
        if (std::int32_t key = door_key_if_waiting(); key != kNoKey) return key;
        // Nothing typed. An animation paces itself with its own waits, so
        // its step is only shown, with no time slice of its own to wake
        // from; with none running the loop sleeps until either side types.
        if (Chat.flash_message.empty() && Chat.title_marquee.empty()) {
            passes = idle_wait();
        } else {
            console_present();
            platform_before_wait();
        }
    }
}

void dispatch(std::int32_t key) {
    ChatWindow& w = side_window();
    switch (key) {
        case 8: window_backspace(w); return;
        case 13: window_enter(w); return;
        case 18: draw_chat_screen(); return;
        case 23: window_clear(w); return;
        case 27: chat_finish();
        case 96: door_write("``"); return;
        case 328: w.colour = colour_up(w.colour); draw_names(); return;
        case 336: w.colour = colour_down(w.colour); draw_names(); return;
        default: break;
    }
    if (key == 0 || (key >= 32 && key <= 255)) window_type(w, static_cast<std::uint8_t>(key));
    // Other control keys and other extended keys do nothing.
}

}  // namespace

void run_chat() {
    log_event("Chat Started!");
    // The chat sleeps while nobody types, and a key's handling is not to
    // be held up by checks that only move once a second.
    Door.SuperviseByClock = true;
    draw_chat_screen();
    // What the start kept of the directories goes: from here on other
    // nodes and programs change them.
    dos_keep_lookups(false);
    if (!Chat.page_mode) drop_line_end_typed_ahead();
    Chat.marquee_pos = 0;
    Chat.flash_step = 0;
    for (;;) {
        count_key_in_pass();
        dispatch(idle_pass());
    }
}

void show_flash_step(const Text& message, int step) {
    door_goto(13, 29);
    if (step == 1) door_write(Text(kFieldWidth, ' '));
    switch (step) {
        case 1: case 5: case 6: case 10: door_write("@X04"); break;
        case 2: case 4: case 7: case 9: door_write("@X0C"); break;
        default: door_write("@X0E"); break;
    }
    door_goto(13, 29);
    door_write(message);
    wait_plain(10);
    wait_retrace();
}

void show_marquee_step(const Text& text, int position) {
    door_goto(13, 29);
    door_write_colour_code(Chat.marquee_colour);
    for (int i = 0; i < kFieldWidth; ++i) {
        // Past the text's end (a replaced, shorter marquee) the field shows blanks.
        std::size_t at = static_cast<std::size_t>(position - 1 + i);
        std::uint8_t ch = (position >= 1 && at < text.size()) ? text[at] : ' ';
        door_write(Text(&ch, 1));
    }
    door_write_colour_code(side_window().colour);
    marquee_wait(kMarqueeStepHundredths);
}
