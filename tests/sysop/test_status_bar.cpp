/*
 * Draws the sysop's status bar into a screen that can be read back and compares row 25 with whole
 * expected rows, their colours and the page number stored in the caller record. A test loads the
 * records first, then puts its own values into the shared Door state and the fake clock, and draws
 * last, since a draw shows what it finds at that moment. The credit marquee also depends on
 * earlier draws: its place and its draw count stay in Door between calls, so those tests either
 * count draws or set both numbers by hand. Amounts of free memory differ between machines, so only
 * their form is checked on the bar, while their shortening is tested on fixed numbers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "sysop/status_bar.h"
#include "door/door_state.h"
#include "door/drop_files.h"
#include "door/records_fixture.h"

namespace {

using door_test::RecordsSession;

// The result is exactly width characters: longer text is cut first, shorter text is filled with
// blanks.
std::string padded(const std::string& s, std::size_t width) {
    std::string t = s.substr(0, width);
    t.resize(width, ' ');
    return t;
}

// A caller record with every field the pages show.
void fill_caller() {
    ExitInfoRecord& x = Door.ExitInfo;
    x.SetUserName("Jan van der Berg");
    x.SetLocation("Utrecht");
    x.SetBaudRate(28800);
    x.SetWantChat(1);
    x.SetSecurity(100);
    // The lowest bit is shown first: 0x05 has bits 0 and 2 and reads X-X-----, while 0x80 has only
    // bit 7 and reads -------X.
    x.SetFlagsA(0x05);
    x.SetFlagsB(0x80);
    x.SetFlagsC(0xFF);
    x.SetFlagsD(0x00);
    x.SetVoicePhone("030-1234567");
    x.SetDataPhone("030-7654321");
    x.SetNoCalls(321);
    x.SetDownloads(12);
    x.SetDownloadsK(3456);
    x.SetUploads(7);
    x.SetUploadsK(890);
    x.SetFirstDate("01-02-95");
    x.SetBirthDate("03-04-70");
    x.SetSubDate("05-06-97");
    x.SetLastDate("07-08-96");
    x.SetPageReason("need help with the file areas");
    Door.NodeNumber = 4;
}

// An empty setup leaves the common values as they are; otherwise it runs after them, so it can
// replace any of them.
struct PageCase {
    const char* name;
    std::int16_t page;
    std::function<void()> setup;
    std::string row;
};

// Without this, GoogleTest would print the case as raw bytes when a test fails.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

// RecordsSession is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class StatusBarPage : public RecordsSession, public ::testing::WithParamInterface<PageCase> {};

TEST_P(StatusBarPage, DrawsRow25) {
    const PageCase& c = GetParam();
    start({"-L"});
    load_records();
    fill_caller();
    // The bar counts the idle time down from 300, so 20 seconds show as T:280 and the 320 of a
    // later case as T:-20.
    Door.IdleSeconds = 20;
    fake.clock.set_time(9, 7, 3);
    fake.clock.year = 1996;
    fake.clock.month = 6;
    fake.clock.day = 7;
    // The same moment as the clock above, 9:07:03 or second 32823 of the day, so no session time
    // has passed when page 2 shows Left:60.
    Door.SessionStart = 9 * 3600 + 7 * 60 + 3;
    if (c.setup) c.setup();
    draw_status_bar(c.page);
    // Checks the table itself: a row typed a column short or long fails here and not as a puzzling
    // mismatch below.
    ASSERT_EQ(c.row.size(), 80u);
    EXPECT_EQ(screen_row(25), c.row);
    // 0x1E is yellow on blue in the PC's text attributes. ASSERT stops at the first wrong column
    // instead of reporting up to 80.
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(screen_attr(col, 25), 0x1E) << col;
    EXPECT_EQ(Door.ExitInfo.StatusPage(), c.page);
    // The window's rows are the caller's; the bar touches none of them.
    EXPECT_EQ(screen_row(24), std::string(80, ' '));
}

// Each segment has a fixed width, such as 21 columns for the name and 15 for the place, filled or
// cut so that the bars between them stay put. Some literals are split after \xB3 because a hex
// escape takes in every hex digit that follows: a D, C, B, F or A that starts the next word would
// become part of the number.
INSTANTIATE_TEST_SUITE_P(
    Pages, StatusBarPage,
    ::testing::Values(
        PageCase{"Caller", 1, nullptr,
                 "T:280 \xB3Jan van der Berg     \xB3Utrecht        \xB3     \xB3"
                 "Baud:28800  \xB3Node:4 \xB3WC:[YES]"},
        PageCase{"CallerFieldsCutToTheirSegments", 1,
                 [] {
                     // Thirty characters, of which the segment keeps the first 21, A to U.
                     Door.ExitInfo.SetUserName("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
                     Door.ExitInfo.SetWantChat(0);
                     // Only two columns are there for the node, so 1234 shows as 12.
                     Door.NodeNumber = 1234;
                     Door.ExitInfo.SetBaudRate(65535);
                 },
                 "T:280 \xB3" "ABCDEFGHIJKLMNOPQRSTU\xB3Utrecht        \xB3     \xB3"
                 "Baud:65535  \xB3Node:12\xB3WC:[NO!]"},
        PageCase{"CallersCharacterSet", 1,
                 [] {
                     // The segment stays blank in the cases that do not set these two; with them
                     // it reads UTF-8 and fills its five columns.
                     Door.CharsetSettled = true;
                     Door.CallerCharset.charset = CallerCharset::Utf8;
                     Door.ExitInfo.SetLocation("Oude Pekela, Groningen");
                 },
                 "T:280 \xB3Jan van der Berg     \xB3Oude Pekela, Gr\xB3UTF-8\xB3"
                 "Baud:28800  \xB3Node:4 \xB3WC:[YES]"},
        // A drop file's speed is shown as the door runs the line, not as the
        // record's 16 bits hold it.
        PageCase{"DropFileSpeedWhole", 1,
                 [] {
                     // With a drop file named as the source, the speed comes from Door.BaudRate;
                     // the other cases of this page take it from the record.
                     Door.Drop.Kind = DropKind::Door32;
                     Door.BaudRate = 115200;
                     Door.ExitInfo.SetBaudRate(65535);
                 },
                 "T:280 \xB3Jan van der Berg     \xB3Utrecht        \xB3     \xB3"
                 "Baud:115200 \xB3Node:4 \xB3WC:[YES]"},
        PageCase{"IdlePastTheLimitIsNegative", 1, [] { Door.IdleSeconds = 320; },
                 "T:-20 \xB3Jan van der Berg     \xB3Utrecht        \xB3     \xB3"
                 "Baud:28800  \xB3Node:4 \xB3WC:[YES]"},
        PageCase{"SecurityTimeFlags", 2, nullptr,
                 "T:280 \xB3Sec:100   \xB3Left:60   \xB3"
                 "Flags: A X-X----- B -------X C XXXXXXXX D -------- "},
        PageCase{"PhonesCallsDateTime", 3, nullptr,
                 "T:280 \xB3Voice:030-1234567   \xB3" "Data:030-7654321    \xB3" "Calls:321 \xB3"
                 "07-06-1996  09:07:03"},
        PageCase{"Transfers", 4, nullptr,
                 "T:280 \xB3" "DLS:12           \xB3" "DLK:3456         \xB3UPD:7             \xB3UPK:890           "},
        PageCase{"Dates", 5, nullptr,
                 "T:280 \xB3" "FIRST:01-02-95    \xB3" "BIRTH:03-04-70    \xB3SUBDATE:05-06-97  \xB3"
                 "LASTON:07-08-96 "},
        PageCase{"AltKeys", 6, nullptr,
                 padded("T:280 \xB3" "ALT:[C]HAT  [J]DOS  [E]DIT  [G]ARBAGE  [L]OCKOUT  [H]ANGUP  [S]ECURITY", 80)},
        PageCase{"PageReason", 9, nullptr, padded("T:280 \xB3Page Reason:need help with the file areas", 80)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordsSession, PageTenBlanksTheBarInWhiteOnBlack) {
    load_records();
    // Page 1 goes first so that there is text and colour for page 10 to wipe out.
    draw_status_bar(1);
    draw_status_bar(10);
    EXPECT_EQ(screen_row(25), std::string(80, ' '));
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(screen_attr(col, 25), 0x0F) << col;
    EXPECT_EQ(Door.ExitInfo.StatusPage(), 10);
}

// A page the host stored that the bar does not have leaves row 25 alone,
// but is stored like any other.
TEST_F(RecordsSession, PagesOutsideOneToTenDrawNothing) {
    load_records();
    draw_status_bar(2);
    // Taken from a page that does draw, so a page that blanked the row would be noticed as well as
    // one that wrote to it.
    std::string shown = screen_row(25);
    for (std::int16_t page : {0, 11, 255, -1}) {
        draw_status_bar(page);
        EXPECT_EQ(screen_row(25), shown) << page;
        // The record keeps the page in one byte, so -1 reads back as 255.
        EXPECT_EQ(Door.ExitInfo.StatusPage(), static_cast<std::uint8_t>(page)) << page;
    }
}

TEST_F(RecordsSession, PageSevenShowsTheFreeMemory) {
    load_records();
    draw_status_bar(7);
    std::string row = screen_row(25);
    // Nothing has been idle here, so the count stands at its full 300.
    std::string prefix = "T:300 \xB3" "ALT:[R]ECIEVE  [U]PLOAD  [PG-UP/PG-DWN]+-TIME          \xB3" "FREEMEM [";
    ASSERT_EQ(row.substr(0, prefix.size()), prefix);
    std::string rest = row.substr(prefix.size());
    std::size_t close = rest.find(']');
    ASSERT_NE(close, std::string::npos) << rest;
    std::string amount = rest.substr(0, close);
    ASSERT_FALSE(amount.empty());
    // All digits gives npos, which also passes the check for at least one digit; otherwise this is
    // the place of the unit letter.
    std::size_t digits = amount.find_first_not_of("0123456789");
    EXPECT_GT(digits, 0u) << amount;
    // A unit is a single letter at the very end, so the digits must fill all but the last place.
    if (digits != std::string::npos) {
        EXPECT_EQ(digits, amount.size() - 1) << amount;
        EXPECT_NE(std::string("KMG").find(amount.back()), std::string::npos) << amount;
    }
    // After the bracket only blanks may follow, or text of the page drawn before would show
    // through.
    EXPECT_EQ(rest.substr(close + 1), std::string(rest.size() - close - 1, ' '));
}

// The room is the number of characters the text may take, unit letter included.
struct AmountCase {
    std::uint64_t bytes;
    std::size_t room;
    std::string text;
};

class MemoryAmount : public ::testing::TestWithParam<AmountCase> {};

TEST_P(MemoryAmount, FitsItsRoom) {
    const AmountCase& c = GetParam();
    EXPECT_EQ(memory_amount_text(c.bytes, c.room).str(), c.text);
}

// The number is divided by 1024, rounding down, until it fits with its letter. 10000000 has 8
// digits, one too many for 7, and becomes 9765K. 24720187392 would be 24140808K, still too long,
// so it goes on to 23575M. G is the last unit, so the largest 64-bit number runs past its room.
INSTANTIATE_TEST_SUITE_P(Amounts, MemoryAmount,
                         ::testing::Values(AmountCase{654321, 7, "654321"}, AmountCase{9999999, 7, "9999999"},
                                           AmountCase{10000000, 7, "9765K"},
                                           AmountCase{24720187392ull, 7, "23575M"},
                                           AmountCase{24720187392ull, 20, "24720187392"},
                                           AmountCase{18446744073709551615ull, 7, "17179869183G"},
                                           AmountCase{0, 7, "0"}));

// The credit marquee: one character to the left on every 35th draw of its
// page, from 74 blanks at the start and again once its end has passed.
class Marquee : public RecordsSession {
protected:
    // Drops the six columns of the idle count, leaving the bar character and the 73 columns the
    // marquee moves through.
    std::string banner_part() { return screen_row(25).substr(6); }
};

TEST_F(Marquee, MovesOnEveryThirtyFifthDraw) {
    load_records();
    // A draw that finds the draw count at zero moves the marquee, so this first one takes it from
    // 0 to 1. Draws 2 to 35 must leave it there.
    draw_status_bar(8);
    std::string first = banner_part();
    EXPECT_EQ(first, "\xB3" + std::string(73, ' '));
    for (int draw = 2; draw <= 35; ++draw) {
        draw_status_bar(8);
        ASSERT_EQ(banner_part(), first) << draw;
    }
    // The marquee keeps its place while other pages are shown.
    draw_status_bar(1);
    // The 36th draw of page 8, which moves the marquee to 2; the draw of page 1 in between is not
    // counted.
    draw_status_bar(8);
    EXPECT_EQ(Door.MarqueeScroll, 2);
    // Scrolled far enough for the credit line to come in from the right.
    Door.MarqueeScroll = 2;
    // A count of zero makes the next draw a moving one. The place goes from 2 to 3, so the 73
    // columns show positions 3 to 75, and 75 is the first one after the 74 blanks.
    Door.MarqueeDraws = 0;
    draw_status_bar(8);
    EXPECT_EQ(banner_part(), "\xB3" + std::string(72, ' ') + "Q");
    // Thirty-five more draws: the first 34 change nothing and the last moves the place to 4, which
    // brings in the second letter.
    for (int draw = 2; draw <= 36; ++draw) draw_status_bar(8);
    EXPECT_EQ(banner_part(), "\xB3" + std::string(71, ' ') + "QO");
}

// A chat that sleeps draws the bar once a second; each of those draws
// stands for the 25 the counted polls made, so 7 seconds move it 5 places.
TEST_F(Marquee, KeepsItsPaceWhenTheBarIsDrawnOnceASecond) {
    load_records();
    Door.SuperviseByClock = true;
    // Seven draws count as 7 * 25 = 175. Moves fall at counts 0, 35, 70, 105 and 140, five in all,
    // and 175 leaves a remainder of zero.
    for (int second = 1; second <= 7; ++second) draw_status_bar(8);
    // Put back before the checks, since Door is shared with the tests that follow.
    Door.SuperviseByClock = false;
    EXPECT_EQ(Door.MarqueeScroll, 5);
    EXPECT_EQ(Door.MarqueeDraws, 7 * 25 % 35);
}

TEST_F(Marquee, StartsAgainWhenItsEndHasPassed) {
    load_records();
    draw_status_bar(8);
    Door.MarqueeScroll = 250;  // beyond any banner
    // Zero makes this draw a moving one, and it is the move that finds the end passed and goes
    // back to place 1.
    Door.MarqueeDraws = 0;
    draw_status_bar(8);
    EXPECT_EQ(Door.MarqueeScroll, 1);
    EXPECT_EQ(banner_part(), "\xB3" + std::string(73, ' '));
}

// The shown text runs from the name to the version with the brackets between them; the test adds
// the outer ones.
struct EnvironmentCase {
    const char* name;
    std::uint16_t kind, version;
    std::string shown;
};

void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }

class MarqueeEnvironment : public RecordsSession, public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(MarqueeEnvironment, NamesItAndItsVersion) {
    const EnvironmentCase& c = GetParam();
    load_records();
    Door.MultitaskerKind = c.kind;
    Door.MultitaskerVersion = c.version;
    // 74 blanks, the 73 characters of the credit line and two blanks: the
    // environment begins at position 150.
    Door.MarqueeScroll = 150;
    // Any count but zero would do as long as no move is due: a move would go to 151 and lose the
    // first letter.
    Door.MarqueeDraws = 1;
    draw_status_bar(8);
    // Skips the idle count and the bar character, seven columns, so the text starts at the
    // marquee's first column.
    std::string part = screen_row(25).substr(7);
    std::string want = "Running Under [" + c.shown + "] FREEMEM [";
    ASSERT_EQ(part.substr(0, want.size()), want);
    std::string rest = part.substr(want.size());
    EXPECT_GT(rest.find_first_not_of("0123456789"), 0u) << rest;
    // The digits run straight to the bracket: unlike page 7, the marquee gives the amount with no
    // unit letter.
    EXPECT_EQ(rest[rest.find_first_not_of("0123456789")], ']') << rest;
}

// Which byte holds the major version depends on the kind. For DOS and OS/2 it is the low one:
// 0x1606 is 6 and 0x16, 22, so 6.22. OS/2 also has its major number divided by ten, 0x14 being 20,
// which gives 2.30. For Windows, Windows95 and an unknown kind it is the high one: 0x030A is 3 and
// 10.
INSTANTIATE_TEST_SUITE_P(
    Environments, MarqueeEnvironment,
    ::testing::Values(EnvironmentCase{"Dos622", 0, 0x1606, "DOS] Version [6.22"},
                      EnvironmentCase{"Windows310", 1, 0x030A, "Windows] Version [3.10"},
                      EnvironmentCase{"Os2", 2, 0x1E14, "OS/2] Version [2.30"},
                      EnvironmentCase{"Desqview", 3, 0, "Desqview] Version [0.0"},
                      EnvironmentCase{"Topview", 4, 0, "Topview] Version [0.0"},
                      EnvironmentCase{"Windows95", 5, 0x0400, "Windows95] Version [4.0"},
                      EnvironmentCase{"Unknown", 9, 0x0102, "???] Version [1.2"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
