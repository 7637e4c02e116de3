/*
 * Feeds byte strings to the console's ANSI emulator and checks the cells, cursor, attribute and
 * parser state that they leave in the shared Console. Table cases run each string whole, cut in
 * two at every position, and byte by byte, because a sequence may be spread over several writes.
 * Further tests cover the parameter reader, the clear that VT sends to both sides, and hostile
 * streams that must not push the cursor out of rows 1 to 24. The last group replays the same
 * writes through local_ansi_char and local_ansi_write and demands equal states, then probes the
 * plain-run check by itself. Console outlives a single feed, so a comparison has to begin from a
 * reset.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console_fixture.h"
#include "console/direct_video.h"

namespace {

// A row of dots makes untouched cells visible: a clear leaves blanks, while a cell that nothing
// wrote to still shows its dot.
const std::string kDots(80, '.');
const std::string kBlanks(80, ' ');

// Positions count from 1, and the length of the text sets how many cells are compared. A "." after
// the expected output therefore proves that nothing was drawn beyond it. The text has to fit in
// its row, since the comparison does not run on into the next one.
struct CellCheck {
    int col, row;
    std::string text;
    int attr = -1;  // -1: only the characters are checked
};

struct AnsiCase {
    const char* name;
    std::uint8_t attr;  // current attribute before
    int col, row;       // cursor before
    // Built from a plain literal, so a NUL byte would end the string early.
    std::string bytes;
    int want_col, want_row;
    int want_attr;  // -1: the attribute before
    std::vector<CellCheck> cells;
};
// GoogleTest finds this overload by the argument's type and prints the name instead of a dump of
// the struct's bytes.
void PrintTo(const AnsiCase& c, std::ostream* os) { *os << c.name; }

class AnsiSequence : public LocalConsoleTest, public ::testing::WithParamInterface<AnsiCase> {
protected:
    // Every row, the status row included, starts full of dots in 0x07.
    void prepare(const AnsiCase& c) {
        // One test runs its case many times, so each run has to drop the cells, cursor and parser
        // state of the run before.
        console_reset();
        console_set_window(1, 1, 80, 24);
        // Row 25 lies outside the window of rows 1 to 24; its dots let a case show that scrolls
        // and clears stop above it.
        for (int row = 1; row <= 25; ++row) write_at(1, row, 7, 0, Text(kDots));
        // The dots keep 0x07 whatever the case starts with, so a cell painted in another attribute
        // can be told from an untouched one.
        console_set_attr(c.attr);
        console_goto(c.col, c.row);
    }

    void check(const AnsiCase& c, const std::string& how) {
        // Adds the way of feeding to every failure below, as the same expectations are run for all
        // the cuts.
        SCOPED_TRACE(how);
        // A case must complete or abandon its last sequence; one that ends halfway through would
        // fail here.
        EXPECT_EQ(Console.ansi.ansi_mode, AnsiMode::Ground);
        EXPECT_EQ(console_where_col(), c.want_col);
        EXPECT_EQ(console_where_row(), c.want_row);
        EXPECT_EQ(Console.attr, c.want_attr < 0 ? c.attr : c.want_attr);
        for (const CellCheck& k : c.cells) {
            EXPECT_EQ(chars(k.col, k.row, static_cast<int>(k.text.size())), k.text) << "at " << k.col << "," << k.row;
            if (k.attr >= 0) {
                // The expected attribute holds for the whole text, so cells of different colours
                // need separate checks, as in ColourAppliesToFollowingText.
                for (std::size_t i = 0; i < k.text.size(); ++i)
                    EXPECT_EQ(at(k.col + static_cast<int>(i), k.row), k.attr) << "attr at " << k.col + i << "," << k.row;
            }
        }
        // Checked after every case, BEL included: the emulator swallows that byte without sounding
        // the local speaker.
        EXPECT_EQ(platform.screen.beeps, 0);
    }
};

TEST_P(AnsiSequence, WholeSplitAndBytewise) {
    const AnsiCase& c = GetParam();
    prepare(c);
    // feed() cuts at 255 bytes, so the 261 bytes of the overlong case reach the emulator as 255
    // and 6 even here.
    feed(c.bytes);
    check(c, "whole");
    // Both halves stay non-empty. The 8 bytes of "\x1B[12;40H" give 7 splits, and so 9 runs
    // together with the whole and bytewise ones.
    for (std::size_t k = 1; k < c.bytes.size(); ++k) {
        prepare(c);
        feed_split(c.bytes, k);
        check(c, "split at " + std::to_string(k));
    }
    prepare(c);
    feed(c.bytes, 1);
    check(c, "byte by byte");
}

// The 254 zeros and the "1" fill the 255 parameter bytes that are kept. They read as the number 1,
// bold, and the ";44" is lost: 0x07 becomes 0x0F, where a blue background would have made it 0x1F.
std::string overlong_rendition() { return "\x1B[" + std::string(254, '0') + "1;44m"; }

// Twenty characters from column 70 put 11 on the first row and 9 on the next, leaving the cursor
// in column 10. Ten characters from column 75 of row 24 fill the row with six, scroll, and put
// "6789" on the new bottom row. A tab is eight blanks wherever it starts: from column 76, five end
// the row and three begin the next. Form feed only homes the cursor and clears the background
// bits, 0x9F to 0x8F; the dots stay.
INSTANTIATE_TEST_SUITE_P(
    Text, AnsiSequence,
    ::testing::Values(
        AnsiCase{"PlainTextInCurrentAttribute", 0x1E, 1, 1, "Hello", 6, 1, -1, {{1, 1, "Hello.", -1}, {1, 1, "Hello", 0x1E}}},
        AnsiCase{"CrLf", 0x07, 5, 3, "ab\r\ncd", 3, 4, -1, {{4, 3, ".ab."}, {1, 4, "cd."}}},
        AnsiCase{"BackspaceDoesNotErase", 0x07, 1, 1, "ab\b", 2, 1, -1, {{1, 1, "ab."}}},
        AnsiCase{"ControlBytesDrawAsGlyphs", 0x07, 1, 1, "\x01\x02\x1A\x1F", 5, 1, -1, {{1, 1, "\x01\x02\x1A\x1F."}}},
        AnsiCase{"RunWrapsAtRightEdge", 0x07, 70, 1, std::string(20, 'x'), 10, 2, -1,
                 {{69, 1, "." + std::string(11, 'x')}, {1, 2, std::string(9, 'x') + "."}}},
        AnsiCase{"RunScrollsAtBottomRight", 0x07, 75, 24, "0123456789", 5, 24, -1,
                 {{74, 23, ".012345"}, {1, 24, "6789 "}, {1, 25, kDots}}},
        AnsiCase{"LineFeedOnBottomRowScrolls", 0x07, 3, 24, "ab\n", 5, 24, -1,
                 {{1, 23, "..ab."}, {1, 24, kBlanks}, {1, 25, kDots}}},
        AnsiCase{"TabWrapsWithoutTabStops", 0x07, 76, 5, "\t", 4, 6, -1, {{75, 5, ".     "}, {1, 6, "   ."}}},
        AnsiCase{"FormFeedHomesAndBlackensBackground", 0x9F, 10, 10, "\x0C", 1, 1, 0x8F, {{1, 1, kDots}, {1, 10, kDots}}},
        AnsiCase{"BellIsSilent", 0x07, 5, 5, "\x07", 5, 5, -1, {{1, 5, kDots}}}),
    [](const ::testing::TestParamInfo<AnsiCase>& i) { return std::string(i.param.name); });

// J without a parameter, with 1 and with 2 all blank the whole window in the current attribute and
// home the cursor. K blanks from the cursor to column 80 and leaves the cursor alone, and a
// parameter of 1 does not turn it round.
INSTANTIATE_TEST_SUITE_P(
    Clearing, AnsiSequence,
    ::testing::Values(
        AnsiCase{"ClearJ", 0x1F, 10, 10, "\x1B[J", 1, 1, -1, {{1, 1, kBlanks, 0x1F}, {1, 24, kBlanks, 0x1F}, {1, 25, kDots, 0x07}}},
        AnsiCase{"Clear1J", 0x1F, 10, 10, "\x1B[1J", 1, 1, -1, {{1, 1, kBlanks, 0x1F}, {1, 24, kBlanks, 0x1F}, {1, 25, kDots, 0x07}}},
        AnsiCase{"Clear2J", 0x1F, 10, 10, "\x1B[2J", 1, 1, -1, {{1, 12, kBlanks, 0x1F}, {1, 24, kBlanks, 0x1F}, {1, 25, kDots, 0x07}}},
        AnsiCase{"ClearToEndOfLine", 0x4F, 41, 5, "\x1B[K", 41, 5, -1,
                 {{1, 5, std::string(40, '.'), 0x07}, {41, 5, std::string(40, ' '), 0x4F}, {1, 6, kDots}}},
        AnsiCase{"ClearToEndOfLineAnyParameter", 0x07, 79, 5, "\x1B[1K", 79, 5, -1, {{77, 5, "..  "}}}),
    [](const ::testing::TestParamInfo<AnsiCase>& i) { return std::string(i.param.name); });

// The attribute holds blink in bit 7, background in bits 4 to 6, intensity in bit 3 and foreground
// in bits 0 to 2. ANSI numbers red 1 and blue 4, the PC the other way round, so 1;5;31;44 gives
// 0x80 + 0x10 + 0x08 + 0x04 = 0x9C. Reverse then swaps the two colours, drops intensity and keeps
// blink: 0xC1. An empty parameter counts as 0 at the front of the list, but not after a trailing
// semicolon, where a reset would undo the bold.
INSTANTIATE_TEST_SUITE_P(
    Rendition, AnsiSequence,
    ::testing::Values(
        AnsiCase{"EmptyResets", 0x1F, 1, 1, "\x1B[m", 1, 1, 0x07, {}},
        AnsiCase{"ZeroResets", 0x9E, 1, 1, "\x1B[0m", 1, 1, 0x07, {}},
        AnsiCase{"BoldBlinkRedOnBlue", 0x07, 1, 1, "\x1B[1;5;31;44m", 1, 1, 0x9C, {}},
        AnsiCase{"ReverseDropsIntensity", 0x1F, 1, 1, "\x1B[7m", 1, 1, 0x71, {}},
        AnsiCase{"ReverseKeepsBlink", 0x9C, 1, 1, "\x1B[7m", 1, 1, 0xC1, {}},
        AnsiCase{"BlackForegroundKeepsIntensity", 0x0F, 1, 1, "\x1B[30m", 1, 1, 0x08, {}},
        AnsiCase{"YellowBackgroundIsBrown", 0x07, 1, 1, "\x1B[43m", 1, 1, 0x67, {}},
        AnsiCase{"BackgroundKeepsBlinkAndForeground", 0x8E, 1, 1, "\x1B[46m", 1, 1, 0xBE, {}},
        AnsiCase{"UnknownParametersChangeNothing", 0x1E, 1, 1, "\x1B[2;3m\x1B[4m\x1B[38;48;99m", 1, 1, -1, {}},
        AnsiCase{"LeadingEmptyParameterResets", 0x1E, 1, 1, "\x1B[;1m", 1, 1, 0x0F, {}},
        AnsiCase{"TrailingSemicolonEndsList", 0x07, 1, 1, "\x1B[1;m", 1, 1, 0x0F, {}},
        AnsiCase{"ColourAppliesToFollowingText", 0x07, 1, 1, "\x1B[1;33mA\x1B[0mB", 3, 1, 0x07,
                 {{1, 1, "A", 0x0E}, {2, 1, "B", 0x07}}},
        AnsiCase{"OverlongParametersKeepFirst255", 0x07, 1, 1, overlong_rendition(), 1, 1, 0x0F, {{1, 1, kDots}}}),
    [](const ::testing::TestParamInfo<AnsiCase>& i) { return std::string(i.param.name); });

// Limits differ by direction. A move to a row below 24 is ignored altogether, while columns, and
// rows going up, are clamped. From row 10, 14B reaches row 24 but 99B does nothing. The count
// 4294967297 is 2 to the 32nd plus 1: wrapped, it would move up one row to 9, so ending on row 1
// shows that it saturates.
INSTANTIATE_TEST_SUITE_P(
    Cursor, AnsiSequence,
    ::testing::Values(
        AnsiCase{"PositionRowColumn", 0x07, 1, 1, "\x1B[12;40H", 40, 12, -1, {}},
        AnsiCase{"PositionWithF", 0x07, 1, 1, "\x1B[12;40f", 40, 12, -1, {}},
        AnsiCase{"PositionRowOnly", 0x07, 10, 10, "\x1B[5H", 1, 5, -1, {}},
        AnsiCase{"PositionZerosHome", 0x07, 10, 10, "\x1B[0;0H", 1, 1, -1, {}},
        AnsiCase{"PositionEmptyHomes", 0x07, 10, 10, "\x1B[H", 1, 1, -1, {}},
        AnsiCase{"PositionOnStatusRowIgnored", 0x07, 10, 10, "\x1B[99;99H", 10, 10, -1, {{1, 25, kDots}}},
        AnsiCase{"PositionColumnClampedTo80", 0x07, 10, 10, "\x1B[3;99H", 80, 3, -1, {}},
        AnsiCase{"DownPastWindowIgnored", 0x07, 10, 10, "\x1B[99B", 10, 10, -1, {}},
        AnsiCase{"DownZeroMeansOne", 0x07, 10, 10, "\x1B[0B", 10, 11, -1, {}},
        AnsiCase{"DownToBottomRow", 0x07, 10, 10, "\x1B[14B", 10, 24, -1, {}},
        AnsiCase{"UpClampsToRowOne", 0x07, 10, 10, "\x1B[99A", 10, 1, -1, {}},
        AnsiCase{"UpDefaultOne", 0x07, 10, 10, "\x1B[A", 10, 9, -1, {}},
        AnsiCase{"ForwardClampsTo80", 0x07, 78, 5, "\x1B[5C", 80, 5, -1, {}},
        AnsiCase{"BackClampsToOne", 0x07, 3, 5, "\x1B[9D", 1, 5, -1, {}},
        AnsiCase{"BackDefaultOne", 0x07, 3, 5, "\x1B[D", 2, 5, -1, {}},
        AnsiCase{"HugeCountsSaturate", 0x07, 10, 10, "\x1B[99999999999C\x1B[4294967297A", 80, 1, -1, {}},
        AnsiCase{"HugePositionSaturates", 0x07, 10, 10, "\x1B[3;4000000000H", 80, 3, -1, {}},
        AnsiCase{"RestoreBeforeSaveStays", 0x07, 7, 9, "\x1B[u", 7, 9, -1, {}},
        AnsiCase{"SaveThenRestore", 0x07, 7, 9, "\x1B[s\x1B[1;1HAB\x1B[u", 7, 9, -1, {{1, 1, "AB."}}},
        AnsiCase{"PrivateMarkerIgnored", 0x07, 10, 10, "\x1B[?5A", 10, 5, -1, {}}),
    [](const ::testing::TestParamInfo<AnsiCase>& i) { return std::string(i.param.name); });

// These fix which bytes vanish and which are drawn once a sequence breaks. The byte that breaks it
// is dropped and the rest is plain text: after "\x1B[1", a second ESC is swallowed, so "[0mX"
// draws four characters and the cursor stands in column 5. An unknown final byte such as Z ends
// its sequence without drawing anything.
INSTANTIATE_TEST_SUITE_P(
    Malformed, AnsiSequence,
    ::testing::Values(
        AnsiCase{"UnknownPrivateModeDrawsNothing", 0x07, 1, 1, "\x1B[?7h", 1, 1, -1, {{1, 1, kDots}}},
        AnsiCase{"EqualsSignAbandons", 0x07, 1, 1, "\x1B[=7h", 3, 1, -1, {{1, 1, "7h."}}},
        AnsiCase{"EscWithoutBracketDropsBoth", 0x07, 1, 1, "\x1B(B", 2, 1, -1, {{1, 1, "B."}}},
        AnsiCase{"DoubleEscDropsBoth", 0x1E, 1, 1, "\x1B\x1B[1m", 4, 1, -1, {{1, 1, "[1m."}}},
        AnsiCase{"EscInsideSequenceAbandons", 0x1E, 1, 1, "\x1B[1\x1B[0mX", 5, 1, -1, {{1, 1, "[0mX."}}},
        AnsiCase{"UnknownFinalDropped", 0x07, 1, 1, "\x1B[5;5ZA", 2, 1, -1, {{1, 1, "A."}}},
        AnsiCase{"SpaceEndsSequence", 0x07, 1, 1, "\x1B[1 mQ", 3, 1, -1, {{1, 1, "mQ."}}}),
    [](const ::testing::TestParamInfo<AnsiCase>& i) { return std::string(i.param.name); });

struct ParamCase {
    const char* name;
    std::string params;
    // The number of values is also the number of calls made, so a case may stop before the list is
    // used up.
    std::vector<int> values;  // what successive calls return
    std::string left;         // what remains after them
};
void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

class AnsiNextParam : public LocalConsoleTest, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(AnsiNextParam, TakesOneParameterAtATime) {
    const ParamCase& c = GetParam();
    // ansi_next_param has no argument: it cuts the first number off this shared string. One call
    // on "1;22;333" returns 1 and leaves "22;333".
    Console.ansi.ansi_params = Text(c.params);
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(ansi_next_param(), c.values[i]) << "call " << i;
    EXPECT_EQ(Console.ansi.ansi_params.str(), c.left);
}

// An exhausted list keeps returning 0. Values stop at 32767, so 32768 and 200 nines both give that
// instead of overflowing.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiNextParam,
    ::testing::Values(ParamCase{"TwoNumbers", "12;5", {12, 5}, ""},
                      ParamCase{"LeadingSemicolon", ";5", {0, 5}, ""},
                      ParamCase{"TrailingSemicolon", "5;", {5}, ""},
                      ParamCase{"Empty", "", {0, 0}, ""},
                      ParamCase{"OneAtATime", "1;22;333", {1}, "22;333"},
                      ParamCase{"LeadingZeros", "007;0", {7, 0}, ""},
                      ParamCase{"Saturates", "99999;32768;32767", {32767, 32767, 32767}, ""},
                      ParamCase{"ManyDigitsSaturate", std::string(200, '9'), {32767}, ""}),
    [](const ::testing::TestParamInfo<ParamCase>& i) { return std::string(i.param.name); });

TEST_F(LocalConsoleTest, UnknownModeReturnsToGroundDroppingTheByte) {
    // Forces a mode value the machine has no branch for, with parameters pending, to show that one
    // byte is enough to recover.
    Console.ansi.ansi_mode = static_cast<AnsiMode>(9);
    Console.ansi.ansi_params = Text("12");
    local_ansi_char('A');
    EXPECT_EQ(Console.ansi.ansi_mode, AnsiMode::Ground);
    EXPECT_TRUE(Console.ansi.ansi_params.empty());
    EXPECT_EQ(ch(1, 1), ' ');
    feed("B");
    // B lands in column 1, so the dropped byte did not move the cursor either.
    EXPECT_EQ(ch(1, 1), 'B');
}

TEST_F(LocalConsoleTest, SequenceUnfinishedByOneWriteIsCompletedByTheNext) {
    feed("\x1B[1;3");
    EXPECT_EQ(Console.ansi.ansi_mode, AnsiMode::Sequence);
    EXPECT_EQ(Console.ansi.ansi_params.str(), "1;3");
    feed("4mZ");
    // The "3" of the first write and the "4" of the second join to 34, blue: with bold, 0x08 +
    // 0x01 = 0x09.
    EXPECT_EQ(at(1, 1), 0x09);
    EXPECT_EQ(ch(1, 1), 'Z');
}

TEST_F(LocalConsoleTest, SavedPositionSurvivesOtherSequences) {
    feed("\x1B[4;20H\x1B[s\x1B[2J\x1B[10;10Hxx\x1B[1;44m\x1B[u@");
    EXPECT_EQ(ch(20, 4), '@');
    EXPECT_EQ(console_where_col(), 21);
}

// VT clears both sides through the output pipeline, which re-enters the
// emulator; the rest of the outer text draws on the cleared screen.
TEST_F(LocalConsoleTest, VerticalTabClearsAndTheOuterTextGoesOn) {
    for (int row = 1; row <= 25; ++row) write_at(1, row, 7, 0, Text(kDots));
    // The literal is split after \x0B because C and D are hex digits and would be read as part of
    // the escape.
    feed("\x1B[1;44m\x1B[5;5HAB\x0B" "CD");
    EXPECT_EQ(chars(1, 1, 3), "CD ");
    // The clear begins with a colour reset, so the 1;44 set earlier is gone both from the blanks
    // and from the text that follows.
    EXPECT_EQ(at(1, 1), 0x07);
    EXPECT_EQ(chars(1, 5, 10), std::string(10, ' '));
    EXPECT_EQ(at(5, 5), 0x07);
    EXPECT_EQ(chars(1, 25, 80), kDots);
    EXPECT_EQ(console_where_col(), 3);
    EXPECT_EQ(console_where_row(), 1);
    EXPECT_EQ(Console.ansi.ansi_mode, AnsiMode::Ground);
    EXPECT_EQ(Door.RemoteFg, 7);
    EXPECT_EQ(Door.RemoteBg, 0);
}

TEST_F(LocalConsoleTest, VerticalTabClearsTheCallersScreenToo) {
    go_remote();
    feed("AB\x0B" "CD");
    // The outer text is the caller's business; the clear is sent by the emulator.
    EXPECT_EQ(platform.link.tx, "\x1B[0m\x1B[2J\x1B[H");
    EXPECT_EQ(chars(1, 1, 3), "CD ");
}

// A linear congruential generator modulo 2 to the 32nd: the same seed repeats the same stream, so
// a failure can be reproduced. The plain byte comes from the top bits, as the low bits of such a
// generator repeat after short periods.
std::string pseudo_random_bytes(std::size_t n, std::uint32_t seed, bool with_vt) {
    std::string s;
    std::uint32_t x = seed;
    const char favour[] = "\x1B[;0123456789mHJKABCDfsu?\r\n\t\x0C\x08\x07";
    while (s.size() < n) {
        x = x * 1664525u + 1013904223u;
        std::uint8_t b = static_cast<std::uint8_t>(x >> 24);
        // Three bytes in four come from the set that builds sequences, so many get past the first
        // ESC. The -1 leaves out the literal's closing NUL.
        if ((x & 0x300) != 0) b = static_cast<std::uint8_t>(favour[(x >> 12) % (sizeof favour - 1)]);
        if (b == 11 && !with_vt) b = 'v';
        s += static_cast<char>(b);
    }
    return s;
}

struct HostileCase {
    const char* name;
    std::string bytes;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class AnsiHostile : public LocalConsoleTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(AnsiHostile, ScreenStaysSoundAndNormalTextDrawsAfterwards) {
    for (int row = 1; row <= 25; ++row) write_at(1, row, 7, 0, Text(kDots));
    feed(GetParam().bytes);

    EXPECT_GE(console_where_col(), 1);
    EXPECT_LE(console_where_col(), 80);
    EXPECT_GE(console_where_row(), 1);
    EXPECT_LE(console_where_row(), 24);
    EXPECT_EQ(chars(1, 25, 80), kDots);
    // Holds even for a stream that ends inside a sequence with 10000 parameter bytes.
    EXPECT_LE(Console.ansi.ansi_params.size(), 255u);
    for (std::size_t i = 0; i < Console.ansi.ansi_params.size(); ++i) {
        const std::uint8_t c = Console.ansi.ansi_params[i];
        EXPECT_TRUE((c >= '0' && c <= '9') || c == ';') << static_cast<int>(c);
    }

    // "x" brings every mode back to ground (drawn, dropped or abandoning).
    feed("x\x1B[0m\x1B[2J\x1B[5;10HOK");
    // The blanks on both sides of "OK" show that the clear was obeyed and not drawn as text.
    EXPECT_EQ(chars(9, 5, 4), " OK ");
    EXPECT_EQ(at(10, 5), 0x07);
    EXPECT_EQ(console_where_col(), 12);
    EXPECT_EQ(console_where_row(), 5);
    EXPECT_EQ(chars(1, 25, 80), kDots);
}

// LoneEsc ends with the machine waiting for a bracket, whereas the 1000 bytes of EscStorm cancel
// in pairs and end on ground.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiHostile,
    ::testing::Values(HostileCase{"UnendedSequence", "\x1B[12;34"},
                      HostileCase{"LoneEsc", "\x1B"},
                      HostileCase{"ThousandsOfParameterBytes", "\x1B[" + std::string(5000, ';') + std::string(5000, '9')},
                      HostileCase{"EscStorm", std::string(1000, '\x1B')},
                      HostileCase{"EveryByteValue",
                                  [] {
                                      std::string s;
                                      for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
                                      // The second round starts from whatever mode, cursor and
                                      // colour the first one left.
                                      return s + s;
                                  }()},
                      HostileCase{"EveryFinalWithHugeParameters",
                                  [] {
                                      std::string s;
                                      // Digits and the semicolon do not end a sequence; they join
                                      // its parameters, and the ESC of the next round abandons it.
                                      for (int b = 32; b < 127; ++b) s += "\x1B[65535;65535;99999999" + std::string(1, static_cast<char>(b));
                                      return s;
                                  }()},
                      HostileCase{"RandomStream", pseudo_random_bytes(20000, 7, false)},
                      HostileCase{"RandomStreamWithClears", pseudo_random_bytes(20000, 99, true)}),
    [](const ::testing::TestParamInfo<HostileCase>& i) { return std::string(i.param.name); });

// The machine's state that a write leaves behind, for comparing two ways of
// feeding the same bytes.
struct EmulatorState {
    std::string cells;
    int col, row;
    std::uint8_t attr;
    AnsiMode mode;
    std::string params;
    int saved_col, saved_row;
    bool sure;
    // Compares every member, so a field added here is covered at once, provided emulator_state()
    // fills it.
    bool operator==(const EmulatorState&) const = default;
};
// The cells are left out of the message; two states that print alike differ on the screen.
void PrintTo(const EmulatorState& s, std::ostream* os) {
    *os << "cursor " << s.col << "," << s.row << " attr " << int(s.attr) << " mode " << int(s.mode) << " params \""
        << s.params << "\" saved " << s.saved_col << "," << s.saved_row << " sure " << s.sure;
}
EmulatorState emulator_state() {
    // Filled by position: the order has to follow the members, and swapping two ints such as
    // column and row would still compile.
    return {std::string(Console.cells.begin(), Console.cells.end()), Console.cur_col, Console.cur_row, Console.attr,
            Console.ansi.ansi_mode, Console.ansi.ansi_params.str(), Console.ansi.ansi_saved_col,
            Console.ansi.ansi_saved_row, Console.ansi.cursor_sure};
}

// Writes as a chat makes them, and sequences that miss what the door sends
// by a byte or two: typed letters and runs of them, rub-outs, positions in
// and outside the window, colours, clears, saves and restores, with a
// random byte now and then.
std::vector<std::string> chat_like_writes(std::size_t n, std::uint32_t seed) {
    // Some pieces are fragments that only mean something together: "\x1B[", "5;" and "1H" in a row
    // make one cursor position spread over three writes.
    static const char* const kPieces[] = {
        "a", "Wo", "rd ", "\b \b", "\r", "\n", "\x1B[K", "\x1B[12;5f", "\x1B[12;5f\x1B[K", "\x1B[24;80H", "\x1B[25;70f",
        "\x1B[99;1f", "\x1B[0;1;33m", "\x1B[1;31m", "\x1B[m", "\x1B[;7m", "\x1B[0;1;5;37;44;7m", "\x1B[s", "\x1B[u",
        "\x1B[2J", "\x1B[3A", "\x1B[C", "\x1B[", "5;", "1H", "\x1B", "[0m", "\x1B[?7h", "\x1B[1;2;3;4;5;6m", "\xC4\xC4\xC4",
        "\x1B[;f", "\x1B[5;m"};
    std::vector<std::string> writes;
    std::uint32_t x = seed;
    while (writes.size() < n) {
        x = x * 1664525u + 1013904223u;
        // The top four bits are zero about once in 16 steps; that write is a single arbitrary
        // byte, with VT replaced as in pseudo_random_bytes.
        if ((x >> 28) == 0) {
            writes.emplace_back(1, static_cast<char>(x >> 16));
            if (writes.back()[0] == '\x0B') writes.back() = "v";
        } else {
            writes.emplace_back(kPieces[(x >> 8) % (sizeof kPieces / sizeof kPieces[0])]);
        }
    }
    return writes;
}

// How a test cuts a stream into writes: in texts of `chunk` bytes, or (0) as
// the chat's own writes.
class AnsiWriteLengths : public LocalConsoleTest, public ::testing::WithParamInterface<std::size_t> {};

// Writes take runs of bytes and whole sequences at once; feeding the same
// writes one byte at a time through the machine must leave the same screen
// and state after every write, wherever the writes cut the sequences. The
// door marks the caller's cursor as known before each write.
TEST_P(AnsiWriteLengths, WritesMatchTheByteMachine) {
    const std::size_t chunk = GetParam();
    for (std::uint32_t seed : {3u, 11u, 2027u}) {
        std::vector<std::string> writes;
        if (chunk == 0) {
            writes = chat_like_writes(4000, seed);
        } else {
            const std::string bytes = pseudo_random_bytes(6000, seed, false);
            for (std::size_t i = 0; i < bytes.size(); i += chunk) writes.push_back(bytes.substr(i, chunk));
        }
        std::vector<EmulatorState> by_byte;
        for (const std::string& w : writes) {
            // Set once per write and not per byte, exactly as in the second pass; otherwise the
            // sure flags could differ for no fault of the parser.
            Console.ansi.cursor_sure = true;
            for (char b : w) local_ansi_char(static_cast<std::uint8_t>(b));
            by_byte.push_back(emulator_state());
        }
        // The second pass must start from the same fresh console as the first, or its states could
        // not match.
        SetUp();
        for (std::size_t i = 0; i < writes.size(); ++i) {
            Console.ansi.cursor_sure = true;
            local_ansi_write(Text(writes[i]));
            // Stops at the first difference, because the states after it would differ as a mere
            // consequence.
            ASSERT_EQ(emulator_state(), by_byte[i]) << "seed " << seed << ", after write " << i;
        }
        SetUp();
    }
}

// Length 1 never delivers a whole sequence in one write, 255 nearly always does, and the lengths
// between cut the stream at shifting places.
INSTANTIATE_TEST_SUITE_P(Cases, AnsiWriteLengths, ::testing::Values(0, 1, 2, 3, 5, 8, 13, 40, 255));

// Runs of every length through the blocks the look takes at once and their
// overlapping last one: plain bytes of both halves pass, and one control
// byte, DEL or "@" anywhere in the run fails it.
TEST(AnsiPlainCodeless, OneForbiddenByteAnywhereFailsTheRun) {
    // Includes the direct neighbours of the forbidden values: the space after 0x1F, "~" before
    // DEL, and "?" and "A" on either side of "@". A range test that is off by one fails here.
    const std::uint8_t kPlainBytes[] = {' ', 'a', '~', 0x80, 0xB3, 0xFF, '?', 'A'};
    const std::uint8_t kForbidden[] = {0x00, 0x01, 0x1B, 0x1F, 0x7F, '@'};
    // Starts at 0: an empty run passes, and its data pointer may be null.
    for (std::size_t n = 0; n <= 40; ++n) {
        std::vector<std::uint8_t> run(n);
        for (std::size_t i = 0; i < n; ++i) run[i] = kPlainBytes[i % std::size(kPlainBytes)];
        EXPECT_TRUE(ansi_plain_codeless(run.data(), n)) << "length " << n;
        for (std::size_t at = 0; at < n; ++at) {
            for (std::uint8_t bad : kForbidden) {
                // A fresh copy each time keeps the run to exactly one forbidden byte, so a
                // position the look skips cannot hide behind another.
                std::vector<std::uint8_t> spoilt = run;
                spoilt[at] = bad;
                EXPECT_FALSE(ansi_plain_codeless(spoilt.data(), n)) << "length " << n << ", byte " << int(bad) << " at " << at;
            }
        }
    }
}

}  // namespace
