// The chat windows and key dispatch, on the fake platform: what lands in the
// local cells is what both screens show, since every write goes through the
// door's output path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "chat/caller_screen.h"
#include "chat/chat_host_files.h"
#include "chat/chat_state.h"
#include "console/ansi_emulator.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/output.h"
#include "door/startup.h"
#include "fakes/fake_platform.h"

namespace {

// Records in memory for a caller with time to spare and a host that never
// times anyone out, so the supervision leaves the chat alone.
void load_quiet_records() {
    Door.RecordsLoaded = true;
    Door.ExitInfo.SetTimeLeft(120);
    Door.Config.SetInactivityTimeout(0xFFFF);
    Door.ExitInfo.SetStatusPage(0);
}

class ChatTest : public ::testing::Test {
protected:
    FakePlatform plat;

    void start(const char* mode = "/L") {
        write_chat_host_files();
        start_chat(mode);
    }

    void SetUp() override { start(); }

    static void type(ChatWindow& w, const std::string& s) {
        for (char c : s) window_type(w, static_cast<std::uint8_t>(c));
    }
    static std::string cells(int row, int from, int to) { return screen_row(row).substr(from - 1, to - from + 1); }
};

TEST_F(ChatTest, TypingDrawsInTheSidesColourFromTheWindowStart) {
    type(Chat.sysop, "Hello sysop");
    type(Chat.caller, "Hi there");
    EXPECT_EQ(cells(4, 2, 12), "Hello sysop");
    EXPECT_EQ(screen_attr(2, 4), 0x02);
    EXPECT_EQ(cells(15, 32, 39), "Hi there");
    EXPECT_EQ(screen_attr(32, 15), 0x04);
    EXPECT_EQ(Chat.caller.column, 40);
    EXPECT_EQ(Chat.caller.command_word.str(), "THERE");
    EXPECT_EQ(Chat.caller.wrap_word.str(), "there");
}

TEST_F(ChatTest, SysopWordBuffersEmptyAtTwentySoOnlyTheTailMoves) {
    std::string letters;
    for (int i = 0; i < 49; ++i) letters += static_cast<char>('a' + i % 26);
    type(Chat.sysop, letters.substr(0, 48));
    EXPECT_EQ(cells(4, 2, 49), letters.substr(0, 48));
    type(Chat.sysop, letters.substr(48, 1));
    // Letters 41 to 48 were in the buffers: they move, the row ends blank.
    EXPECT_EQ(cells(4, 2, 41), letters.substr(0, 40));
    EXPECT_EQ(cells(4, 42, 49), std::string(8, ' '));
    EXPECT_EQ(cells(5, 2, 10), letters.substr(40, 9));
    EXPECT_EQ(Chat.sysop.row, 5);
    EXPECT_EQ(Chat.sysop.column, 11);
}

TEST_F(ChatTest, SysopSentenceWrapsItsLastWord) {
    std::string s = "the quick brown fox jumps over the lazy dog runsx";
    type(Chat.sysop, s);
    // "runs" ended at column 49; the next letter moves the word down.
    EXPECT_EQ(cells(4, 2, 49), "the quick brown fox jumps over the lazy dog     ");
    EXPECT_EQ(cells(5, 2, 6), "runsx");
}

TEST_F(ChatTest, CallerLongWordMovesOnceThenBreaksAtTheRowEnd) {
    std::string w(44, 'x');
    type(Chat.caller, w);
    EXPECT_EQ(cells(15, 32, 75), w);
    type(Chat.caller, "y");
    EXPECT_EQ(cells(15, 32, 75), std::string(44, ' '));
    EXPECT_EQ(cells(16, 32, 76), w + "y");
    EXPECT_EQ(Chat.caller.line_end[15 - 1], 76);
    type(Chat.caller, "z");  // the word is 45 long now: it stays, the row breaks
    EXPECT_EQ(cells(16, 32, 76), w + "y");
    EXPECT_EQ(cells(17, 32, 32), "z");
}

TEST_F(ChatTest, EnterOnTheBottomRowScrollsTheWindow) {
    for (int i = 0; i < 8; ++i) {
        type(Chat.caller, std::string(1, static_cast<char>('A' + i)) + " line");
        window_enter(Chat.caller);
    }
    // Eight lines filled rows 15 to 22; the eighth Enter scrolled one up.
    EXPECT_EQ(cells(15, 32, 37), "B line");
    EXPECT_EQ(cells(21, 32, 37), "H line");
    EXPECT_EQ(cells(22, 32, 78), std::string(47, ' '));
    EXPECT_EQ(screen_attr(32, 15), 0x04);
    EXPECT_EQ(Chat.caller.row, 22);
    EXPECT_EQ(Chat.caller.column, 32);
    // The sysop's window is untouched by the caller's scroll.
    EXPECT_EQ(cells(4, 2, 49), std::string(48, ' '));
}

TEST_F(ChatTest, WrapOnTheBottomRowShowsTheMovedWordOnTheNewBottomRow) {
    for (int i = 0; i < 7; ++i) {
        type(Chat.sysop, "row");
        window_enter(Chat.sysop);
    }
    EXPECT_EQ(Chat.sysop.row, 11);
    type(Chat.sysop, std::string(44, 'p') + " word");
    EXPECT_EQ(cells(11, 2, 5), "word");
    EXPECT_EQ(cells(10, 2, 49), std::string(44, 'p') + "    ");
    EXPECT_EQ(cells(4, 2, 4), "row");
}

// The scroll copies the rows cell by cell in their colours and ends on the
// window's last cell, which typing never reaches in the caller's window; the
// moved word is the caller's text and keeps the caller's colour.
TEST_F(ChatTest, CallerWordMovedByAScrollKeepsTheCallersColour) {
    for (int i = 0; i < 7; ++i) window_enter(Chat.caller);
    EXPECT_EQ(screen_attr(78, 22), 0x07);
    type(Chat.caller, "wwww" + std::string(40, 'v') + "X");
    EXPECT_EQ(cells(22, 32, 76), "wwww" + std::string(40, 'v') + "X");
    for (int c = 32; c <= 76; ++c) ASSERT_EQ(screen_attr(c, 22), 0x04) << "column " << c;
}

TEST_F(ChatTest, BackspaceStaysAtTheTopAndCrossesRowsToTheRecordedEnd) {
    window_backspace(Chat.sysop);
    EXPECT_EQ(Chat.sysop.row, 4);
    EXPECT_EQ(Chat.sysop.column, 2);
    type(Chat.caller, "abc");
    window_enter(Chat.caller);
    EXPECT_EQ(Chat.caller.row, 16);
    window_backspace(Chat.caller);
    EXPECT_EQ(Chat.caller.row, 15);
    EXPECT_EQ(Chat.caller.column, 35);
    window_backspace(Chat.caller);
    EXPECT_EQ(cells(15, 32, 35), "ab  ");
    type(Chat.caller, "z");
    EXPECT_EQ(cells(15, 32, 34), "abz");
}

TEST_F(ChatTest, ClearBlanksOnlyItsOwnWindow) {
    type(Chat.sysop, "stay");
    type(Chat.caller, "go away");
    window_enter(Chat.caller);
    type(Chat.caller, "more");
    window_clear(Chat.caller);
    for (int r = 15; r <= 22; ++r) EXPECT_EQ(cells(r, 32, 78), std::string(47, ' ')) << "row " << r;
    EXPECT_EQ(cells(4, 2, 5), "stay");
    EXPECT_EQ(Chat.caller.row, 15);
    EXPECT_EQ(Chat.caller.column, 32);
}

// Typed codes never act, before or after the word carrying them wraps,
// even while the codes of the door's own texts are on.
TEST_F(ChatTest, TypedCodesStayTextAcrossAWrap) {
    load_quiet_records();
    Door.CodesEnabled = true;
    const std::string typed[] = {"@CLS@", "@X1F@BEEP@"};
    for (const std::string& code : typed) {
        window_clear(Chat.caller);
        type(Chat.sysop, "x");
        std::string filler(44 - code.size() + 1, 'a');
        type(Chat.caller, filler.substr(0, filler.size() - 1) + " " + code.substr(0, code.size() - 1));
        EXPECT_EQ(cells(15, 76 - static_cast<int>(code.size()) + 1, 75), code.substr(0, code.size() - 1));
        type(Chat.caller, code.substr(code.size() - 1));
        EXPECT_EQ(cells(16, 32, 31 + static_cast<int>(code.size())), code) << code;
        EXPECT_EQ(screen_attr(32, 16), 0x04) << code;
        EXPECT_EQ(cells(4, 2, 2), "x") << code;  // nothing was cleared
    }
    Door.RecordsLoaded = false;
}

// Keys from both sides through the real key reader and the loop, ended by ESC.
class ChatLoopTest : public ChatTest {
protected:
    void SetUp() override { start("/N1"); }

