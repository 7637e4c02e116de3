// The fixed commands of both sides and the three kinds of macro.
#include "chat/chat_commands.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <string_view>

#include "chat/macros.h"
#include "console/direct_video.h"
#include "console/local_console.h"
#include "door/helpers.h"
#include "door/input.h"
#include "door/output.h"

namespace {

struct Side {
    bool caller;
    int first_col;
    int bottom;
    int limit;  // a plain macro's text must end before this column
};

constexpr Side kSysopSide{false, 2, 11, 50};
constexpr Side kCallerSide{true, 32, 22, 78};

const Side& side_of(const ChatWindow& w) {
    assert(&w == &Chat.sysop || &w == &Chat.caller);
    return &w == &Chat.caller ? kCallerSide : kSysopSide;
}

// The caller's column never drops below the window's first column.
void set_column(ChatWindow& w, int col) {
    const Side& s = side_of(w);
    if (s.caller && col < s.first_col) col = s.first_col;
    if (col < 1) col = 1;
    if (col > kScreenCols) col = kScreenCols;
    w.column = static_cast<std::uint8_t>(col);
}

const char kSysopExit[] = "           What The VeXO Are You DOing                               ";
const char kCallerExit[] = "           What The VeXO Are You DOing ;-)                               ";
const char kCallerQuit[] = "           Heej! this isn't ruruderid ;-)                               ";

const char* const kHelpLines[4] = {
    "do you realy want help? whoo.. try 2 use your imagination next time dewde!    well... allright...",
    "CTRL-W or /CLS to clear your window CTRL-O 2 see who'z online ... well... that was some help... ",
    "try 2 find out the rest yourself asshole... ;-) no go! and have a chat ... en try some macro's a",
    "nd so... well... cya l8er ;-)                                  but remember ... help is 4 losers!",
};

// 31 characters: the chat's short name and its authors' handles.
const char kCredit[] = "VeXoChat by Mendrix and Grizwel";
static_assert(sizeof kCredit - 1 == 31);
constexpr std::uint8_t kCreditColour = 8;  // dark grey

constexpr std::size_t kFlashMax = 20;
// Blanks before a flash message of length L (index L, 1 to 20), which
// centre it in the 22-column field.
constexpr std::uint8_t kFlashIndent[21] = {0, 11, 11, 10, 10, 9, 9, 8, 8, 7, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1};

bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

void flash_macro(const Text& text) {
    Text message = text.substr(1, kFlashMax);
    if (message.empty()) {
        Chat.flash_message.clear();
        return;
    }
    Text centred(kFlashIndent[message.size()], ' ');
    centred += message;
    Chat.flash_message = centred.substr(0, kFlashMax);
}

// "|", two characters of colour and the text; runs only when no marquee does.
void marquee_macro(const Text& text) {
    if (Chat.marquee_pos != 0) return;
    int colour = -1;
    if (text.size() >= 3 && is_digit(text[2])) {
        if (text[1] == '0') colour = text[2] - '0';
        if (text[1] == '1') colour = 10 + (text[2] - '0');
    }
    if (colour < 1 || colour > 15) {
        colour = static_cast<int>(chat_random(15));
        if (colour == 0) colour = 1;
    }
    Chat.marquee_colour = static_cast<std::uint8_t>(colour);
    Text running = Chat.title_marquee;
    running += text.substr(3);
    Text marquee(9, ' ');
    marquee += running;
    marquee += Text(29, ' ');
    Chat.title_marquee = marquee;
}

// The typed name is replaced by the macro's text, on the next row when the
// text does not fit the rest of this one.
void plain_macro(ChatWindow& w, const MacroEntry& macro) {
    const Side& s = side_of(w);
    // The name stands before the cursor; after a /CLS of the same word the
    // cursor is at the window's start and the text goes there.
    int start = w.column - static_cast<int>(macro.name.size());
    set_column(w, start < s.first_col ? s.first_col : start);
    door_goto(w.row, w.column);
    door_write(Text(macro.name.size(), ' '));
    door_goto(w.row, w.column);
    if (s.limit - w.column < visible_length(macro.text)) {
        w.row = static_cast<std::uint8_t>(w.row + 1);
        set_column(w, s.first_col);
        if (w.row > s.bottom) window_scroll(w);
    }
    door_goto(w.row, w.column);
    // The text shows in the side's colour (its own codes may change that),
    // whatever a scroll on the way or the other side's typing left current.
    door_write(colour_code(w.colour));
    door_write(macro.text);
    int col = 1, row = 1;
    get_cursor(col, row);
    set_column(w, col);
}

void run_macro(ChatWindow& w, const MacroEntry& macro) {
    const Text& text = macro.text;
    if (!text.empty() && text[0] == '#') {
        flash_macro(text);
    } else if (!text.empty() && text[0] == '|') {
        marquee_macro(text);
    } else {
        plain_macro(w, macro);
    }
}

// A line typed at the local keyboard, echoed on the local screen only, with
// backspace as its one editing key; nothing else runs meanwhile.
Text read_local_line() {
    Text line;
    for (;;) {
        std::uint8_t k = local_read_key();
        if (k == 0) {
            local_read_key();  // an extended key's scan code: no use here
            continue;
        }
        if (k == 13) return line;
        if (k == 8) {
            if (!line.empty()) {
                line.erase(line.size() - 1);
                console_write("\b \b");
            }
            continue;
        }
        if (k < 32 || line.size() >= Text::kMax) continue;
        line += k;
        console_write_char(k);
    }
}

}  // namespace

