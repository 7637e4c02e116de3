// Page mode on the fake platform: the reason typed by either side, the page
// with its beep, and every way the page ends, on the fake clock.
#include <gtest/gtest.h>

#include "sysop/status_bar.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "chat/chat_state.h"
#include "chat/page_sequence.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/fossil.h"
#include "door/startup.h"
#include "chat/caller_screen.h"
#include "chat/chat_host_files.h"
#include "fakes/fake_platform.h"

namespace {

const char kLogName[] = "PAGELOG.TXT";

// The texts of the log's lines, without their date, time and node.
std::vector<std::string> log_texts() {
    std::ifstream in(kLogName, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find("\r\n", at);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(at, end - at);
        std::size_t ra = line.find(" RA");
        texts.push_back(ra == std::string::npos ? line : line.substr(ra + 6));
        at = end + 2;
    }
    return texts;
}

using Cells = std::array<std::uint8_t, 4000>;

std::string row_of(const Cells& s, int row, int from, int to) {
    std::string out;
    for (int c = from; c <= to; ++c) out += static_cast<char>(s[((row - 1) * 80 + c - 1) * 2]);
    return out;
}

std::uint8_t attr_of(const Cells& s, int col, int row) { return s[((row - 1) * 80 + col - 1) * 2 + 1]; }

// What paging frame 1 leaves in columns 30 to 49 of row 20.
const std::string kFirstPagingFrame = "[" + std::string(18, '.') + "]";

class PageTest : public ::testing::Test {
protected:
    FakePlatform plat;

    // "/N1": the line to the caller is open, so both sides can type.
    void SetUp() override {
        write_chat_host_files(kLogName);
        start_chat();
        // Tables run the page again in one test: nothing of the last run stays.
        plat.keyboard.keys.clear();
        plat.keyboard.later.clear();
        plat.link.rx.clear();
        plat.screen.tones.clear();
        plat.screen.on_present = nullptr;
    }

    int run_page() {
        return exit_code_after([&] { page_sequence(); });
    }

    void caller_in(const std::string& bytes, int hundredths) {
        plat.link.arrive(bytes, plat.clock.now_hundredths + hundredths);
    }
    void sysop_in(const std::string& keys, int hundredths) {
        plat.keyboard.type_at(plat.clock.now_hundredths + hundredths, keys);
    }

    // The first screen the sysop is shown that passes the test, and the
    // clock when it was shown. The wipe at the end draws over the page, so
    // the page is looked at while it runs.
    struct Capture {
        bool taken = false;
        Cells cells{};
        std::int64_t at = 0;
    };
    void capture_when(Capture& cap, std::function<bool(const Cells&)> test) {
        auto previous = plat.screen.on_present;
        plat.screen.on_present = [this, &cap, test, previous](const std::uint8_t* cells) {
            if (previous) previous(cells);
            if (cap.taken) return;
            Cells now;
            std::memcpy(now.data(), cells, now.size());
            if (!test(now)) return;
            cap.cells = now;
            cap.at = plat.clock.now_hundredths;
            cap.taken = true;
        };
    }
    void capture_page(Capture& cap) {
        capture_when(cap, [](const Cells& s) { return row_of(s, 20, 30, 49) == kFirstPagingFrame; });
    }
};

const std::vector<std::string> kStartedAndDown = {"VexoChat Started!", "VexoChat Down ;-("};

struct Outcome {
    const char* name;
    std::string sysop_now;  // typed ahead by the sysop
    std::string caller_now;
    std::string sysop_later, caller_later;  // 20 seconds in, while the page runs
    std::vector<std::string> log;
};

TEST_F(PageTest, EachOutcomeEndsWithItsLogLines) {
    const Outcome outcomes[] = {
        {"sysop answers with Enter", "hi\r", "", "\r\x1B", "",
         {"VexoChat Started!", "Chat Started!", "VexoChat Down ;-("}},
        {"sysop refuses with ESC", "hi\r", "", "\x1B", "",
         {"VexoChat Started!", "VexoChat: Page Aborted", "VexoChat Down ;-("}},
        {"sysop presses another key", "", "hi\r", "x", "", kStartedAndDown},
        {"caller presses a key", "", "hi\r", "", "z", kStartedAndDown},
        {"ESC while typing the reason", "", "hi\x1B", "", "", kStartedAndDown},
        {"reason too short", "h\r", "", "", "q",
         {"VexoChat Started!", "VexoChat: Reason 2 short!", "VexoChat Down ;-("}},
        // The Enter that chose the door, sent before the page screen, is the
        // host's: the reason that follows it pages.
        {"a line end before the page screen", "", "\rhi\r", "\x1B", "",
         {"VexoChat Started!", "VexoChat: Page Aborted", "VexoChat Down ;-("}},
        {"nobody answers", "hi\r", "", "", "",
         {"VexoChat Started!", "Sysop NOT available", "VexoChat Down ;-("}},
    };
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.name);
        SetUp();
        plat.keyboard.type(o.sysop_now);
        plat.link.arrive(o.caller_now);
        if (!o.sysop_later.empty()) sysop_in(o.sysop_later, 2000);
        if (!o.caller_later.empty()) caller_in(o.caller_later, 2000);
        EXPECT_EQ(run_page(), 0);
        EXPECT_EQ(log_texts(), o.log);
    }
}