    // Bytes from the caller, due the given hundredths from now.
    void arrive_in(const std::string& bytes, int hundredths) {
        plat.link.arrive(bytes, plat.clock.now_hundredths + hundredths);
    }

    // The screen as it stood when the caller's last ESC was read: the chat's
    // ending wipes both screens after it.
    std::string row_at_end(int row) const {
        std::string s;
        for (int c = 1; c <= kScreenCols; ++c) s += static_cast<char>(at_end[((row - 1) * 80 + c - 1) * 2]);
        return s;
    }
    std::string cells_at_end(int row, int from, int to) const { return row_at_end(row).substr(from - 1, to - from + 1); }
    std::uint8_t attr_at_end(int col, int row) const { return at_end[((row - 1) * 80 + col - 1) * 2 + 1]; }

    int run_until_exit() {
        plat.link.on_read = [this](std::uint8_t b) {
            if (b == 27) at_end = Console.cells;
        };
        return exit_code_after([&] { run_chat(); });
    }

    std::array<std::uint8_t, kScreenBytes> at_end{};
};

TEST_F(ChatLoopTest, EachSidesKeysGoToItsWindowAndEscEnds) {
    plat.keyboard.type("sysop");
    plat.link.arrive("caller");
    arrive_in("\x1B", 500);  // a lone ESC from the caller, well after
    EXPECT_EQ(run_until_exit(), 0);
    EXPECT_EQ(cells_at_end(4, 2, 6), "sysop");
    EXPECT_EQ(cells_at_end(15, 32, 37), "caller");
    EXPECT_NE(screen_row(2).find("Don't Be So Vexo Next Time"), std::string::npos);  // after the wipe
}

// What the caller sent before the chat screen was drawn, or so soon after
// it that nobody can have answered it, was meant for the host: a line end at
// its front (the Enter that chose the door) is dropped, anything else stays
// as typed. The caller types "then" a second after the screen.
TEST_F(ChatLoopTest, ALineEndSentBeforeTheChatScreenIsDropped) {
    const struct {
        const char* name;
        std::string before;
        int at;               // hundredths after the start
        const char* rows[2];  // the caller's window's first two rows then
    } cases[] = {
        {"a lone CR", "\r", 0, {"then", ""}},
        {"CR LF", "\r\n", 0, {"then", ""}},
        {"CR NUL", std::string("\r\0", 2), 0, {"then", ""}},
        {"LF, a cooked pty's Enter", "\n", 0, {"then", ""}},
        {"a CR before text typed ahead", "\rhi ", 0, {"hi then", ""}},
        {"text typed ahead keeps its Enter", "hi\r", 0, {"hi", "then"}},
        {"only the first of two Enters", "\r\r", 0, {"", "then"}},
        {"a CR handed on a tenth of a second late", "\r", 10, {"then", ""}},
        {"a CR half a second after the screen is the caller's", "\r", 50, {"", "then"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start("/N1");
        plat.link.rx.clear();
        arrive_in(c.before, c.at);
        arrive_in("then", 100);
        arrive_in("\x1B", 500);
        EXPECT_EQ(run_until_exit(), 0);
        for (int i = 0; i < 2; ++i) {
            std::string want = c.rows[i];
            want.resize(10, ' ');
            EXPECT_EQ(cells_at_end(15 + i, 32, 41), want) << "row " << 15 + i;
        }
    }
}

TEST_F(ChatLoopTest, ArrowKeysChangeTheSidesColourAndRedrawTheNames) {
    plat.link.arrive("\x1B[A");       // caller: up, red 4 -> 5
    plat.keyboard.type_extended(80);  // sysop: down, green 2 -> 1
    plat.keyboard.type("s");
    arrive_in("c", 10);
    arrive_in("\x1B", 500);
    EXPECT_EQ(run_until_exit(), 0);
    EXPECT_EQ(Chat.caller.colour, 5);
    EXPECT_EQ(Chat.sysop.colour, 1);
    EXPECT_EQ(attr_at_end(44, 23), 0x05);
    EXPECT_EQ(attr_at_end(18, 3), 0x01);
    EXPECT_EQ(attr_at_end(2, 4), 0x01);
    EXPECT_EQ(attr_at_end(32, 15), 0x05);
}

TEST_F(ChatLoopTest, ColourWrapsBetweenOneAndFifteen) {
    Chat.caller.colour = 15;
    Chat.sysop.colour = 1;
    plat.link.arrive("\x1B[A");
    plat.keyboard.type_extended(80);
    arrive_in("\x1B", 500);
    EXPECT_EQ(run_until_exit(), 0);
    EXPECT_EQ(Chat.caller.colour, 1);
    EXPECT_EQ(Chat.sysop.colour, 15);
}

TEST_F(ChatLoopTest, BackquoteAndUnknownKeysLeaveTheWindowsAlone) {
    plat.link.arrive("ab`\x01\x1B[Zc");
    arrive_in("\x1B", 500);
    EXPECT_EQ(run_until_exit(), 0);
    // The backquote writes two at the cursor and moves no window's cursor,
    // so the next letter lands on the first of them. CTRL-A does nothing;
    // an unknown ESC [ sequence gives its final byte, typed.
    EXPECT_EQ(cells_at_end(15, 32, 36), "abZc ");
    EXPECT_EQ(Chat.caller.column, 36);
}

// The Backspace key of most terminals sends DEL.
TEST_F(ChatLoopTest, CallersDelIsBackspace) {
    plat.link.arrive("abc\x7F\x7F" "d");
    arrive_in("\x1B", 500);
    EXPECT_EQ(run_until_exit(), 0);
    EXPECT_EQ(cells_at_end(15, 32, 35), "ad  ");
    EXPECT_EQ(Chat.caller.column, 34);
}

TEST_F(ChatLoopTest, FlashMessageRunsTenStepsThenTheBarComesBack) {
    Chat.flash_message = "Hello there";
    arrive_in("\x1B", 2000);
    EXPECT_EQ(run_until_exit(), 0);
    EXPECT_TRUE(Chat.flash_message.empty());
    EXPECT_EQ(cells_at_end(13, 37, 42), "ZUDOV!");
}

TEST_F(ChatLoopTest, MarqueeScrollsThroughTheFieldAndEnds) {
    Chat.title_marquee = Text(std::string(22, ' ') + "Knock knock" + std::string(5, ' '));
    arrive_in("\x1B", 5000);
    EXPECT_EQ(run_until_exit(), 0);
    EXPECT_TRUE(Chat.title_marquee.empty());
    EXPECT_EQ(Chat.marquee_pos, 0);
    EXPECT_EQ(cells_at_end(13, 28, 51).substr(9, 6), "ZUDOV!");
}

}  // namespace

namespace {

class ChatScreenTest : public ::testing::Test {
protected:
    FakePlatform plat;
    void SetUp() override {
        console_reset();
        kit_init();
        Chat = ChatState{};
        write_chat_host_files();
        const char* argv[] = {"vexochat", "/L", nullptr};
        chat_startup(2, argv);
    }
};

TEST_F(ChatScreenTest, TitleBarFillsColumns28To51InItsColours) {
    draw_title_bar();
    struct Span {
        int from, to;
        const char* cells;
        std::uint8_t attr;
    };
    const Span spans[] = {
        {28, 32, "\xFA=\xF0\xC4\xC4", 0x08}, {33, 34, "\xC4\xC4", 0x0B}, {35, 36, "\xC4\xC4", 0x0F},
        {37, 42, "ZUDOV!", 0x07},           {43, 44, "\xC4\xC4", 0x0F}, {45, 46, "\xC4\xC4", 0x0B},
        {47, 51, "\xC4\xC4\xF0=\xFA", 0x08},
    };
    for (const Span& s : spans) {
        EXPECT_EQ(screen_row(13).substr(s.from - 1, s.to - s.from + 1), s.cells) << "from column " << s.from;
        for (int c = s.from; c <= s.to; ++c) EXPECT_EQ(screen_attr(c, 13), s.attr) << "column " << c;
    }
    EXPECT_EQ(screen_row(13).substr(0, 27), std::string(27, ' '));
}

TEST_F(ChatScreenTest, NamesAreCentredTwentyWideInTheSidesColours) {
    load_quiet_records();
    Door.Config.set_text(1374, 35, "Bob");
    Door.ExitInfo.set_text(241, 35, "A caller whose name is far too long");
    Chat.caller.colour = 12;
    draw_names();
    EXPECT_EQ(screen_row(3).substr(17, 20), std::string(8, ' ') + "Bob" + std::string(9, ' '));
    EXPECT_EQ(screen_row(23).substr(43, 20), "A caller whose name ");
    EXPECT_EQ(screen_attr(18, 3), 0x02);
    EXPECT_EQ(screen_attr(44, 23), 0x0C);
    Door.RecordsLoaded = false;
}

}  // namespace

// What typing puts on the line, byte for byte: the guard of the chat's
// economy on a slow line. Moves and colour codes that change nothing send
// nothing, so a key after the same side's last one sends only itself.
class ChatBytesTest : public ChatTest {
protected:
    // The windows look at the supervision's checks once in a pass, as the
    // chat's loop has them do.
    void start(const char* mode) {
        ChatTest::start(mode);
        Door.SuperviseByClock = true;
    }
    void SetUp() override { start("/N1"); }

    std::string typed(ChatWindow& w, const std::string& s) {
        plat.link.tx.clear();
        type(w, s);
        return plat.link.tx;
    }
};

TEST_F(ChatBytesTest, AKeyAfterTheSameSidesLastSendsOnlyItself) {
    for (ChatWindow* w : {&Chat.caller, &Chat.sysop}) {
        typed(*w, "x");  // the first key moves there and sets the colour
        EXPECT_EQ(typed(*w, "hello world, again"), "hello world, again");
    }
}

struct KeyAfter {
    const char* name;
    void (*between)();  // done after the caller's first key
    const char* keys;   // the caller's next keys
    const char* bytes;  // what they send
};

// A key sends only itself where both screens show its side's colour and
// place already; after anything that wrote elsewhere, in another colour, or
// left the caller's cursor unknown, it sends the move and the colour first.
TEST_F(ChatBytesTest, AKeyAfterOtherOutputSendsWhatPutsItRight) {
    const KeyAfter cases[] = {
        {"nothing", [] {}, "z", "z"},
        {"the sysop's key", [] { window_type(Chat.sysop, 'y'); }, "z", "\x1B[0;31m\x1B[15;33fz"},
        {"another colour", [] { door_write_colour_code(0x0E); }, "z", "\x1B[0;31mz"},
        {"a move elsewhere", [] { door_goto(1, 1); }, "z", "\x1B[15;33fz"},
        {"the caller's cursor unknown", [] { Door.RemoteRow = 0; }, "z", "\x1B[15;33fz"},
        {"the colours unknown", [] { Door.RemoteFg = -1; }, "z", "\x1B[0;31mz"},
        {"full colour mode, every key", [] { Door.FullColourMode = true; }, "zz", "\x1B[0;31;40mz\x1B[0;31;40mz"},
        {"nothing, keys that look like a code", [] {}, "@X0Fz", "@X0Fz"},
    };
    for (const KeyAfter& c : cases) {
        SCOPED_TRACE(c.name);
        plat.link.tx.clear();
        start("/N1");
        type(Chat.caller, "x");
        c.between();
        const std::size_t before = plat.link.tx.size();
        type(Chat.caller, c.keys);
        EXPECT_EQ(plat.link.tx.substr(before), c.bytes);
        EXPECT_EQ(cells(Chat.caller.row, 32, 32 + static_cast<int>(std::strlen(c.keys))), std::string("x") + c.keys);
        // Everything the caller got since the start shows the sysop's screen.
        EXPECT_EQ(caller_screen::first_difference(Console.cells.data(),
                                                  caller_screen::drawn(plat.link.tx, caller_screen::Rewrite::None)),
                  "");
    }
}

struct WrapBytes {
    const char* name;
    bool caller;
    const char* fill;   // typed first: the word of 5 then ends the row
    bool frame;         // a character right of the window's row, as a picture's frame
    const char* bytes;  // what the key after the word sends
};

TEST_F(ChatBytesTest, AWrappedWordOfFiveSendsItsMoveExactly) {
    const WrapBytes cases[] = {
        // Back over the word, clear the rest of the row (blank already), to
        // the next row's start and on to the window's first column, the word,
        // the key.
        {"caller", true, "aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaa ", false, "\x1B[5D\x1B[K\r\n\x1B[31Chellox"},
        {"sysop", false, "aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa aa ", false, "\x1B[5D\x1B[K\r\n\x1B[Chellox"},
        // With something right of the row the word is blanked with blanks.
        {"caller beside a frame", true, "aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaa ", true,
         "\x1B[5D     \r\n\x1B[31Chellox"},
        {"sysop beside a frame", false, "aaaaaaaaa aaaaaaaaa aaaaaaaaa aaaaaaaaa aa ", true,
         "\x1B[5D     \r\n\x1B[Chellox"},
    };
    for (const WrapBytes& c : cases) {
        SCOPED_TRACE(c.name);
        start("/N1");
        ChatWindow& w = c.caller ? Chat.caller : Chat.sysop;
        const int frame_col = c.caller ? 79 : 50;
        if (c.frame) {
            door_goto(w.row, static_cast<std::int16_t>(frame_col));
            door_write("\xBA");
        }
        type(w, c.fill);
        type(w, "hello");
        EXPECT_EQ(typed(w, "x"), c.bytes);
        // The moved word and the key start the next row, the old row is blank.
        const int first = c.caller ? 32 : 2;
        EXPECT_EQ(cells(w.row, first, first + 5), "hellox");
        EXPECT_EQ(cells(w.row - 1, first + 39 + (c.caller ? 0 : 4), frame_col - 1),
                  std::string(static_cast<std::size_t>(frame_col - first - 39 - (c.caller ? 0 : 4)), ' '));
        if (c.frame) {
            EXPECT_EQ(static_cast<std::uint8_t>(cells(w.row - 1, frame_col, frame_col)[0]), 0xBA);
        }
    }
}

// Hosts and terminals change bytes on their way to the caller: a line feed
// becomes CR LF, a backspace or tab may not pass. Whatever the windows do,
// line ends, backspaces over a row's start, wraps and scrolls on both
// sides, the caller's screen shows what the sysop's does.
TEST_F(ChatBytesTest, TheCallersScreenIsTheSysopsWhateverTheHostDoesToTheBytes) {
    using caller_screen::Rewrite;
    for (Rewrite r : {Rewrite::None, Rewrite::LfToCrLf, Rewrite::MovesDropped}) {
        SCOPED_TRACE(caller_screen::rewrite_name(r));
        plat.link.tx.clear();
        start("/N1");
        for (ChatWindow* w : {&Chat.sysop, &Chat.caller}) {
            type(*w, "line one");
            window_enter(*w);
        }
        for (ChatWindow* w : {&Chat.sysop, &Chat.caller}) type(*w, "line two");
        for (ChatWindow* w : {&Chat.sysop, &Chat.caller}) {
            for (int i = 0; i < 12; ++i) window_backspace(*w);  // back over the row's start
            type(*w, "one and a half, and a sentence long enough to wrap its last word");
            for (int i = 0; i < 6; ++i) window_enter(*w);
            type(*w, "on the bottom row");
            window_enter(*w);  // scrolls
            type(*w, "after the scroll");
        }
        // The wrapped rows scrolled up by one.
        EXPECT_EQ(cells(4, 2, 22), "to wrap its last word");
        EXPECT_EQ(cells(15, 32, 59), "enough to wrap its last word");
        EXPECT_EQ(cells(11, 2, 17), "after the scroll");
        EXPECT_EQ(cells(22, 32, 47), "after the scroll");
        EXPECT_EQ(caller_screen::first_difference(Console.cells.data(), caller_screen::drawn(plat.link.tx, r)), "");
    }
}

// A scroll writes only the cells that change. A terminal fed every byte the
// door sent (the local emulator, emptied, stands in for it) shows the same
// window as the local screen: rows in several colours, rows that share
// stretches with the row they move onto, short and long gaps, and typed
// text that looks like codes.
TEST_F(ChatBytesTest, AScrollSendsOnlyWhatChangesAndBothScreensAgree) {
    const struct {
        std::uint8_t colour;
        const char* text;
    } lines[] = {
        {4, "abcdefgh ijkl mnop qrst"},   {4, "abcXefgh ijkl mnop qrst uvw"}, {5, "abcXefgh ijkl"},
        {5, "@X1F@CLS@ abc @USERNAME@"},  {9, "@X1F@CLS@ abc"},              {9, "     spaced       out"},
        {12, "a b c d e f g h i j k l m"}, {12, "a b c d e f"},                {4, "last line"},
        {7, "after the scrolls"},          {7, "x"},
    };
    for (const auto& l : lines) {
        Chat.caller.colour = l.colour;
        type(Chat.caller, l.text);
        window_enter(Chat.caller);
    }
    // Eleven lines in eight rows: the last eight show, the bottom row blank.
    for (int i = 0; i < 7; ++i) {
        const std::string want = lines[4 + i].text;
        EXPECT_EQ(cells(15 + i, 32, 31 + static_cast<int>(want.size())), want) << "row " << 15 + i;
        EXPECT_EQ(screen_attr(32, 15 + i), lines[4 + i].colour) << "row " << 15 + i;
    }
    EXPECT_EQ(cells(22, 32, 78), std::string(47, ' '));

    const auto local = Console.cells;
    const std::string sent = plat.link.tx;
    const LocalConsole keep = Console;
    console_reset();
    console_set_window(1, 1, 80, 24);
    for (std::size_t at = 0; at < sent.size(); at += 200) local_ansi_write(Text(std::string_view(sent).substr(at, 200)));
    for (int row = 15; row <= 22; ++row) {
        for (int col = 32; col <= 78; ++col) {
            const std::size_t off = static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2);
            const bool blank = local[off] == ' ' && Console.cells[off] == ' ';
            EXPECT_EQ(Console.cells[off], local[off]) << "row " << row << " column " << col;
            if (blank)
                EXPECT_EQ(Console.cells[off + 1] & 0xF0, local[off + 1] & 0xF0) << "row " << row << " column " << col;
            else
                EXPECT_EQ(Console.cells[off + 1], local[off + 1]) << "row " << row << " column " << col;
        }
    }
    Console = keep;
}

// In the chat (supervised by the clock) a scroll gathers its moves, colours
// and text into few writes, each piece worked out from where the caller's
// cursor and colour stand once the pieces before it are out; elsewhere every
// piece is a write of its own. The same keys send the same bytes both ways
// and leave the same screen: rows in several colours and on blinking
// backgrounds, text that looks like codes, rows to the window's last column,
// scrolls by Enter and by a wrap, each side's scroll starting while the
// cursor stands in the other window, and a line that takes a few bytes at a
// time.
TEST_F(ChatBytesTest, AGatheredScrollSendsWhatSingleWritesSend) {
    struct Run {
        std::string sent;
        std::string cells;
        int scroll_sends = 0;  // the link's sends in the Enters that scroll
    };
    auto run = [&](bool chat, std::size_t take_per_call) {
        Run r;
        plat.link.tx.clear();
        plat.link.send_calls = 0;
        plat.link.take_per_call = take_per_call;
        start("/N1");
        Door.SuperviseByClock = chat;
        const struct {
            ChatWindow* w;
            std::uint8_t colour;
            const char* text;
        } lines[] = {
            {&Chat.caller, 4, "abcdefgh ijkl mnop qrst"}, {&Chat.sysop, 2, "the sysop's first line"},
            {&Chat.caller, 0x9E, "on a blinking background"}, {&Chat.caller, 0x1F, "@X1F@CLS@ abc @USERNAME@ @"},
            {&Chat.sysop, 0xC1, "blinking red on the sysop's side, long enough"},
            {&Chat.caller, 5, "abcdefgh ijkl mnop qrst uvwxyz abcdefgh ijklmnopq"},
            {&Chat.caller, 12, "a b c d e f g h i j k l m"}, {&Chat.sysop, 9, "short"},
        };
        for (int pass = 0; pass < 3; ++pass) {
            for (const auto& l : lines) {
                l.w->colour = static_cast<std::uint8_t>(l.colour + pass);
                type(*l.w, l.text);
                const bool scrolls = l.w->row == (l.w == &Chat.caller ? 22 : 11);
                const int before = plat.link.send_calls;
                window_enter(*l.w);
                if (scrolls) r.scroll_sends += plat.link.send_calls - before;
            }
            // A word that wraps on the bottom row scrolls the window too.
            type(Chat.caller, std::string(30, 'w') + " " + std::string(20, 'z'));
            type(Chat.sysop, std::string(30, 's') + " " + std::string(20, 'y'));
        }
        r.sent = plat.link.tx;
        r.cells.assign(reinterpret_cast<const char*>(Console.cells.data()), Console.cells.size());
        Door.SuperviseByClock = false;
        return r;
    };
    for (std::size_t take : {std::size_t{0}, std::size_t{7}}) {
        SCOPED_TRACE("bytes taken per call: " + std::to_string(take));
        const Run single = run(false, take), gathered = run(true, take);
        EXPECT_EQ(gathered.sent, single.sent);
        EXPECT_EQ(gathered.cells, single.cells);
        EXPECT_EQ(caller_screen::first_difference(Console.cells.data(), caller_screen::drawn(gathered.sent, caller_screen::Rewrite::None)), "");
        if (take == 0) {
            EXPECT_GT(gathered.scroll_sends, 0);
            EXPECT_LT(gathered.scroll_sends, single.scroll_sends / 2);
        }
    }
}
