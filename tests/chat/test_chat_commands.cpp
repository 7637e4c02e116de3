// The fixed commands of both sides and the three kinds of macro, typed into
// the windows as the chat loop hands them the keys.
#include <functional>

#include "chat/chat_commands.h"
#include "commands_fixture.h"
#include "console/direct_video.h"

namespace commands_test {
namespace {

// The three help lines are joined behind 16 blanks and cut at 255 characters: 16 + 97 + 96 leaves
// room for 46 characters of the third line, so its tail never shows. A changed length in either of
// the first two lines moves that cut.
const std::string kHelpLine1 =
    "do you realy want help? whoo.. try 2 use your imagination next time dewde!    well... allright...";
const std::string kHelpLine2 =
    "CTRL-W or /CLS to clear your window CTRL-O 2 see who'z online ... well... that was some help... ";
const std::string kHelpLine3 =
    "try 2 find out the rest yourself asshole... ;-) no go! and have a chat ... en try some macro's a";
// The marquee is compared whole, so the blanks before and after the words count as much as the
// words.
const std::string kSysopExit = "           What The VeXO Are You DOing                               ";
const std::string kCallerExit = "           What The VeXO Are You DOing ;-)                               ";
const std::string kCallerQuit = "           Heej! this isn't ruruderid ;-)                               ";

// Returns a reference to the live window, so keys typed through it and the cursor read back from
// it belong to the same state.
ChatWindow& side(bool caller) { return caller ? Chat.caller : Chat.sysop; }

// Both the text and the position must go back: a position other than 0 makes a marquee macro leave
// the bar alone, and text left at position 0 would be joined to the next macro's text.
void reset_title_bar() {
    Chat.title_marquee.clear();
    Chat.flash_message.clear();
    Chat.marquee_pos = 0;
    Chat.flash_step = 0;
    Chat.marquee_colour = 10;
}

struct CommandCase {
    const char* name;
    bool caller;
    const char* typed;
    // The exact text expected, or the word CREDIT, which the loop takes as a mark to check the
    // shape of the credit marquee instead of comparing it literally. Empty means that no marquee
    // is set.
    std::string marquee;
    std::uint8_t marquee_colour;
    std::string flash;
};

// Each case types one word into one side's window and looks at the title bar. The break that ends
// the word sets the command off: the same "/exit" does nothing without one, and neither does a
// word with a letter before or after it.
TEST_F(CommandsTest, FixedCommandsOfEachSide) {
    const std::string help = std::string(16, ' ') + kHelpLine1 + kHelpLine2 + kHelpLine3.substr(0, 46);
    ASSERT_EQ(help.size(), 255u);
    const std::string time = "  It is now 09:05:03";
    const CommandCase cases[] = {
        {"sysop /exit", false, "/exit ", kSysopExit, 10, ""},
        {"caller /EXIT ended by a full stop", true, "/EXIT.", kCallerExit, 10, ""},
        {"sysop /quit ended by Enter", false, "/Quit\r", kSysopExit, 10, ""},
        {"caller /quit", true, "/quit ", kCallerQuit, 10, ""},
        {"sysop /time", false, "/time ", "", 10, time},
        {"caller /time ended by Enter", true, "/TIME\r", "", 10, time},
        {"sysop /help is no command", false, "/help ", "", 10, ""},
        {"caller /help", true, "/help ", help, 10, ""},
        {"sysop mendrix", false, "mendrix ", "CREDIT", 8, ""},
        {"caller Grizwel", true, "Grizwel!", "CREDIT", 8, ""},
        {"a command in brackets", false, "(/time) ", "", 10, time},
        {"a command inside a longer word", true, "x/exit ", "", 10, ""},
        {"a command with more after it", false, "/exits ", "", 10, ""},
        {"a command not yet ended", true, "/exit", "", 10, ""},
    };
    // The time command reads the platform's clock, so a fixed time makes its text exact; single
    // digits show that hours, minutes and seconds are each padded to two.
    plat.clock.set_time(9, 5, 3);
    for (const CommandCase& c : cases) {
        reset_title_bar();
        Chat.marquee_pos = 3;  // a running marquee keeps its place
        type(side(c.caller), c.typed);
        if (c.marquee == "CREDIT") {
            const std::string m = Chat.title_marquee.str();
            // The credit marquee is 18 blanks, 31 characters of text and 17 blanks, 66 in all; the
            // checks on both ends pin where the text starts and stops.
            ASSERT_EQ(m.size(), 66u) << c.name;
            EXPECT_EQ(m.substr(0, 18), std::string(18, ' ')) << c.name;
            EXPECT_EQ(m.substr(49), std::string(17, ' ')) << c.name;
            EXPECT_NE(m.find("Mendrix"), std::string::npos) << c.name;
            EXPECT_NE(m.find("Grizwel"), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(Chat.title_marquee.str(), c.marquee) << c.name;
        }
        EXPECT_EQ(Chat.marquee_colour, c.marquee_colour) << c.name;
        EXPECT_EQ(Chat.flash_message.str(), c.flash) << c.name;
        EXPECT_EQ(Chat.marquee_pos, 3) << c.name;
        // The window is emptied so that the next case starts at its first column with no earlier
        // word before it.
        window_clear(side(c.caller));
    }
}

// The word is typed; /CLS clears only that side's window and the break that
// ended it follows at the window's start.
TEST_F(CommandsTest, ClsClearsOnlyTheTypingSidesWindow) {
    struct Case {
        bool caller;
        const char* typed;
        int row, col;  // the window's cursor afterwards
        const char* start;
    } cases[] = {
        {false, "more /cls ", 4, 3, " "},
        {true, "more /CLS.", 15, 33, "."},
        {false, "/cls\r", 5, 2, " "},
        {true, "/cls\r", 16, 32, " "},
    };
    for (const Case& c : cases) {
        // Both windows get a line of their own first, so a clear that reached the other side would
        // show as lost text there.
        window_clear(Chat.sysop);
        window_clear(Chat.caller);
        type(Chat.sysop, "sysop text\r");
        type(Chat.caller, "caller text\r");
        type(side(c.caller), c.typed);
        ChatWindow& w = side(c.caller);
        // The sysop's window starts at row 4 and covers columns 2 to 49; the caller's starts at
        // row 15 and covers columns 32 to 78.
        int top = c.caller ? 15 : 4, first = c.caller ? 32 : 2, width = c.caller ? 47 : 48;
        EXPECT_EQ(cells(top, first, first), c.start) << c.typed;
        EXPECT_EQ(cells(top, first + 1, first + width - 1), std::string(width - 1, ' ')) << c.typed;
        EXPECT_EQ(cells(top + 1, first, first + width - 1), std::string(width, ' ')) << c.typed;
        EXPECT_EQ(w.row, c.row) << c.typed;
        EXPECT_EQ(w.column, c.col) << c.typed;
        // Enter after the clear recorded where the clear left the cursor.
        if (c.row == top + 1) { EXPECT_EQ(w.line_end[top - 1], first) << c.typed; }
        // The window checked here is the one that did not type the command.
        if (c.caller)
            EXPECT_EQ(cells(4, 2, 11), "sysop text");
        else
            EXPECT_EQ(cells(15, 32, 42), "caller text");
    }
}

// On the caller's side the word is ordinary text. Row 12 is where the sysop's file name box has
// its middle line, so blanks there show that no box was opened.
TEST_F(CommandsTest, CallersViewJustTypesTheWord) {
    type(Chat.caller, "/view ");
    EXPECT_EQ(cells(15, 32, 37), "/view ");
    EXPECT_EQ(cells(12, 10, 21), std::string(12, ' '));
}

// A keyboard that lets the test look at the screen as each key is read.
class WatchingKeyboard : public FakeKeyboard {
public:
    std::function<void(std::uint8_t)> on_read;
    // The hook runs before the key is read, so it sees the screen as the keys before it left it.
    // With no key waiting it is skipped and the read goes straight to the base class.
    std::uint8_t read_key() override {
        if (on_read && !keys.empty()) on_read(keys.front());
        return FakeKeyboard::read_key();
    }
};

class ViewFileTest : public CommandsTest {
protected:
    WatchingKeyboard keyboard;
    // Replaces the base set-up rather than adding to it, so the chat starts once, with the line
    // open; without that line there would be no sent bytes to examine. The watching keyboard then
    // takes the place of the fake platform's own.
    void SetUp() override {
        start("/N1");
        Plat.keyboard = &keyboard;
    }
};

// The test looks at three moments: the fresh box before the first key, the filled field and the
// line to the caller just before Enter, and both screens after the file was shown.
TEST_F(ViewFileTest, SysopsViewAsksLocallyAndShowsTheFileToBothSides) {
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the command opens it.
    std::ofstream("VIEW.TXT", std::ios::binary) << "Look at this file\r\n";
    type(Chat.sysop, "hello ");
    plat.link.arrive("k");  // the caller's key: waits, then ends the showing
    // Six letters are typed and rubbed out again before the real name, so the file is found only
    // if backspace edits the name as well as the screen.
    keyboard.type("nofile\b\b\b\b\b\bVIEW.TXT\r");

    std::string box_top, box_middle, box_bottom, echoed, caller_saw;
    int cursor_col = 0, cursor_row = 0;
    std::size_t sent_before = 0;
    std::size_t remote_waiting = 0;
    bool first = true;
    keyboard.on_read = [&](std::uint8_t k) {
        if (first) {
            first = false;
            box_top = cells(11, 10, 69);
            box_middle = cells(12, 10, 69);
            box_bottom = cells(13, 10, 69);
            get_cursor(cursor_col, cursor_row);
        }
        // Enter has not been read yet, so this is the last view of the box with the whole name in
        // it.
        if (k == '\r') {
            echoed = cells(12, 23, 31);
            caller_saw = plat.link.tx.substr(sent_before);
            remote_waiting = plat.link.rx.size();
        }
    };
    // Drops what the start-up and "hello " sent, so from here the sent bytes belong to the
    // command; this is why the offset taken in the hook can stay 0.
    plat.link.tx.clear();
    type(Chat.sysop, "/view ");

    EXPECT_EQ(box_top, "\xC9" + std::string(58, '\xCD') + "\xBB");
    EXPECT_EQ(box_middle, "\xBA View File: " + std::string(45, '\xB0') + " \xBA");
    EXPECT_EQ(box_bottom, "\xC8" + std::string(58, '\xCD') + "\xBC");
    // The box starts at column 10, and its border and label take 13 columns, so typing begins at
    // column 23. The 45 shaded cells of the field reach column 67.
    EXPECT_EQ(cursor_col, 23);
    EXPECT_EQ(cursor_row, 12);
    // The name fills columns 23 to 30, and column 31 still holds the field's shading.
    EXPECT_EQ(echoed, "VIEW.TXT\xB0");
    // The caller's cursor moved with the box, nothing of it was sent, and
    // the caller's key waited while the sysop typed.
    EXPECT_EQ(caller_saw.find("View File"), std::string::npos);
    EXPECT_EQ(caller_saw.find('\xC9'), std::string::npos);
    EXPECT_NE(caller_saw.find("\x1B[12;23f"), std::string::npos);
    EXPECT_EQ(remote_waiting, 1u);

    EXPECT_NE(plat.link.tx.find("Look at this file"), std::string::npos);
    EXPECT_TRUE(plat.link.rx.empty());  // the key that ended it was thrown away
    // Both screens show the chat again, the word break after the command
    // following the sysop's text.
    EXPECT_EQ(cells(4, 2, 13), "hello /view ");
    EXPECT_EQ(cells(12, 10, 69), std::string(60, ' '));
    EXPECT_EQ(Chat.sysop.row, 4);
    EXPECT_EQ(Chat.sysop.column, 14);
    // No saved screen may be left behind when the command returns.
    EXPECT_EQ(Console.stack_depth, 0);
}

// The caller's waiting key tells the outcomes apart: it is still in the queue when the box closes
// without a showing, and gone when a showing waited for it, which happens for a missing file too.
// Escape alone does not close the box, since the Enter after it is also consumed.
TEST_F(ViewFileTest, EmptyNameOrMissingFile) {
    struct Case {
        const char* keys;
        bool key_taken;  // the file was shown until a key came
    } cases[] = {{"\r", false}, {"\x1B\r", false}, {"no-such-file.txt\r", true}};
    for (const Case& c : cases) {
        // The cases without a showing leave their key in the queue, where it would spoil the next
        // case's check.
        plat.link.rx.clear();
        plat.link.arrive("k");
        keyboard.type(c.keys);
        type(Chat.sysop, "/view ");
        EXPECT_EQ(plat.link.rx.empty(), c.key_taken) << c.keys;
        EXPECT_TRUE(keyboard.keys.empty()) << c.keys;
        EXPECT_EQ(cells(12, 10, 69), std::string(60, ' ')) << c.keys;
        window_clear(Chat.sysop);
    }
}

struct PlainCase {
    const char* name;
    bool caller;
    const char* typed;
    int row, from;
    std::string shown;
    int end_row, end_col;  // the window's cursor afterwards
};

// The name is taken back from the window, the text is written in its place and the break follows.
// For "ok brb!" the 17 characters of "ok be right back!" start at column 32 and leave the cursor
// at 49. When a name is in the table twice, the later entry wins.
TEST_F(CommandsTest, PlainMacroReplacesTheTypedName) {
    set_macros({{"BRB", "be right back"}, {"LOL", "first"}, {"LOL", "later one"}, {"BYE", ""}});
    const PlainCase cases[] = {
        {"sysop, a space after", false, "brb ", 4, 2, "be right back ", 4, 16},
        {"caller, a space after", true, "brb ", 15, 32, "be right back ", 15, 46},
        {"any case, a full stop after", false, "BrB.", 4, 2, "be right back.", 4, 16},
        {"within a line", true, "ok brb!", 15, 32, "ok be right back!", 15, 49},
        {"ended by Enter", true, "brb\r", 15, 32, "be right back ", 16, 32},
        {"part of a longer word", false, "brbx ", 4, 2, "brbx  ", 4, 7},
        {"the later of two entries", false, "lol ", 4, 2, "later one ", 4, 12},
        {"an empty text erases the name", true, "bye ", 15, 32, "    ", 15, 33},
        {"a caller's typed codes stay text", true, "@X0E ", 15, 32, "@X0E ", 15, 37},
    };
    for (const PlainCase& c : cases) {
        window_clear(side(c.caller));
        type(side(c.caller), c.typed);
        EXPECT_EQ(cells(c.row, c.from, c.from + static_cast<int>(c.shown.size()) - 1), c.shown) << c.name;
        // This call takes the column first and the row second, the reverse of cells().
        EXPECT_EQ(screen_attr(c.from, c.row), c.caller ? 0x04 : 0x02) << c.name;
        EXPECT_EQ(side(c.caller).row, c.end_row) << c.name;
        EXPECT_EQ(side(c.caller).column, c.end_col) << c.name;
        EXPECT_TRUE(side(c.caller).command_word.empty()) << c.name;
    }
    // Enter after the macro recorded the end of the macro's text.
    window_clear(Chat.caller);
    type(Chat.caller, "brb\r");
    // line_end is indexed by screen row less one and holds the cursor's column when Enter came: 13
    // letters from column 32 end at 45.
    EXPECT_EQ(Chat.caller.line_end[15 - 1], 45);
}

// The text is the sysop's: its codes act, and it shows in the typing side's
// colour even when the other side typed last.
TEST_F(CommandsTest, PlainMacroTextCarriesItsCodesInTheSidesColour) {
    set_macros({{"HI", "hello @X0Eyellow"}, {"BRB", "be right back"}});
    type(Chat.caller, "hi");
    // The sysop's key between the caller's word and its break makes the sysop's colour the last
    // one used, so the macro has to set the caller's colour itself.
    type(Chat.sysop, "x");
    type(Chat.caller, " ");
    EXPECT_EQ(cells(15, 32, 44), "hello yellow ");
    EXPECT_EQ(screen_attr(32, 15), 0x04);
    EXPECT_EQ(screen_attr(38, 15), 0x0E);
    type(Chat.sysop, "y");
    type(Chat.caller, "brb ");
    EXPECT_EQ(cells(15, 45, 58), "be right back ");
    // The yellow switched on by the first macro must not carry over into the second one.
    for (int c = 45; c <= 58; ++c) EXPECT_EQ(screen_attr(c, 15), 0x04) << "column " << c;
}

// A text that does not fit the rest of the row, counting each "@" as the
// start of a four-character colour code, goes to the next row.
TEST_F(CommandsTest, PlainMacroMovesDownWhenItDoesNotFit) {
    const std::string twenty = "twenty characters ok";
    set_macros({{"M", twenty}, {"C", "@X0E" + twenty}});
    struct Case {
        bool caller;
        int filler;  // letters typed before a space and the name
        const char* name;
        bool next_row;
    } cases[] = {
        {false, 27, "m", false}, {false, 28, "m", true}, {false, 27, "c", false}, {false, 28, "c", true},
        {true, 25, "m", false},  {true, 26, "m", true},  {true, 25, "c", false}, {true, 26, "c", true},
    };
    for (const Case& k : cases) {
        ChatWindow& w = side(k.caller);
        window_clear(w);
        int top = k.caller ? 15 : 4, first = k.caller ? 32 : 2;
        type(w, std::string(k.filler, 'f') + " " + k.name + " ");
        int col = k.next_row ? first : first + k.filler + 1;
        int row = k.next_row ? top + 1 : top;
        EXPECT_EQ(cells(row, col, col + 19), twenty) << k.filler << k.name;
        // A text that fits ends at the wrap column, so the break after it
        // starts the next row.
        EXPECT_EQ(w.row, top + 1) << k.filler << k.name;
        EXPECT_EQ(w.column, k.next_row ? first + 21 : first + 1) << k.filler << k.name;
        // When the text moves down, the name is still erased from the upper row: the filler is
        // followed by blanks alone.
        if (k.next_row) { EXPECT_EQ(cells(top, first, first + k.filler + 2), std::string(k.filler, 'f') + "   "); }
    }
}

// Seven Enters bring the sysop from row 4 to row 11, the window's last. The text does not fit
// after 28 letters, so the window scrolls one row: the letters go up to row 10 and the text takes
// row 11.
TEST_F(CommandsTest, PlainMacroOnTheBottomRowScrollsFirst) {
    set_macros({{"M", "twenty characters ok"}});
    for (int i = 0; i < 7; ++i) type(Chat.sysop, "row\r");
    type(Chat.sysop, std::string(28, 'f') + " m ");
    EXPECT_EQ(cells(10, 2, 31), std::string(28, 'f') + "  ");
    EXPECT_EQ(cells(11, 2, 22), "twenty characters ok ");
    EXPECT_EQ(cells(9, 2, 4), "row");
    EXPECT_EQ(Chat.sysop.row, 11);
    EXPECT_EQ(Chat.sysop.column, 23);
}

struct TitleCase {
    const char* text;  // the macro's text
    bool caller;
    std::string flash;
};

// The blanks in the table equal 12 less half the macro text's length, "#" included and rounded
// down, and one fewer from ten letters on: "#Hello" gives 12 - 3 = 9, ten letters give 12 - 5 - 1
// = 6. The result is held to 20 characters with at least one blank in front, so 19 letters are the
// most that show.
TEST_F(CommandsTest, FlashMacroCentresItsMessage) {
    const TitleCase cases[] = {
        {"#Hello", false, std::string(9, ' ') + "Hello"},
        {"#ab", true, std::string(11, ' ') + "ab"},
        {"#abcd", false, std::string(10, ' ') + "abcd"},
        {"#123456789", true, std::string(7, ' ') + "123456789"},
        {"#1234567890", false, std::string(6, ' ') + "1234567890"},
        {"#12345678901", true, std::string(5, ' ') + "12345678901"},
        {"#1234567890123456", false, std::string(3, ' ') + "1234567890123456"},
        {"#12345678901234567890", true, " 1234567890123456789"},
        {"#1234567890123456789012345", false, " 1234567890123456789"},
        {"#", true, ""},
    };
    set_macros({{"F", ""}});
    for (const TitleCase& c : cases) {
        reset_title_bar();
        // An old message in mid-flash shows that the new one replaces it at once, even with an
        // empty text, and that the step is left where it was.
        Chat.flash_message = "old";
        Chat.flash_step = 4;
        Macros.entries[0].text = c.text;
        type(side(c.caller), "f ");
        EXPECT_EQ(Chat.flash_message.str(), c.flash) << c.text;
        EXPECT_EQ(Chat.flash_step, 4) << c.text;
        EXPECT_TRUE(Chat.title_marquee.empty()) << c.text;
        // The name stays as typed: a flash writes nothing into the window.
        EXPECT_EQ(cells(c.caller ? 15 : 4, c.caller ? 32 : 2, c.caller ? 33 : 3), "f ") << c.text;
        window_clear(side(c.caller));
    }
}

// The two characters after the bar are read as a decimal colour and dropped from the text whether
// or not they are valid. Values from 1 to 15 are used as given; 00, 16 and non-digits lead to a
// random colour. A text too short for both still sets a marquee, of blanks alone.
TEST_F(CommandsTest, MarqueeMacroTakesItsColourAndPadsItsText) {
    struct Case {
        const char* text;
        bool caller;
        int colour;  // 0: drawn at random
        std::string body;
    } cases[] = {
        {"|12Look here", false, 12, "Look here"}, {"|09nine", true, 9, "nine"}, {"|15x", false, 15, "x"},
        {"|01x", true, 1, "x"},                   {"|10x", false, 10, "x"},   {"|00x", true, 0, "x"},
        {"|16x", false, 0, "x"},                  {"|1Fx", true, 0, "x"},     {"|2x", false, 0, ""},
        {"|0", true, 0, ""},                      {"|", false, 0, ""},
    };
    set_macros({{"Q", ""}});
    for (const Case& c : cases) {
        reset_title_bar();
        Macros.entries[0].text = c.text;
        type(side(c.caller), "q ");
        EXPECT_EQ(Chat.title_marquee.str(), std::string(9, ' ') + c.body + std::string(29, ' ')) << c.text;
        if (c.colour != 0)
            EXPECT_EQ(Chat.marquee_colour, c.colour) << c.text;
        else
            EXPECT_TRUE(Chat.marquee_colour >= 1 && Chat.marquee_colour <= 14) << c.text;
        window_clear(side(c.caller));
    }
}

// Over many draws the random colour covers 1 to 14 and never gives black.
TEST_F(CommandsTest, MarqueeMacroRandomColourRange) {
    set_macros({{"Q", "|00x"}});
    bool seen[16] = {};
    for (std::uint32_t seed = 0; seed < 400; ++seed) {
        reset_title_bar();
        // Setting the generator's state for each round makes the draws repeatable, so the check
        // that all 14 colours turn up cannot fail by chance.
        Chat.random_state = seed * 7919u;
        type(Chat.sysop, "q ");
        // Stops the test before a colour outside the array could be used as an index.
        ASSERT_LT(Chat.marquee_colour, 16);
        seen[Chat.marquee_colour] = true;
        window_clear(Chat.sysop);
    }
    EXPECT_FALSE(seen[0]);
    // Colour 15 can be asked for by number but is not among the random ones.
    EXPECT_FALSE(seen[15]);
    for (int c = 1; c <= 14; ++c) EXPECT_TRUE(seen[c]) << "colour " << c;
}

// A position other than 0 means the marquee is moving: the macro then changes neither its text nor
// its colour. At position 0 the texts are joined, "abc" and "new" padded as one, and the macro's
// colour takes over.
TEST_F(CommandsTest, MarqueeMacroWaitsForTheRunningMarquee) {
    set_macros({{"Q", "|12new"}});
    Chat.title_marquee = "           running marquee text            ";
    Chat.marquee_pos = 5;
    Chat.marquee_colour = 7;
    type(Chat.caller, "q ");
    EXPECT_EQ(Chat.title_marquee.str(), "           running marquee text            ");
    EXPECT_EQ(Chat.marquee_colour, 7);
    // Set but not yet started: the macro's text is added to it.
    Chat.marquee_pos = 0;
    Chat.title_marquee = "abc";
    type(Chat.caller, "q ");
    EXPECT_EQ(Chat.title_marquee.str(), std::string(9, ' ') + "abcnew" + std::string(29, ' '));
    EXPECT_EQ(Chat.marquee_colour, 12);
}

// The order shows in the result: had the macro run first, the clear would have wiped "fresh
// start", and the time would have replaced "Tea time" in the title bar.
TEST_F(CommandsTest, CommandAndMacroOfOneWordBothRunCommandFirst) {
    set_macros({{"/CLS", "fresh start"}, {"/TIME", "#Tea time"}});
    plat.clock.set_time(12, 10, 0);
    type(Chat.sysop, "old words /cls ");
    EXPECT_EQ(cells(4, 2, 13), "fresh start ");
    EXPECT_EQ(cells(4, 14, 49), std::string(36, ' '));
    EXPECT_EQ(Chat.sysop.column, 14);
    type(Chat.caller, "/time ");
    EXPECT_EQ(Chat.flash_message.str(), std::string(8, ' ') + "Tea time");
}

// The length is the character count less four for each "@", whatever follows it: "mail me@home"
// gives 12 - 4 = 8. A lone "@" gives -3, so callers must expect a negative result.
TEST(VisibleLength, EachAtSignStandsForAFourCharacterCode) {
    const std::pair<const char*, int> cases[] = {
        {"", 0}, {"abc", 3}, {"@X0Ehi", 2}, {"@X0E@X0Chi", 2}, {"mail me@home", 8}, {"@", -3},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(visible_length(text), expected) << text;
}

}  // namespace
}  // namespace commands_test
