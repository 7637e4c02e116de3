// The sysop's input boxes on the fake platform: the security box's digits,
// the line editor's keys, the uploader box and the runner box's table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "chat/chat_host_files.h"
#include "chat/chat_state.h"
#include "console/direct_video.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/startup.h"
#include "fakes/fake_platform.h"
#include "sysop/input_boxes.h"

namespace {

// A key without a character of its own comes as two bytes, a zero and then its scan code. The zero
// has to be built with a count, because a literal that starts with a zero byte would make an empty
// string.
std::string ext(std::uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }
const std::string kLeft = ext(75), kRight = ext(77), kHome = ext(71), kEnd = ext(79), kDel = ext(83);
const std::string kUp = ext(72), kDown = ext(80);

class BoxTest : public ::testing::Test {
protected:
    FakePlatform plat;

    void SetUp() override {
        write_chat_host_files();
        start_chat();
        // Start-up may leave keys queued and bytes sent; dropping both leaves a test with its own
        // keys and output only.
        plat.keyboard.keys.clear();
        plat.link.tx.clear();
    }
    // Columns count from 1 and both ends are included: cells(11, 5, 14) is substr(4, 10), ten
    // cells.
    static std::string cells(int row, int from, int to) { return screen_row(row).substr(from - 1, to - from + 1); }
};

struct SecurityCase {
    const char* name;
    std::string keys;
    std::uint16_t level;
};

TEST_F(BoxTest, SecurityBoxTakesAtMostFiveDigits) {
    // Typing goes on behind the 20 already in the field, so of 9999 only three digits fit and
    // 20999 results. 99999 & 0xFFFF is 99999 - 65536 = 34463. The backspaces stand in a literal of
    // their own, since a hex escape would take the 9s after it as more hex digits.
    const SecurityCase cases[] = {
        {"a digit after the two of 20", "5\r", 205},
        {"three backspaces and Enter", "\x08\x08\x08\r", 0},
        {"ESC keeps the level", "5\x1B", 20},
        {"a sixth digit is refused", "9999\r", 20999},
        {"five digits past 65535 keep the low 16 bits", "\x08\x08" "99999\r", 99999 & 0xFFFF},
        {"letters and arrows are ignored", "a" + kLeft + "1\r", 201},
    };
    for (const SecurityCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Door.ExitInfo.SetSecurity(20);
        const std::string row5 = screen_row(5), row10 = screen_row(10);
        std::string shown;
        // The box is gone again when security_box returns, so its field row is copied from the
        // first frame that shows the title.
        plat.screen.on_present = [&](const std::uint8_t*) {
            if (shown.empty() && cells(10, 30, 53).find("NEW SECURITY") != std::string::npos) shown = cells(11, 30, 53);
        };
        // Typed a little later, so that the box waits and is shown.
        plat.keyboard.type_at(plat.clock.now_hundredths + 10, c.keys);
        security_box();
        EXPECT_EQ(Door.ExitInfo.Security(), c.level);
        EXPECT_EQ(shown, "\xBA         20\xB0\xB0\xB0        \xBA");
        // Local only: nothing went to the caller, and the screen is back.
        EXPECT_EQ(plat.link.tx.find("SECURITY"), std::string::npos);
        EXPECT_EQ(screen_row(10), row10);
        EXPECT_EQ(screen_row(5), row5);
        // The hook refers to this round's shown, which ends with the round.
        plat.screen.on_present = nullptr;
    }
}

struct EditCase {
    const char* name;
    std::string initial;
    std::string keys;
    std::string result;
    std::string cells;  // columns 5 to 14 of row 11 afterwards
};

TEST_F(BoxTest, EditFieldKeys) {
    // The field takes 8 characters on a strip of 10 dots, so the last two dots show that nothing
    // is written past it. After ESC the result is xy again while the screen still has the typed
    // xyzz.
    const EditCase cases[] = {
        {"typing", "", "abc\r", "abc", "abc......."},
        {"backspace leaves the fill", "", "abc\x08\r", "ab", "ab........"},
        {"home then insert", "bc", kHome + "a\r", "abc", "abc......."},
        {"left and delete", "abcd", kLeft + kLeft + kDel + "\r", "abd", "abd......."},
        {"right stops at the end", "ab", kRight + kRight + "c\r", "abc", "abc......."},
        {"end after home", "ab", kHome + kEnd + "c\r", "abc", "abc......."},
        {"backspace at the start does nothing", "ab", kHome + "\x08\r", "ab", "ab........"},
        {"ESC gives back the first text", "xy", "zz\x1B", "xy", "xyzz......"},
        {"no more than the maximum", "", "1234567890ab\r", "12345678", "12345678.."},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // White 15 on blue 1 makes the attribute 1 * 16 + 15 = 0x1F, the value checked after the
        // edit.
        write_at(5, 11, 15, 1, Text(10, '.'));
        plat.keyboard.keys.clear();
        plat.keyboard.type(c.keys);
        EXPECT_EQ(edit_field(5, 11, 8, Text(c.initial), '.').str(), c.result);
        EXPECT_EQ(cells(11, 5, 14), c.cells);
        EXPECT_EQ(screen_attr(5, 11), 0x1F);  // the cells kept their colour
    }
}

TEST_F(BoxTest, UploaderBoxTellsTheCallerAndPutsTheScreensBack) {
    Door.CodesEnabled = true;
    std::string header, field;
    plat.screen.on_present = [&](const std::uint8_t*) {
        if (header.empty() && cells(4, 4, 73).find("Uploader") != std::string::npos) {
            header = cells(4, 4, 73);
            field = cells(10, 5, 72);
        }
    };
    const std::string row3 = screen_row(3);
    plat.keyboard.type_at(plat.clock.now_hundredths + 10, "A.ZIP\x1B");
    uploader_box();
    // 1 + 41 + 1 + 24 + 3 = 70 cells, columns 4 to 73.
    EXPECT_EQ(header, "\xC9" + std::string(41, '\xCD') + "\xB5 QOR-MENU Uploader v1.0 \xC6\xCD\xBB");
    EXPECT_EQ(field, std::string(27, ' ') + "Give The file(s)" + std::string(25, ' '));
    EXPECT_NE(plat.link.tx.find("SYSOP IS TRYING TO SEND YOU A FILE"), std::string::npos);
    EXPECT_EQ(screen_row(3), row3);
    EXPECT_EQ(Console.stack_depth, 0);
}

TEST_F(BoxTest, UploadRunsZupInTheHostDirectory) {
    setenv("RA", "C:\\RA\\", 1);
    Door.ComPort = 2;
    Door.BaudRate = 19200;
    EXPECT_EQ(upload_command_line("A.ZIP B.ZIP").str(), "C:\\RA\\ZUP.BAT 2 19200 A.ZIP B.ZIP");
    // The environment belongs to the whole process, so RA is set to the current directory for the
    // tests that follow.
    setenv("RA", ".", 1);
}

TEST_F(BoxTest, RunnerBoxEditsTheTableAndKeepsTheSelectionInBounds) {
    for (Text& t : Door.RunnerTable) t.clear();
    Door.RunnerTable[0] = "first";
    Door.RunnerTable[19] = "last";
    // Up on line 1 stays there; Down and Tab move on; Down on line 20 stays.
    std::string keys = kUp + "!" + kDown + "two" + "\t" + "three";
    for (int i = 0; i < 25; ++i) keys += kDown;
    keys += kHome + "L" + "\x1B";
    plat.keyboard.type(keys);
    const std::string row10 = screen_row(10);
    runner_box();
    EXPECT_EQ(Door.RunnerTable[0].str(), "first!");
    EXPECT_EQ(Door.RunnerTable[1].str(), "two");
    EXPECT_EQ(Door.RunnerTable[2].str(), "three");
    // ESC after editing still keeps the edit.
    EXPECT_EQ(Door.RunnerTable[19].str(), "Llast");
    EXPECT_NE(plat.link.tx.find("Sysop is going to show u something!"), std::string::npos);
    EXPECT_EQ(screen_row(10), row10);
    EXPECT_EQ(Console.stack_depth, 0);
}

TEST_F(BoxTest, RunnerBoxTakesOnlyPrintableBytes) {
    for (Text& t : Door.RunnerTable) t.clear();
    // The bytes 1 and 31 lie below the blank, 32, and are dropped. The b is in a separate literal
    // because it would otherwise be read as a third hex digit of the escape before it.
    plat.keyboard.type(std::string("a\x01\x1F") + "b\r");
    runner_box();
    EXPECT_EQ(Door.RunnerTable[0].str(), "ab");
}

}  // namespace