TEST_F(PageTest, AnsweredPageOpensTheChatScreenWithItsStartWindows) {
    plat.keyboard.type("hi\r");
    sysop_in("\r", 1500);
    caller_in("ok", 1600);
    sysop_in("\x1B", 1700);
    Capture chat;
    capture_when(chat, [](const Cells& s) { return row_of(s, 15, 32, 33) == "ok"; });
    EXPECT_EQ(run_page(), 0);
    ASSERT_TRUE(chat.taken);
    // The caller's first key after the answer is the chat's, in the
    // caller's start colour at the window's start.
    EXPECT_EQ(attr_of(chat.cells, 32, 15), 0x04);
    EXPECT_EQ(row_of(chat.cells, 13, 37, 42), "ZUDOV!");
}

TEST_F(PageTest, CallersKeyEndsThePageAndIsLeftUnread) {
    plat.link.arrive("hi\r");
    caller_in("z", 1500);
    Capture page;
    capture_page(page);
    EXPECT_EQ(run_page(), 0);
    EXPECT_TRUE(page.taken);
    // The key still waits, the next the door would read, and nothing after it.
    EXPECT_EQ(fossil_peek(), 'z');
    fossil_read();
    EXPECT_EQ(fossil_peek(), -1);
    // A beep every fifth of a second from the page's start, about two
    // seconds in, to the key: the page stopped at the key.
    std::size_t beeps = plat.screen.tones.size() / 2;
    EXPECT_GE(beeps, 60u);
    EXPECT_LE(beeps, 68u);
}

struct PageLength {
    bool scroll_lock;
    std::int64_t hundredths;  // from the first paging frame to the time-out
    std::size_t beeps;
};

TEST_F(PageTest, PageRunsTenCyclesBeepingUnlessScrollLockIsOn) {
    const PageLength cases[] = {{false, 7200, 360}, {true, 3600, 0}};
    for (const PageLength& c : cases) {
        SCOPED_TRACE(c.scroll_lock ? "Scroll Lock on" : "Scroll Lock off");
        SetUp();
        plat.keyboard.scroll = c.scroll_lock;
        plat.link.arrive("hi\r");
        Capture page, timed_out, bad_luck;
        capture_page(page);
        capture_when(timed_out, [](const Cells& s) { return row_of(s, 20, 28, 51) == "[You can't page all day]"; });
        capture_when(bad_luck, [](const Cells& s) {
            return row_of(s, 20, 30, 49) == "[.....Bad Luck.....]" && attr_of(s, 36, 20) == 0x0F;
        });
        EXPECT_EQ(run_page(), 0);
        ASSERT_TRUE(page.taken && timed_out.taken && bad_luck.taken);
        EXPECT_NEAR(static_cast<double>(timed_out.at - page.at), static_cast<double>(c.hundredths), 2.0);

        ASSERT_EQ(plat.screen.tones.size(), 2 * c.beeps);
        for (std::size_t i = 0; i < plat.screen.tones.size(); ++i)
            ASSERT_EQ(plat.screen.tones[i], i % 2 == 0 ? 1000 : 0) << "tone " << i;

        // The time-out's line was blanked before the last frames: they are
        // two columns narrower on each side.
        EXPECT_EQ(row_of(bad_luck.cells, 20, 28, 29), "  ");
        EXPECT_EQ(row_of(bad_luck.cells, 20, 50, 51), "  ");
        EXPECT_EQ(attr_of(bad_luck.cells, 30, 20), 0x0D);
        EXPECT_EQ(attr_of(bad_luck.cells, 31, 20), 0x08);
        EXPECT_EQ(attr_of(bad_luck.cells, 49, 20), 0x0D);
        EXPECT_EQ(log_texts()[1], "Sysop NOT available");
        plat.keyboard.scroll = false;
    }
}