void time_message() {
    TimeOfDay t = get_time();
    Text m = "  It is now ";
    m += two_digits(t.hour);
    m += ":";
    m += two_digits(t.minute);
    m += ":";
    m += two_digits(t.second);
    Chat.flash_message = m;
}

void help_marquee() {
    Text m(16, ' ');
    for (const char* line : kHelpLines) m += line;
    m += Text(27, ' ');
    Chat.title_marquee = m;
}

void credit_marquee() {
    Chat.marquee_colour = kCreditColour;
    Text m(18, ' ');
    m += kCredit;
    m += Text(17, ' ');
    Chat.title_marquee = m;
}

void view_file() {
    save_screen();
    Text top = "\xC9";
    top += Text(58, 0xCD);
    top += "\xBB";
    Text middle = "\xBA View File: ";
    middle += Text(45, 0xB0);
    middle += " \xBA";
    Text bottom = "\xC8";
    bottom += Text(58, 0xCD);
    bottom += "\xBC";
    door_goto(11, 10);
    console_write(top);
    door_goto(12, 10);
    console_write(middle);
    door_goto(13, 10);
    console_write(bottom);
    door_goto(12, 23);
    Text name = read_local_line();
    if (!name.empty()) {
        door_clear();
        show_text_file(name, "");
        door_get_key();
    }
    restore_screen();
}

namespace {

void exit_title(ChatWindow& w) { Chat.title_marquee = side_of(w).caller ? kCallerExit : kSysopExit; }
void quit_title(ChatWindow& w) { Chat.title_marquee = side_of(w).caller ? kCallerQuit : kSysopExit; }
void clear_command(ChatWindow& w) { window_clear(w); }
void time_command(ChatWindow&) { time_message(); }
void view_command(ChatWindow&) { view_file(); }
void help_command(ChatWindow&) { help_marquee(); }
void credit_command(ChatWindow&) { credit_marquee(); }

enum class Who { Both, Sysop, Caller };

// The fixed words either side can type, and which side each is for.
struct WordCommand {
    std::string_view word;
    Who who;
    void (*action)(ChatWindow& w);
};

constexpr WordCommand kWordCommands[] = {
    {"/EXIT", Who::Both, exit_title},     {"/QUIT", Who::Both, quit_title},
    {"/CLS", Who::Both, clear_command},   {"/TIME", Who::Both, time_command},
    {"/VIEW", Who::Sysop, view_command},  {"/HELP", Who::Caller, help_command},
    {"MENDRIX", Who::Both, credit_command}, {"GRIZWEL", Who::Both, credit_command},
};

bool for_side(Who who, bool caller) { return who == Who::Both || (who == Who::Caller) == caller; }

// The bytes a fixed word begins with: a typed word that begins otherwise is
// none of them.
constexpr std::array<bool, 256> kCommandStarts = [] {
    std::array<bool, 256> t{};
    for (const WordCommand& c : kWordCommands) t[static_cast<std::uint8_t>(c.word[0])] = true;
    return t;
}();

}  // namespace

void run_word_command(ChatWindow& w, const Text& command_word) {
    const bool caller = side_of(w).caller;
    door_goto(w.row, w.column);

    const Text* word = &command_word;
    Text copy;
    if (!command_word.empty() && kCommandStarts[command_word[0]]) {
        for (const WordCommand& c : kWordCommands) {
            if (word->view() != c.word || !for_side(c.who, caller)) continue;
            // A copy: /CLS empties the window's own command_word, which the
            // macro lookup below still needs.
            if (word == &command_word) {
                copy = command_word;
                word = &copy;
            }
            c.action(w);
        }
    }

    // A word may be a fixed command and a macro both: the macro runs too.
    const MacroEntry* macro = find_macro(*word);
    if (macro != nullptr) run_macro(w, *macro);
}
