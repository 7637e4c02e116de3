// The internal chatter on the fake platform: each side types into its own
// window, word wrap and scrolling per window, the ways out, and the cheezy
// chatter inside it.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "chat/caller_screen.h"
#include "chat/chat_host_files.h"
#include "chat/chat_state.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/startup.h"
#include "fakes/fake_platform.h"
#include "nodes/internal_chatter.h"

namespace {

using Cells = std::array<std::uint8_t, kScreenBytes>;

std::string row_of(const Cells& s, int row, int from = 1, int to = 80) {
    std::string out;
    for (int c = from; c <= to; ++c) out += static_cast<char>(s[((row - 1) * 80 + c - 1) * 2]);
    return out;
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

class ChatterTest : public ::testing::Test {
protected:
    FakePlatform plat;
    Cells at_leave{};

    void SetUp() override {
        write_chat_host_files();
        start_chat();
        Door.Config.SetSysopName("Sam Sysop");
        Door.ExitInfo.SetUserName("Carl Caller");
        plat.keyboard.keys.clear();
        plat.link.rx.clear();
        // The screen as the chatter shows it when the caller's CTRL-Q comes.
        plat.link.on_read = [this](std::uint8_t b) {
            if (b != 17) return;
            at_leave = Console.cells;
        };
    }

    // Keys of both sides, each at its time in hundredths from now; the
    // caller's CTRL-Q at `leave_at` ends the chatter.
    void sysop_at(int at, const std::string& keys) { plat.keyboard.type_at(plat.clock.now_hundredths + at, keys); }
    void caller_at(int at, const std::string& bytes) { plat.link.arrive(bytes, plat.clock.now_hundredths + at); }
    void run(int leave_at) {
        caller_at(leave_at, "\x11");
        internal_chatter();
    }
};

TEST_F(ChatterTest, FrameNamesBothSidesAndEachTypesIntoItsOwnWindow) {
    const Cells before = Console.cells;
    sysop_at(10, "hello");
    caller_at(20, "hi there");
    run(100);
    EXPECT_EQ(row_of(at_leave, 1, 1, 20), "\xC4\xC4\\Sam Sysop      /\xC4");
    EXPECT_EQ(row_of(at_leave, 12, 61, 80), "\\    Carl Caller/\xC4\xC4 ");
    EXPECT_NE(row_of(at_leave, 23).find("[ VIVIVOD INTERNAL CHATTER ]"), std::string::npos);
    EXPECT_EQ(trimmed(row_of(at_leave, 2)), "hello");
    EXPECT_EQ(trimmed(row_of(at_leave, 13)), "hi there");
    EXPECT_EQ(at_leave[((2 - 1) * 80) * 2 + 1] & 0x0F, 10);   // the sysop's light green
    EXPECT_EQ(at_leave[((13 - 1) * 80) * 2 + 1] & 0x0F, 11);  // the caller's light cyan
    // Left: the screen before it is back, nothing left on the stack.
    EXPECT_EQ(row_of(Console.cells, 5), row_of(before, 5));
    EXPECT_EQ(Console.stack_depth, 0);
    EXPECT_FALSE(Door.InChatter);
}

TEST_F(ChatterTest, AFullLineMovesItsLastWordToTheNextLine) {
    const std::string line = std::string(73, 'a') + " world";  // 79 bytes
    sysop_at(10, line + "!");
    run(100);
    EXPECT_EQ(trimmed(row_of(at_leave, 2)), std::string(73, 'a'));
    // Typing goes on after the moved word.
    EXPECT_EQ(trimmed(row_of(at_leave, 3)), "world!");
}

TEST_F(ChatterTest, AFullLineWithoutABlankStaysWhole) {
    sysop_at(10, std::string(79, 'x') + "y");
    run(100);
    EXPECT_EQ(row_of(at_leave, 2, 1, 79), std::string(79, 'x'));
    EXPECT_EQ(trimmed(row_of(at_leave, 3)), "y");
}

TEST_F(ChatterTest, EnterOnTheTenthLineScrollsThatWindowOnly) {
    std::string sysop_lines, caller_lines;
    for (int i = 1; i <= 10; ++i) {
        sysop_lines += "s" + std::to_string(i) + (i < 10 ? "\r" : "");
        caller_lines += "c" + std::to_string(i) + "\r";
    }
    sysop_at(10, sysop_lines);
    caller_at(50, caller_lines);
    run(200);
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(trimmed(row_of(at_leave, i + 1)), "s" + std::to_string(i));
    for (int i = 1; i <= 9; ++i) EXPECT_EQ(trimmed(row_of(at_leave, i + 12)), "c" + std::to_string(i + 1));
    EXPECT_EQ(trimmed(row_of(at_leave, 22)), "");
}

TEST_F(ChatterTest, UpOnTheFirstLineGoesToItsStart) {
    sysop_at(10, "abc");
    sysop_at(20, std::string(1, '\0') + "H" + "X");  // Up, then a key at column 0
    run(100);
    EXPECT_EQ(trimmed(row_of(at_leave, 2)), "Xabc");
}

TEST_F(ChatterTest, TheCallersEscapeStaysAndTheSysopsEnds) {
    caller_at(10, "a\x1B");
    caller_at(100, "b");
    caller_at(110, "\x11");
    const Cells blank = at_leave;
    internal_chatter();
    // The caller's ESC was no way out: the chatter read on to its CTRL-Q.
    EXPECT_NE(at_leave, blank);
    EXPECT_EQ(row_of(at_leave, 13, 1, 1), "a");
    EXPECT_TRUE(plat.link.rx.empty());

    SetUp();
    sysop_at(10, "\x1B");
    caller_at(100, "late");
    internal_chatter();
    EXPECT_FALSE(plat.link.rx.empty()) << "the sysop's ESC did not end the chatter";
    EXPECT_FALSE(Door.InChatter);
}

TEST_F(ChatterTest, AltZInsideOpensTheCheezyChatterAndEscComesBack) {
    sysop_at(10, "one");
    sysop_at(20, std::string(1, '\0') + "," + "cheese");  // ALT-Z
    Cells in_cheezy{};
    caller_at(30, "!");
    plat.link.on_read = [&](std::uint8_t b) {
        if (b == '!') in_cheezy = Console.cells;
        if (b == 17) at_leave = Console.cells;
    };
    caller_at(40, "\x1B");  // ESC from either side leaves the cheezy chatter
    run(100);
    EXPECT_NE(row_of(in_cheezy, 1).find("CHEEZY CHATTER!"), std::string::npos);
    // The chatter's own screen came back, with what the sysop had typed.
    EXPECT_EQ(trimmed(row_of(at_leave, 2)), "one");
    EXPECT_NE(row_of(at_leave, 23).find("INTERNAL CHATTER"), std::string::npos);
    EXPECT_FALSE(Door.InCheezyChatter);
    EXPECT_EQ(Console.stack_depth, 0);
}

// The cheezy chatter's Backspace and Down under a host that changes the
// door's bytes (a line feed made CR LF, no backspace passed): the caller's
// screen is the sysop's.
TEST_F(ChatterTest, TheCheezyChattersMovesShowAlikeWhateverTheHostDoesToTheBytes) {
    using caller_screen::Rewrite;
    for (Rewrite r : {Rewrite::None, Rewrite::LfToCrLf, Rewrite::MovesDropped}) {
        SCOPED_TRACE(caller_screen::rewrite_name(r));
        plat.link.tx.clear();
        SetUp();
        sysop_at(10, std::string(1, '\0') + ",");  // ALT-Z
        sysop_at(20, "abx\bc\rdef" + std::string(1, '\0') + "Pg");  // Down before the g
        Cells in_cheezy{};
        std::string sent;
        caller_at(30, "!");
        plat.link.on_read = [&](std::uint8_t b) {
            if (b != '!') return;
            in_cheezy = Console.cells;
            sent = plat.link.tx;
        };
        caller_at(40, "\x1B");
        run(100);
        EXPECT_EQ(trimmed(row_of(in_cheezy, 1, 1, 4)), "\xC4\xC4\\C");
        // The title fills row 1; typing starts below it.
        EXPECT_EQ(trimmed(row_of(in_cheezy, 2)), "abc");
        EXPECT_EQ(trimmed(row_of(in_cheezy, 3)), "def");
        EXPECT_EQ(trimmed(row_of(in_cheezy, 4)), "   g");
        EXPECT_EQ(caller_screen::first_difference(in_cheezy.data(), caller_screen::drawn(sent, r)), "");
    }
}

// A caller's line that spells a code as it is edited shows it as text: no
// code that acts (here the hang-up) runs from what the caller typed.
TEST_F(ChatterTest, ACodeTypedByTheCallerDoesNotAct) {
    // "H@QORCLIK@" typed byte by byte, ten Lefts, then an "@" in front: the
    // rest of the line goes out again as "@H@QORCLIK@".
    std::string keys = "H@QORCLIK@";
    for (int i = 0; i < 10; ++i) keys += "\x1B[D";
    caller_at(10, keys + "@");
    run(400);
    EXPECT_TRUE(plat.link.dtr_changes.empty()) << "the caller's text hung up the line";
}

}  // namespace