// Keys the sysop types while "Bad Luck" flashes are thrown away rather than
// left in the keyboard for the host to read after the door.
TEST_F(PageTest, KeysDuringBadLuckAreDiscarded) {
    plat.link.arrive("hi\r");
    Capture bad_luck;
    capture_when(bad_luck, [](const Cells& s) { return row_of(s, 20, 30, 49) == "[.....Bad Luck.....]"; });
    // The page starts about two seconds in and runs 72; the time-out's
    // frames take one and a half more.
    sysop_in("abc", 205 + 7200 + 150 + 40);
    EXPECT_EQ(run_page(), 0);
    ASSERT_TRUE(bad_luck.taken);
    EXPECT_LT(bad_luck.at, 12 * 360000 + 205 + 7200 + 150 + 40);
    EXPECT_TRUE(plat.keyboard.keys.empty());
    EXPECT_TRUE(plat.keyboard.later.empty());
}

TEST_F(PageTest, PictureThenPromptThenReasonFromBothSides) {
    std::ofstream("VC-WCHAT.ANS", std::ios::binary) << "\x1B[2J\x1B[1;1HPAGE PICTURE";
    plat.keyboard.type("Hi");
    caller_in("yo\r", 50);
    sysop_in("\x1B", 1000);
    Capture page;
    capture_page(page);
    EXPECT_EQ(run_page(), 0);
    ASSERT_TRUE(page.taken);
    const Cells& s = page.cells;
    EXPECT_EQ(row_of(s, 1, 1, 12), "PAGE PICTURE");
    EXPECT_EQ(row_of(s, 14, 26, 53), "Type Here yar reason man ;-)");
    EXPECT_EQ(attr_of(s, 26, 14), 0x08);  // the flash's last colour
    EXPECT_EQ(row_of(s, 14, 25, 25), " ");
    EXPECT_EQ(row_of(s, 16, 14, 19), " Hiyo ");
    // The paging frame at row 20, brackets magenta around grey dots.
    EXPECT_EQ(attr_of(s, 30, 20), 0x0D);
    EXPECT_EQ(attr_of(s, 31, 20), 0x08);
    EXPECT_EQ(attr_of(s, 49, 20), 0x0D);
    EXPECT_EQ(log_texts()[1], "VexoChat: Page Aborted");
}

// The reason as the caller sees it under a host that changes the door's
// bytes (a line feed made CR LF, no backspace or tab passed): where the
// sysop sees it, backspaces and all, below a picture of several lines.
TEST_F(PageTest, TheCallerSeesTheReasonWhereTheSysopDoesWhateverTheHostDoesToTheBytes) {
    using caller_screen::Rewrite;
    for (Rewrite r : {Rewrite::None, Rewrite::LfToCrLf, Rewrite::MovesDropped}) {
        SCOPED_TRACE(caller_screen::rewrite_name(r));
        SetUp();
        plat.link.tx.clear();
        std::ofstream("VC-WCHAT.ANS", std::ios::binary) << "\x1B[2J\x1B[1;1H  PAGE\r\n  PICTURE\r\n";
        caller_in("line one\x7F\x7F\x7Ftwo\x08 and more\r", 50);
        sysop_in("\x1B", 1000);
        bool taken = false;
        caller_screen::Cells sysop{};
        std::string sent;
        plat.screen.on_present = [&](const std::uint8_t* cells) {
            if (taken) return;
            Cells now;
            std::memcpy(now.data(), cells, now.size());
            if (row_of(now, 20, 30, 49) != kFirstPagingFrame) return;
            std::memcpy(sysop.data(), cells, sysop.size());
            sent = plat.link.tx;
            taken = true;
        };
        EXPECT_EQ(run_page(), 0);
        ASSERT_TRUE(taken);
        // The blank is no character; the dot stays where the backspace put it.
        EXPECT_EQ(row_of(sysop, 16, 15, 30), "line tw\xFA" "and more");
        EXPECT_EQ(caller_screen::first_difference(sysop.data(), caller_screen::drawn(sent, r)), "");
    }
}

