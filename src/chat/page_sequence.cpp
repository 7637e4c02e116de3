// Page mode: the page screen, the caller's reason, and the page itself with
// its outcomes. Everything is written through the door's output, so both
// screens show it; only the beep is the sysop's alone.
#include "chat/page_sequence.h"

#include <cassert>
#include <cstdint>

#include "chat/chat_state.h"
#include "console/direct_video.h"
#include "console/local_console.h"
#include "door/event_log.h"
#include "door/input.h"
#include "door/output.h"
#include "platform/platform.h"
#include "sysop/sysop_keys.h"
#include "sysop/sysop_page.h"

namespace {

constexpr std::int32_t kBackspace = 8, kEnter = 13, kEscape = 27;

constexpr int kPromptRow = 14, kPromptCol = 26;
constexpr int kReasonRow = 16, kReasonFirstCol = 15, kReasonLastCol = 66;
// Enter before this column: fewer than two column steps, too short.
constexpr int kReasonEnoughCol = 18;
constexpr int kShortRow = 21, kShortCol = 30;
constexpr int kEnterRow = 16, kEnterCol = 15;
constexpr int kPageRow = 20, kPageCol = 30, kTimeOutCol = 28;

constexpr int kPagingFrames = 36, kPagingCycles = 10, kEnterFrames = 31, kIntroFrames = 16;
constexpr int kFrameWait = 10;  // hundredths
constexpr int kBeepHz = 1000, kBeepMs = 100;
constexpr int kEnterFrameMs = 50;

const char kPrompt[] = "Type Here yar reason man ;-)";
const char* const kPromptColours[] = {"@X08", "@X07", "@X0E", "@X07", "@X08",
                                      "@X08", "@X07", "@X0E", "@X07", "@X08"};

const char kPagingText[] = "Paging the skizzo";  // 17 characters in an 18-wide field
constexpr int kPagingTextLen = 17, kPagingField = 18;
const char kIntroText[] = "Here We Go Dewde";

const char* const kEnterTexts[kEnterFrames] = {
    "@X0B!",
    "@X0AR@X0B!",
    "@X0AER@X0B!",
    "@X0ATER@X0B!",
    "@X0ANTER@X0B!",
    "@X0AENTER@X0B!",
    "@X0AENTER @X0B!",
    "@X0AENTE R @X0B!",
    "@X0AENT E R @X0B!",
    "@X0AEN T E R @X0B!",
    "@X0AE N T E R @X0B!",
    "@X0AE N T E R  @X0B!",
    "@X0AE N T E  R  @X0B!",
    "@X0AE N T  E  R  @X0B!",
    "@X0AE N  T  E  R  @X0B!",
    "@X0AE  N  T  E  R  @X0B!",
    "@X0AE  N  T  E  R @X0B!@X08\xFA",
    "@X0AE  N  T  E  R@X0B!@X08\xFA",
    "@X0AE  N  T  E  @X0B!@X08\xFA",
    "@X0AE  N  T  E @X0B!@X08\xFA",
    "@X0AE  N  T  E@X0B!@X08\xFA",
    "@X0AE  N  T  @X0B!@X08\xFA",
    "@X0AE  N  T @X0B!@X08\xFA",
    "@X0AE  N  T@X0B!@X08\xFA",
    "@X0AE  N  @X0B!@X08\xFA",
    "@X0AE  N @X0B!@X08\xFA",
    "@X0AE  N@X0B!@X08\xFA",
    "@X0AE  @X0B!@X08\xFA",
    "@X0AE @X0B!@X08\xFA",
    "@X0AE@X0B!@X08\xFA",
    "@X0B!@X08\xFA",
};

// The last frames of a page that got no answer, and of one the sysop
// refused: a word between dots, flashing from black to white and back.
struct ResultFrame {
    const char* colour;  // of the word
    int wait;
};
constexpr char kDotsColour[] = "@X08";
const ResultFrame kResultFrames[] = {
    {"@X00", 10}, {"@X08", 10}, {"@X07", 10}, {"@X0F", 25}, {"@X07", 10},
    {"@X08", 10}, {"@X00", 10}, {"@X08", 10}, {"@X07", 10}, {"@X0F", 25},
};

const char* const kTimeOutColours[] = {"@X08", "@X07", "@X0F", "@X07", "@X08"};
constexpr int kTimeOutFrames = 15;
constexpr int kTimeOutWidth = 24;  // "[You can't page all day]"

void go(int row, int col) { door_goto(static_cast<std::int16_t>(row), static_cast<std::int16_t>(col)); }

// The frames carry their own colours; the call starts them from black.
void write_frame(const Text& frame) { door_write_color(0, 0, 0, frame); }

// A pause that neither keys nor the supervision cut short; the sysop sees
// the screen as it stands while it lasts.
void plain_delay(int ms) {
    console_present();
    Plat.clock->pause_ms(ms);
}

// The colour a reason key is shown in, by the class of character it is;
// empty for keys that keep the colour as it is.
const char* reason_colour(std::int32_t k) {
    if (k >= 33 && k <= 47) return "@X02";
    if (k >= 48 && k <= 57) return "@X0A";
    if (k >= 58 && k <= 64) return "@X02";
    if (k >= 65 && k <= 90) return "@X0C";
    if (k >= 91 && k <= 96) return "@X02";
    if (k >= 97 && k <= 122) return "@X04";
    if (k >= 123 && k <= 126) return "@X02";
    if (k >= 127 && k <= 254) return "@X09";
    return nullptr;
}

void prompt_flash() {
    for (const char* colour : kPromptColours) {
        go(kPromptRow, kPromptCol);
        door_write(Text(colour) + kPrompt);
        door_wait(kFrameWait);
    }
}

// Reads the reason from either side until Enter or ESC; gives that key, the
// column the reason reached and the reason as its row then shows it.
std::int32_t read_reason(int& column, Text& reason) {
    // What each column of the reason's row holds; blanks and control keys
    // leave a blank, backspace's dot is no part of the reason.
    Text shown(static_cast<std::size_t>(kReasonLastCol - kReasonFirstCol + 1), ' ');
    int c = kReasonFirstCol;
    for (;;) {
        go(kReasonRow, c);
        std::int32_t k = door_get_key();
        int at = c - kReasonFirstCol;
        if (k == kEnter || k == kEscape) {
            std::size_t len = static_cast<std::size_t>(at);
            while (len > 0 && shown[len - 1] == ' ') --len;
            reason = shown.substr(0, len);
        } else if (k != kBackspace) {
            shown[static_cast<std::size_t>(at)] = k > 32 ? static_cast<std::uint8_t>(k & 0xFF) : ' ';
        }
        if (++c > kReasonLastCol) c = kReasonLastCol;
        if (const char* colour = reason_colour(k)) door_write(colour);
        // An extended key shows as the character of its low byte.
        if (k > 32) {
            auto ch = static_cast<std::uint8_t>(k & 0xFF);
            door_write(Text(&ch, 1));
        }
        if (k == kBackspace) {
            if (c > kReasonFirstCol + 1) c -= 2;
            shown[static_cast<std::size_t>(c - kReasonFirstCol)] = ' ';
            go(kReasonRow, c);
            door_write("@X08\xFA");
            go(kReasonRow, c);
        }
        if (k == kEnter || k == kEscape) {
            column = c;
            return k;
        }
    }
}

[[noreturn]] void reason_too_short() {
    go(kShortRow, kShortCol);
    door_write("@X0E");
    door_write("@X0EThis Is To VEXO For WOrds -;)");
    log_event("VexoChat: Reason 2 short!");
    int j = 1;
    do {
        go(kEnterRow, kEnterCol);
        door_write(enter_frame(j));
        wait_retrace();
        plain_delay(kEnterFrameMs);
        if (++j > kEnterFrames) j = 1;
    } while (!local_key_pressed() && !remote_char_ready());
    chat_finish();
}

void intro_animation() {
    for (int k = 1; k <= kIntroFrames; ++k) {
        go(kPageRow, kPageCol);
        door_write(intro_frame(k));
        door_wait(kFrameWait);
    }
    const char* const tail[] = {"@X08[@X07Here We Go Dewde@X08]", "@X08[Here We Go Dewde@X08]",
                                "                  "};
    for (const char* frame : tail) {
        go(kPageRow, kPageCol);
        door_write(frame);
        door_wait(15);
    }
}

// One beep of the page, unless Scroll Lock is on at the local keyboard.
void page_beep() {
    if (Plat.keyboard->scroll_lock()) return;
    Plat.screen->tone_on(kBeepHz);
    plain_delay(kBeepMs);
    Plat.screen->tone_off();
}

void result_frames(const char* word, bool flush_keys) {
    for (const ResultFrame& f : kResultFrames) {
        Text frame = Text("@X0D[") + kDotsColour + ".....";
        frame += f.colour;
        frame += word;
        // A word in the dots' own grey needs no change back.
        if (Text(f.colour) != Text(kDotsColour)) frame += kDotsColour;
        frame += ".....@X0D]@X0F";
        go(kPageRow, kPageCol);
        write_frame(frame);
        door_wait(f.wait);
        if (flush_keys) flush_local_keys();
    }
}

[[noreturn]] void not_available() {
    result_frames("Bad Luck", true);
    log_event("Sysop NOT available");
    chat_finish();
}

[[noreturn]] void page_timed_out() {
    for (int i = 0; i < kTimeOutFrames; ++i) {
        go(kPageRow, kTimeOutCol);
        write_frame(Text("@X0D[") + kTimeOutColours[i % 5] + "You can't page all day@X0D]");
        door_wait(kFrameWait);
    }
    go(kPageRow, kTimeOutCol);
    door_write(Text(kTimeOutWidth, ' '));
    not_available();
}

[[noreturn]] void page_aborted() {
    result_frames("Aborted!", false);
    log_event("VexoChat: Page Aborted");
    chat_finish();
}

// Pages until a key waits on either side; the time-out ends the program.
void page_sysop() {
    int f = 1, cycles = 0;
    do {
        go(kPageRow, kPageCol);
        write_frame(paging_frame(f));
        door_wait(kFrameWait);
        ++f;
        page_beep();
        if (f == kPagingFrames + 1) {
            ++cycles;
            f = 1;
        }
        if (cycles == kPagingCycles) page_timed_out();
    } while (!remote_char_ready() && !local_key_pressed());
}

}  // namespace

