// expand_codes: colour codes with their colour tracking, screen and column
// codes, the clock and version codes, the order of the passes and the flags
// that gate them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "codes/expand_codes.h"
#include "console/ansi_emulator.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "fakes/fake_platform.h"

namespace {

const std::string ESC = "\x1B";

class ExpandCodes : public ::testing::Test {
protected:
    void SetUp() override {
        Door = DoorState{};
        plat.clock.set_time(9, 7, 3);
        plat.clock.year = 2024;
        plat.clock.month = 3;
        plat.clock.day = 5;
    }
    std::string expand(const std::string& s) { return expand_codes(Text(s)).str(); }
    FakePlatform plat;
};

struct ColourCase {
    const char* name;
    std::int16_t fg, bg;  // colours in force before
    bool full;            // FullColourMode
    std::string text;
    std::string expected;
    std::int16_t fg_after, bg_after;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

const ColourCase kColourCases[] = {
    {"NothingChanges", 7, 0, false, "@X07", "", 7, 0},
    {"OnlyForeground", 7, 0, false, "@X0F", ESC + "[1;37m", 15, 0},
    {"BothChange", 7, 0, false, "@X1E", ESC + "[1;33;44m", 14, 1},
    {"ResetResendsBackground", 7, 0, false, "@X1E@X17", ESC + "[1;33;44m" + ESC + "[0;37;44m", 7, 1},
    {"ThirdCodeVanishes", 7, 0, false, "@X1E@X17@X17", ESC + "[1;33;44m" + ESC + "[0;37;44m", 7, 1},
    {"OnlyBackground", 7, 0, false, "@X47", ESC + "[41m", 7, 4},
    {"BoldKeepsBackground", 15, 1, false, "@X1E", ESC + "[1;33m", 14, 1},
    {"UndeterminedGrey", -1, -1, false, "@X07", ESC + "[0;37m", 7, 0},
    {"UndeterminedWhite", -1, -1, false, "@X0F", ESC + "[1;37;40m", 15, 0},
    {"UndeterminedBackgroundOnly", 7, -1, false, "@X07", ESC + "[40m", 7, 0},
    {"FullModeGrey", 7, 0, true, "@X07", ESC + "[0;37;40m", 7, 0},
    {"FullModeYellowOnBlue", 7, 0, true, "@X1E", ESC + "[1;33;44m", 7, 0},
    {"FullModeLeavesTracking", -1, -1, true, "@X1E@X1E", ESC + "[1;33;44m" + ESC + "[1;33;44m", -1, -1},
    {"SmallXIsText", 7, 0, false, "@x0F", "@x0F", 7, 0},
    {"LowerCaseDigits", 7, 0, false, "@X1e", ESC + "[1;33;44m", 14, 1},
    {"SameCodeTwice", 7, 0, false, "@X0F@X0F", ESC + "[1;37m", 15, 0},
    {"AmongText", 7, 0, false, "a@X0Fb@X07c", "a" + ESC + "[1;37mb" + ESC + "[0;37mc", 7, 0},
    {"OneDigitAtEnd", 7, 0, false, "ab@X0", "ab" + ESC + "[0;30m", 0, 0},
    {"OneHighDigitAtEnd", 7, 0, false, "ab@XF", "ab" + ESC + "[1;37m", 15, 0},
    {"NoDigitsAtEnd", 7, 0, false, "ab@X", "ab" + ESC + "[0;30m", 0, 0},
    {"NotHexSelectsNothing", 7, 0, false, "a@XG1b", "ab", 7, 0},
    {"SecondNotHex", 7, 0, false, "a@X1 b", "ab", 7, 0},
    {"RemovalJoinsNewCode", 7, 0, false, "@@X07X0F", ESC + "[1;37m", 15, 0},
    {"ByteOneRemovedAfterColours", 7, 0, false, "a\x01@\x01X0F", "a@X0F", 7, 0},
    // Backgrounds 8 to 15 blink: the colour of (bg AND 7) and rendition 5.
    {"BlinkingBackground", 7, 0, false, "@X9F", ESC + "[1;37;5;44m", 15, 9},
    {"BlinkAfterReset", 15, 0, false, "@X87", ESC + "[0;37;5;40m", 7, 8},
    {"BlinkToOtherBlink", 15, 9, false, "@XCF", ESC + "[5;41m", 15, 12},
    {"BlinkUnchanged", 15, 9, false, "@X9F", "", 15, 9},
    {"EndBlinkBoldForeground", 15, 9, false, "@X1F", ESC + "[0;1;37;44m", 15, 1},
    {"EndBlinkBoldOnBlack", 15, 9, false, "@X0F", ESC + "[0;1;37m", 15, 0},
    {"EndBlinkDarkForeground", 7, 9, false, "@X17", ESC + "[0;37;44m", 7, 1},
    {"FullModeBlink", 7, 0, true, "@XF0", ESC + "[0;30;5;47m", 7, 0},
};

class ColourCodes : public ExpandCodes, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourCodes, SendOnlyWhatChanged) {
    const ColourCase& c = GetParam();
    Door.RemoteFg = c.fg;
    Door.RemoteBg = c.bg;
    Door.FullColourMode = c.full;
    EXPECT_EQ(expand(c.text), c.expected);
    EXPECT_EQ(Door.RemoteFg, c.fg_after);
    EXPECT_EQ(Door.RemoteBg, c.bg_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, ColourCodes, ::testing::ValuesIn(kColourCases),
                         [](const auto& info) { return std::string(info.param.name); });

// door_write_colour_code's expansion of a window's colour, from every
// colour state the caller's terminal may be in: the bytes and the colours
// recorded are expand_codes' own for the code.
TEST_F(ExpandCodes, AColourCodesExpansionIsTheCodes) {
    static const char kHex[] = "0123456789ABCDEF";
    const std::int16_t states[][2] = {{-1, -1}, {7, -1}, {7, 0}, {15, 0}, {7, 1}, {15, 9}, {7, 8}, {0, 15}};
    for (bool full : {false, true}) {
        for (const auto& state : states) {
            for (int attr = 0; attr < 256; ++attr) {
                SCOPED_TRACE(testing::Message() << "full " << full << ", from " << state[0] << "/" << state[1]
                                                << ", attribute " << attr);
                const std::string code = std::string("@X") + kHex[attr >> 4] + kHex[attr & 15];
                Door.FullColourMode = full;
                Door.RemoteFg = state[0];
                Door.RemoteBg = state[1];
                const std::string expected = expand(code);
                const std::int16_t fg = Door.RemoteFg, bg = Door.RemoteBg;
                Door.RemoteFg = state[0];
                Door.RemoteBg = state[1];
                EXPECT_EQ(colour_code_expansion(static_cast<std::uint8_t>(attr)).str(), expected);
                EXPECT_EQ(Door.RemoteFg, fg);
                EXPECT_EQ(Door.RemoteBg, bg);
            }
        }
    }
}

const char* const kFlagNames[] = {"neither", "records only", "codes only", "both"};

TEST_F(ExpandCodes, ColourCodesWhateverTheFlags) {
    for (int flags = 0; flags < 4; ++flags) {
        Door = DoorState{};
        Door.RecordsLoaded = flags & 1;
        Door.CodesEnabled = flags & 2;
        Door.RemoteFg = 7;
        Door.RemoteBg = 0;
        EXPECT_EQ(expand("@X0Fhi"), ESC + "[1;37mhi") << kFlagNames[flags];
    }
}

// From every attribute the local screen can hold to every colour code: the
// sequence sent, drawn by the local emulator, gives exactly that code's
// attribute, and the tracked colours agree with it.
TEST_F(ExpandCodes, LocalScreenShowsEveryColourCode) {
    const char* hex = "0123456789ABCDEF";
    for (int from = 0; from < 256; ++from) {
        for (int v = 0; v < 256; ++v) {
            Console.attr = static_cast<std::uint8_t>(from);
            Door.RemoteFg = static_cast<std::int16_t>(from & 0x0F);
            Door.RemoteBg = static_cast<std::int16_t>(from >> 4);
            std::string code = std::string("@X") + hex[v >> 4] + hex[v & 15];
            local_ansi_write(expand_codes(Text(code)));
            ASSERT_EQ(Console.attr, v) << "from " << from << " code " << code;
            ASSERT_EQ(Door.RemoteFg, v & 0x0F) << "from " << from << " code " << code;
            ASSERT_EQ(Door.RemoteBg, v >> 4) << "from " << from << " code " << code;
        }
    }
}

struct ScreenCase {
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

const ScreenCase kScreenCases[] = {
    {"ClearScreen", "@CLS@", ESC + "[0m" + ESC + "[2J"},
    {"ClearScreenSmall", "@cls@", ESC + "[0m" + ESC + "[2J"},
    {"ClearScreenMixed", "@Cls@", ESC + "[0m" + ESC + "[2J"},
    {"ClearToEndOfLine", "ab@CLREOL@", "ab" + ESC + "[K"},
    {"Beep", "@BEEP@!", "\x07!"},
    {"EveryOccurrence", "@BEEP@@beep@", "\x07\x07"},
    {"ScreenAndColour", "@CLS@@X1F", ESC + "[0m" + ESC + "[2J" + ESC + "[1;37;44m"},
    {"Column", "A@POS:10@B", "A\r" + ESC + "[10CB"},
    {"ColumnSmall", "@pos:32@x", "\r" + ESC + "[32Cx"},
    {"TwoColumns", "@POS:10@a@POS:20@b", "\r" + ESC + "[10Ca\r" + ESC + "[20Cb"},
    {"OneDigitColumnTakesNextByte", "@POS:5@xy", "\r" + ESC + "[5@Cy"},
    {"ColumnAtEnd", "ab@POS:", "ab\r" + ESC + "[C"},
    {"ColumnOneDigitAtEnd", "ab@POS:1", "ab\r" + ESC + "[1C"},
    {"ColumnTwoDigitsAtEnd", "ab@POS:12", "ab\r" + ESC + "[12C"},
    {"UnknownCodeStays", "@ENV@ @FOO:10@", "@ENV@ @FOO:10@"},
};

class ScreenCodes : public ExpandCodes, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenCodes, ExpandWithRecordsAndCodes) {
    const ScreenCase& c = GetParam();
    Door.RecordsLoaded = true;
    Door.RemoteFg = 7;
    Door.RemoteBg = 0;
    EXPECT_EQ(expand(c.text), c.expected);
}

TEST_P(ScreenCodes, StayAsWrittenWithoutRecordsOrCodes) {
    const ScreenCase& c = GetParam();
    if (c.text.find("@X") != std::string::npos) return;  // colour codes always expand
    for (int flags = 0; flags < 3; ++flags) {
        Door.RecordsLoaded = flags & 1;
        Door.CodesEnabled = flags & 2;
        EXPECT_EQ(expand(c.text), c.text) << kFlagNames[flags];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenCodes, ::testing::ValuesIn(kScreenCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct HostCase {
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

const HostCase kHostCases[] = {
    {"Date", "@SYSDATE@", "05/03/24"},
    {"Time", "@SYSTIME@", "09:07"},
    {"TimeWithSeconds", "@SYSSTIME@", "09:07:03"},
    {"ClockIgnoresCase", "@systime@ @SysDate@", "09:07 05/03/24"},
    {"ClockModifiers", "[@SYSTIME:7R@]", "[  09:07]"},
    {"Baud", "@BAUD@ bps", "38400 bps"},
    {"VersionEmpty", "<@VERSION@>", "<>"},
    {"DoorVersion", "@DOORVERSION@", "VIVIVOD 0.10"},
    {"DoorVersionModifiers", "@DOORVERSION:U15R@", "   VIVIVOD 0.10"},
    {"ClockGroupNeedsWholeCode", "@SYS", "@SYS"},
    {"NotInCatalogue", "@ENV@ @SYSFOO@", "@ENV@ @SYSFOO@"},
};

class HostCodes : public ExpandCodes, public ::testing::WithParamInterface<HostCase> {};

// They expand without the host's records, but never while the codes are off.
TEST_P(HostCodes, ExpandWithOrWithoutRecordsWhileCodesAreOn) {
    const HostCase& c = GetParam();
    for (int flags = 0; flags < 4; ++flags) {
        Door.RecordsLoaded = flags & 1;
        Door.CodesEnabled = flags & 2;
        Door.BaudRate = 38400;
        EXPECT_EQ(expand(c.text), Door.CodesEnabled ? c.expected : c.text) << kFlagNames[flags];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostCodes, ::testing::ValuesIn(kHostCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A clock that moves on by a day at every reading, so a second reading
// would show in the text.
class SteppingClock : public FakeClock {
public:
    int readings = 0;
    ClockReading now() override {
        ClockReading r = FakeClock::now();
        r.day += readings;
        r.second += readings;
        ++readings;
        return r;
    }
};

TEST_F(ExpandCodes, ClockIsReadOnceForAllClockCodes) {
    SteppingClock clock;
    clock.set_time(23, 59, 0);
    Plat.clock = &clock;
    EXPECT_EQ(expand("@SYSSTIME@ @SYSDATE@ @SYSTIME@"), "23:59:00 05/03/24 23:59");
    EXPECT_EQ(clock.readings, 1);
    EXPECT_EQ(expand("@BAUD@ no clock here"), "0 no clock here");
    EXPECT_EQ(clock.readings, 1);
    Plat.clock = &plat.clock;
}

TEST_F(ExpandCodes, PassesRunInOrder) {
    Door.RecordsLoaded = true;
    Door.RemoteFg = 7;
    Door.RemoteBg = 0;
    // A colour code inside a value is translated; a screen code inside a
    // value of the later clock and version pass is not.
    Door.DoorVersion = "@X0Fv2@CLS@";
    EXPECT_EQ(expand("@VERSION@"), ESC + "[1;37mv2@CLS@");
    // The screen codes run before the column codes, so a column code
    // followed by "@CLS@" has its closing "@" already gone: the column's
    // "C" replaces the ESC of the clear-screen sequence.
    EXPECT_EQ(expand("@POS:12@CLS@"), "\r" + ESC + "[12C[0m" + ESC + "[2J");
}

TEST_F(ExpandCodes, EmptyTextStaysEmpty) {
    Door.RecordsLoaded = true;
    EXPECT_EQ(expand(""), "");
}

TEST_F(ExpandCodes, ByteOneNeverLeaves) {
    for (int flags = 0; flags < 4; ++flags) {
        Door.RecordsLoaded = flags & 1;
        Door.CodesEnabled = flags & 2;
        EXPECT_EQ(expand("\x01" "a\x01" "b\x01"), "ab") << kFlagNames[flags];
        EXPECT_EQ(expand("\x01\x01\x01"), "") << kFlagNames[flags];
    }
}

TEST_F(ExpandCodes, EveryByteValuePassesThrough) {
    // Bytes 0 to 254 hold no code ("@" is followed by "A"); only 0x01 goes.
    std::string all;
    for (int b = 0; b < 255; ++b) all += static_cast<char>(b);
    std::string without_one = all;
    without_one.erase(1, 1);
    Door.RecordsLoaded = true;
    EXPECT_EQ(expand(all), without_one);
}

TEST_F(ExpandCodes, GrowingTextsAreCutAt255) {
    Door.RecordsLoaded = true;
    Door.RemoteFg = 7;
    Door.RemoteBg = 0;

    // 60 colour codes, each changing the colour. Once the sequences fill
    // the text, the 37th code has lost its last digit to the cut: "@X0" is
    // read as black on black, and its sequence is cut in turn.
    std::string codes, sequences;
    for (int i = 0; i < 30; ++i) {
        codes += "@X0F@X07";
        sequences += ESC + "[1;37m" + ESC + "[0;37m";
    }
    EXPECT_EQ(expand(codes), sequences.substr(0, 252) + ESC + "[0");

    std::string screens, cleared;
    for (int i = 0; i < 51; ++i) {
        screens += "@CLS@";
        cleared += ESC + "[0m" + ESC + "[2J";
    }
    EXPECT_EQ(expand(screens), cleared.substr(0, 255));

}

TEST_F(ExpandCodes, HostileTextsStayBoundedAndLeaveNormalTextWorking) {
    Door.RecordsLoaded = true;
    Door.RemoteFg = -1;
    Door.RemoteBg = -1;

    // 127 "@X" and an "@": every code reads an "@" as a digit and selects
    // nothing.
    std::string xs;
    for (int i = 0; i < 127; ++i) xs += "@X";
    xs += "@";
    EXPECT_EQ(expand(xs), "");
    EXPECT_EQ(Door.RemoteFg, -1);

    // 63 yellow-on-blue codes and a cut one: the first sequence is longer
    // than its code and pushes the last six bytes off the text, which leaves
    // a lone "@"; every other code changes nothing.
    std::string yellow;
    for (int i = 0; i < 63; ++i) yellow += "@X1E";
    yellow += "@X1";
    EXPECT_EQ(expand(yellow), ESC + "[1;33;44m@");

    // A text full of column codes, and one of unclosed ones.
    std::string columns;
    for (int i = 0; i < 31; ++i) columns += "@POS:12@";
    std::string moves;
    for (int i = 0; i < 31; ++i) moves += "\r" + ESC + "[12C";
    EXPECT_EQ(expand(columns), moves);
    std::string open_columns(255, ':');
    for (std::size_t i = 0; i + 5 <= 255; i += 5) open_columns.replace(i, 5, "@POS:");
    Text out = expand_codes(Text(open_columns));
    EXPECT_LE(out.size(), 255u);
    EXPECT_EQ(out.str().find("@POS:"), std::string::npos);

    // An unclosed screen code with a long run of width digits swallows the
    // rest of the text.
    EXPECT_EQ(expand("ab@CLS:" + std::string(248, '9')), "ab");

    Door.RemoteFg = 7;
    Door.RemoteBg = 0;
    EXPECT_EQ(expand("@X0Fok@POS:10@@BEEP@"), ESC + "[1;37mok\r" + ESC + "[10C\x07");
}

}  // namespace