TEST_F(PageTest, ReasonCharactersShowInTheColourOfTheirClass) {
    struct Shown {
        std::uint8_t key;
        std::uint8_t attr;
    };
    // Each class at both its ends. 255 changes no colour, so it keeps the
    // light blue of the key before it.
    const Shown shown[] = {
        {'!', 0x02}, {'/', 0x02}, {'0', 0x0A}, {'9', 0x0A}, {':', 0x02}, {'@', 0x02}, {'A', 0x0C},
        {'Z', 0x0C}, {'[', 0x02}, {'`', 0x02}, {'a', 0x04}, {'z', 0x04}, {'{', 0x02}, {'~', 0x02},
        {0x7F, 0x09}, {0xFE, 0x09}, {0xFF, 0x09},
    };
    std::string keys;
    for (const Shown& k : shown) keys += static_cast<char>(k.key);
    plat.keyboard.type(keys + "\r");
    sysop_in("\x1B", 1000);
    Capture page;
    capture_page(page);
    EXPECT_EQ(run_page(), 0);
    ASSERT_TRUE(page.taken);
    for (std::size_t i = 0; i < std::size(shown); ++i) {
        int col = 15 + static_cast<int>(i);
        EXPECT_EQ(page.cells[((16 - 1) * 80 + col - 1) * 2], shown[i].key) << "column " << col;
        EXPECT_EQ(attr_of(page.cells, col, 16), shown[i].attr) << "key " << int(shown[i].key);
    }
}

struct Reason {
    const char* name;
    std::string keys;      // Enter follows
    std::string cells;     // row 16 from column 15
    std::string dot_at;    // 'd' under each cell that holds the dark-grey dot
    bool caller = false;   // typed by the caller, not the sysop
};

TEST_F(PageTest, BackspaceLeavesADotWhereTheNextKeyGoes) {
    const Reason reasons[] = {
        {"typing, two backspaces, typing", "abc\b\bX", "aX\xFA ", "  d "},
        {"backspace first stays in column 16", "\bab", " ab ", "    "},
        {"a second backspace goes back to column 15", "\b\bxy", "xy  ", "    "},
        // The Backspace key of most terminals sends DEL.
        {"the caller's DEL is backspace", "abc\x7F\x7FX", "aX\xFA ", "  d ", true},
    };
    for (const Reason& r : reasons) {
        SCOPED_TRACE(r.name);
        SetUp();
        if (r.caller)
            plat.link.arrive(r.keys + "\r");
        else
            plat.keyboard.type(r.keys + "\r");
        sysop_in("\x1B", 1000);
        Capture page;
        capture_page(page);
        EXPECT_EQ(run_page(), 0);
        ASSERT_TRUE(page.taken);
        EXPECT_EQ(row_of(page.cells, 16, 15, 14 + static_cast<int>(r.cells.size())), r.cells);
        for (std::size_t i = 0; i < r.dot_at.size(); ++i) {
            if (r.dot_at[i] != 'd') continue;
            EXPECT_EQ(attr_of(page.cells, 15 + static_cast<int>(i), 16), 0x08) << "column " << 15 + i;
        }
    }
}

using Paged = HookCalls<PageDetails>;

TEST_F(PageTest, TheSysopIsToldTheReasonAsItsRowShowsIt) {
    struct Told {
        const char* keys;
        const char* reason;
    };
    const Told cases[] = {
        {"my upload", "my upload"},
        {"abc\b\bX", "aX"},
        {"ab\x01 c  ", "ab  c"},
    };
    for (const Told& c : cases) {
        SCOPED_TRACE(c.keys);
        SetUp();
        Paged::count = 0;
        Plat.page_command = Paged::record;
        std::string keys = c.keys;
        plat.link.arrive(keys + "\r");
        sysop_in("\x1B", 500);
        EXPECT_EQ(run_page(), 0);
        Plat.page_command = nullptr;
        EXPECT_EQ(Paged::count, 1);
        EXPECT_EQ(Paged::last.reason, c.reason);
        // The status bar's F9 page shows it.
        draw_status_bar(9);
        EXPECT_EQ(screen_row(25).substr(6, 13 + std::string(c.reason).size()), std::string("\xB3Page Reason:") + c.reason);
        EXPECT_EQ(Paged::last.node, 1);
        EXPECT_EQ(Paged::last.name, Door.ExitInfo.UserName().str());
    }
}