Text paging_frame(int f) {
    assert(f >= 1 && f <= kPagingFrames);
    const Text text = kPagingText;
    Text field;
    if (f == 1) {
        field = Text("@X08") + Text(kPagingField, '.');
    } else if (f <= kPagingTextLen + 1) {
        field = Text("@X08") + Text(static_cast<std::size_t>(19 - f), '.') + "@X07" +
                text.substr(0, static_cast<std::size_t>(f - 1));
    } else if (f < kPagingFrames) {
        Text part = text.substr(static_cast<std::size_t>(f - 19));
        // A part that begins with a blank has the blank before its colour.
        if (part[0] == ' ') field = Text(" ") + "@X07" + part.substr(1);
        else field = Text("@X07") + part;
        field += "@X08";
        field += Text(static_cast<std::size_t>(f - 18), '.');
    } else {
        field = Text("@X08") + Text(static_cast<std::size_t>(kPagingTextLen), '.') + " ";
    }
    return Text("@X0D[") + field + "@X0D]@X0F";
}

Text enter_frame(int j) {
    assert(j >= 1 && j <= kEnterFrames);
    return kEnterTexts[j - 1];
}

Text intro_frame(int k) {
    assert(k >= 1 && k <= kIntroFrames);
    return Text("@X08[@X0E") + Text(static_cast<std::size_t>(kIntroFrames - k), ' ') +
           Text(kIntroText).substr(0, static_cast<std::size_t>(k)) + "@X08]";
}

void page_sequence() {
    show_text_file("VC-WCHAT.ANS", "");
    drop_line_end_typed_ahead();
    prompt_flash();
    int column = kReasonFirstCol;
    Text reason;
    std::int32_t end = read_reason(column, reason);
    if (end == kEscape) chat_finish();
    if (column < kReasonEnoughCol) reason_too_short();
    tell_sysop_of_page(reason);
    intro_animation();
    page_sysop();
    // A waiting sysop key decides; a key from the caller is left unread.
    if (local_key_pressed()) {
        std::int32_t k = sysop_read_key();
        if (k == kEnter) run_chat();
        if (k == kEscape) page_aborted();
    }
    chat_finish();
}