TEST_F(PageTest, ReasonPastColumn66KeepsOverwritingItsLastCell) {
    std::string reason;
    for (int i = 0; i < 60; ++i) reason += static_cast<char>('a' + i % 26);
    plat.link.arrive(reason + "\r");
    sysop_in("\x1B", 1000);
    Capture page;
    capture_page(page);
    EXPECT_EQ(run_page(), 0);
    ASSERT_TRUE(page.taken);
    EXPECT_EQ(row_of(page.cells, 16, 15, 65), reason.substr(0, 51));
    EXPECT_EQ(row_of(page.cells, 16, 66, 67), std::string(1, reason.back()) + " ");
}

// Control keys are not drawn, so none of them beeps, clears or moves the
// cursor; they still take a column. A remote escape sequence becomes one key
// whose low byte shows.
TEST_F(PageTest, ControlBytesInTheReasonTakeAColumnButDrawNothing) {
    plat.link.arrive("a\x01\x07\x0C" "b\x1B[A\x1B[2Jc\r");
    sysop_in("\x1B", 1000);
    Capture page;
    capture_page(page);
    EXPECT_EQ(run_page(), 0);
    ASSERT_TRUE(page.taken);
    // a, three unwritten control keys, b, Up (H), ESC [ 2 (2), J, c.
    EXPECT_EQ(row_of(page.cells, 16, 15, 24), "a   bH2Jc ");
    EXPECT_EQ(attr_of(page.cells, 20, 16), 0x04);  // 'H' keeps b's red
    EXPECT_EQ(attr_of(page.cells, 21, 16), 0x0A);  // '2' is a digit
    EXPECT_EQ(plat.screen.beeps, 0);
    EXPECT_EQ(row_of(page.cells, 14, 26, 53), "Type Here yar reason man ;-)");
}

struct Length {
    std::string reason;
    bool too_short;
};

TEST_F(PageTest, TwoColumnStepsBeforeEnterAreEnoughToPage) {
    const Length lengths[] = {
        {"hi", false}, {"h", true}, {" ", true}, {"  ", false}, {"", true}, {"\b", true}, {"ab\b\b", true},
    };
    for (const Length& l : lengths) {
        SCOPED_TRACE("reason \"" + l.reason + "\"");
        SetUp();
        // Typed once the page screen is up (a lone Enter before it is the host's).
        caller_in(l.reason + "\r", 50);
        sysop_in("x", 1000);
        EXPECT_EQ(run_page(), 0);
        std::vector<std::string> log = log_texts();
        ASSERT_EQ(log.size(), l.too_short ? 3u : 2u);
        if (l.too_short) {
            EXPECT_EQ(log[1], "VexoChat: Reason 2 short!");
        }
    }
}

TEST_F(PageTest, ReasonTooShortAnimatesEnterUntilAKeyArrives) {
    plat.link.arrive("h\r");
    caller_in("k", 3000);
    Capture message, enter16, enter31;
    capture_when(message, [](const Cells& s) { return row_of(s, 21, 30, 58) == "This Is To VEXO For WOrds -;)"; });
    capture_when(enter16, [](const Cells& s) { return row_of(s, 16, 15, 31) == "E  N  T  E  R  ! "; });
    // Frames 17 to 31 shrink by one cell each and end in a dot, so after
    // frame 31 every cell they covered holds the last dot written there.
    capture_when(enter31, [](const Cells& s) { return row_of(s, 16, 15, 31) == "!" + std::string(15, '\xFA') + " "; });
    EXPECT_EQ(run_page(), 0);
    ASSERT_TRUE(message.taken && enter16.taken && enter31.taken);
    EXPECT_EQ(attr_of(message.cells, 30, 21), 0x0E);
    EXPECT_EQ(attr_of(enter16.cells, 15, 16), 0x0A);
    EXPECT_EQ(attr_of(enter16.cells, 30, 16), 0x0B);
    EXPECT_EQ(attr_of(enter31.cells, 16, 16), 0x08);
    // The animation ran until the key, then the door ended.
    EXPECT_GE(plat.clock.now_hundredths, 12 * 360000 + 3000);
    EXPECT_EQ(log_texts()[1], "VexoChat: Reason 2 short!");
}

TEST_F(PageTest, SysopsRefusalFlashesAbortedWithoutPaging) {
    plat.link.arrive("hi\r");
    sysop_in("\x1B", 500);
    Capture aborted;
    capture_when(aborted, [](const Cells& s) {
        return row_of(s, 20, 30, 49) == "[.....Aborted!.....]" && attr_of(s, 36, 20) == 0x0F;
    });
    EXPECT_EQ(run_page(), 0);
    ASSERT_TRUE(aborted.taken);
    EXPECT_EQ(attr_of(aborted.cells, 31, 20), 0x08);
    EXPECT_EQ(attr_of(aborted.cells, 44, 20), 0x08);
}

struct Frame {
    const char* name;
    Text text;
    const char* expected;
};

TEST(PageFrames, FramesAreTheTextsBothScreensAreSent) {
    const Frame frames[] = {
        {"paging 1", paging_frame(1), "@X0D[@X08..................@X0D]@X0F"},
        {"paging 2", paging_frame(2), "@X0D[@X08.................@X07P@X0D]@X0F"},
        {"paging 18", paging_frame(18), "@X0D[@X08.@X07Paging the skizzo@X0D]@X0F"},
        {"paging 19", paging_frame(19), "@X0D[@X07Paging the skizzo@X08.@X0D]@X0F"},
        {"paging 25", paging_frame(25), "@X0D[ @X07the skizzo@X08.......@X0D]@X0F"},
        {"paging 29", paging_frame(29), "@X0D[ @X07skizzo@X08...........@X0D]@X0F"},
        {"paging 35", paging_frame(35), "@X0D[@X07o@X08.................@X0D]@X0F"},
        {"paging 36", paging_frame(36), "@X0D[@X08................. @X0D]@X0F"},
        {"intro 1", intro_frame(1), "@X08[@X0E               H@X08]"},
        {"intro 16", intro_frame(16), "@X08[@X0EHere We Go Dewde@X08]"},
        {"enter 1", enter_frame(1), "@X0B!"},
        {"enter 16", enter_frame(16), "@X0AE  N  T  E  R  @X0B!"},
        {"enter 17", enter_frame(17), "@X0AE  N  T  E  R @X0B!@X08\xFA"},
        {"enter 31", enter_frame(31), "@X0B!@X08\xFA"},
    };
    for (const Frame& f : frames) EXPECT_EQ(f.text.str(), f.expected) << f.name;
}

// Every paging frame fills the same 20 cells: 18 of field between brackets.
TEST(PageFrames, EveryPagingFrameIsTwentyCellsWide) {
    for (int f = 1; f <= 36; ++f) {
        Text t = paging_frame(f);
        std::size_t cells = 0;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (t[i] == '@' && i + 1 < t.size() && t[i + 1] == 'X') i += 3;
            else ++cells;
        }
        EXPECT_EQ(cells, 20u) << "frame " << f;
    }
}

// The fourth parameter chooses the page; anything else is the sysop's chat.
TEST(PageMode, FourthParameterRPagesTheSysop) {
    struct Mode {
        const char* parameter;
        std::vector<std::string> log;
    };
    const Mode modes[] = {
        {"/r", {"VexoChat Started!", "VexoChat: Page Aborted", "VexoChat Down ;-("}},
        {"-Rhubarb", {"VexoChat Started!", "VexoChat: Page Aborted", "VexoChat Down ;-("}},
        {"/X", {"VexoChat Started!", "VexoChat: Sysop Initiated Chat", "Chat Started!", "VexoChat Down ;-("}},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.parameter);
        FakePlatform plat;
        write_chat_host_files(kLogName);
        std::ofstream("Macro.lst", std::ios::binary) << "HELLO\r\nHello there\r\n";
        console_reset();
        kit_init();
        plat.keyboard.type("hi\r\x1B");
        const char* argv[] = {"vexochat", "/B38400", "/P1", "/N1", m.parameter, nullptr};
        int code = -1;
        try {
            chat_main(5, argv);
        } catch (const ExitCalled& e) {
            code = e.code;
        }
        EXPECT_EQ(code, 0);
        EXPECT_EQ(log_texts(), m.log);
    }
}

}  // namespace
