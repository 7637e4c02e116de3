/*
 * Checks the door's small text, number and clock helpers through their results. The text helpers
 * run from a table whose rows pair a closure with the string it must give, and one parameterized
 * test calls and compares them; number parsing has its own table. The decoding tests state
 * properties of decode_text instead of fixed output bytes. The last tests use a door session,
 * because they set its fake clock before they read the time.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "door/door_fixture.h"
#include "door/helpers.h"

namespace {

using door_test::DoorSession;

// The call sits in a closure so that the helper runs inside the test body, not while the table is
// being built.
struct HelperCase {
    const char* name;
    std::function<Text()> run;
    std::string expected;
};

void PrintTo(const HelperCase& c, std::ostream* os) { *os << c.name; }

class Helper : public ::testing::TestWithParam<HelperCase> {};

TEST_P(Helper, GivesItsText) {
    const HelperCase& c = GetParam();
    EXPECT_EQ(c.run().str(), c.expected);
}

// pad_right can end short of the width asked for: ten characters padded to 100 get 86 blanks and
// stop at 96, thirty get 46 and stop at 76. Flags are written lowest bit first, so 0xA5, with bits
// 0, 2, 5 and 7 set, gives X-X--X-X.
INSTANTIATE_TEST_SUITE_P(
    Helpers, Helper,
    ::testing::Values(
        HelperCase{"TwoDigitsZero", [] { return two_digits(0); }, "00"},
        HelperCase{"TwoDigitsSeven", [] { return two_digits(7); }, "07"},
        HelperCase{"TwoDigitsTwelve", [] { return two_digits(12); }, "12"},
        HelperCase{"TwoDigitsHundred", [] { return two_digits(100); }, "100"},
        HelperCase{"TwoCharsEmpty", [] { return two_chars(""); }, "00"},
        HelperCase{"TwoCharsOne", [] { return two_chars("5"); }, "05"},
        HelperCase{"TwoCharsTwo", [] { return two_chars("42"); }, "42"},
        HelperCase{"TwoCharsThreeUnchanged", [] { return two_chars("123"); }, "123"},
        HelperCase{"PadEmptyTo80", [] { return pad_right("", 80); }, std::string(80, ' ')},
        HelperCase{"PadTenTo100Falls4Short", [] { return pad_right("0123456789", 100); }, "0123456789" + std::string(86, ' ')},
        HelperCase{"PadLongTextGets46", [] { return pad_right(Text(30, 'a'), 100); }, std::string(30, 'a') + std::string(46, ' ')},
        HelperCase{"PadCuts", [] { return pad_right("abcdef", 3); }, "abc"},
        HelperCase{"PadZeroWidth", [] { return pad_right("abc", 0); }, ""},
        HelperCase{"FlagsNone", [] { return bit_flags_text(0); }, "--------"},
        HelperCase{"FlagsBit0First", [] { return bit_flags_text(0x01); }, "X-------"},
        HelperCase{"FlagsMixed", [] { return bit_flags_text(0xA5); }, "X-X--X-X"},
        HelperCase{"WordSecond", [] { return nth_word("  ab   cd", 2); }, "cd"},
        HelperCase{"WordPastTheEnd", [] { return nth_word("  ab   cd", 3); }, ""},
        HelperCase{"WordFirst", [] { return nth_word("  ab   cd", 1); }, "ab"},
        HelperCase{"WordOfEmpty", [] { return nth_word("", 1); }, ""},
        HelperCase{"WordTrailingBlanks", [] { return nth_word("one two   ", 2); }, "two"},
        HelperCase{"BackslashAdded", [] { return add_backslash("C:\\RA"); }, "C:\\RA\\"},
        HelperCase{"BackslashKept", [] { return add_backslash("C:\\RA\\"); }, "C:\\RA\\"},
        HelperCase{"SlashesTurned", [] { return add_backslash("C:/RA"); }, "C:\\RA\\"},
        HelperCase{"BackslashOfEmpty", [] { return add_backslash(""); }, "\\"},
        HelperCase{"DoubledMadeSingle", [] { return single_backslashes("C:\\\\RA\\\\\\FILES.RA"); }, "C:\\RA\\FILES.RA"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NumberCase {
    const char* text;
    std::int32_t value;
};

class ParseNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseNumber, SignedDecimal) { EXPECT_EQ(parse_number(GetParam().text), GetParam().value); }

// The lowest value is written as -2147483647 - 1 because 2147483648 by itself does not fit a
// 32-bit int. One past the highest value gives 0; it neither wraps nor stops at the limit.
INSTANTIATE_TEST_SUITE_P(
    Helpers, ParseNumber,
    ::testing::Values(NumberCase{"38400", 38400}, NumberCase{"-5", -5}, NumberCase{"+12", 12},
                      NumberCase{"0", 0}, NumberCase{"007", 7}, NumberCase{"2147483647", 2147483647},
                      NumberCase{"-2147483648", -2147483647 - 1},
                      // Not a number: 0.
                      NumberCase{"", 0}, NumberCase{"-", 0}, NumberCase{"12a", 0}, NumberCase{"AUD", 0},
                      NumberCase{" 12", 0}, NumberCase{"2147483648", 0}, NumberCase{"99999999999", 0}));

TEST(DecodeText, DecodingTwiceGivesTheTextBack) {
    for (const Text& t : {Text("VexoChat"), Text(""), Text(255, 'z'), Text("\xFE\x01\x80 mixed")}) {
        Text once = decode_text(t);
        EXPECT_EQ(once.size(), t.size());
        EXPECT_EQ(decode_text(once), t);
    }
}

// ASCII bytes lie below 0x80, so a result of 0x80 or more shows that the top bit was turned on.
TEST(DecodeText, EveryByteChangesItsTopBit) {
    Text plain = "plain ASCII text of the kit";
    Text stored = decode_text(plain);
    for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_GE(stored[i], 0x80) << i;
}

TEST(DecodeText, SameSequenceEveryTime) {
    EXPECT_EQ(decode_text("abc"), decode_text("abc"));
    // The sequence restarts: a prefix decodes to the prefix of the whole.
    EXPECT_EQ(decode_text("abcdef").substr(0, 3), decode_text("abc"));
}

class HelperClock : public DoorSession {};

// 13:14:15.16 is 47655 seconds or 4765516 hundredths after midnight. At 0:00:00.99 the seconds are
// still 0, so the fraction is dropped, not rounded.
TEST_F(HelperClock, TimeOfDayFromTheSystemClock) {
    fake.clock.set_time(13, 14, 15, 16);
    TimeOfDay t = get_time();
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 14);
    EXPECT_EQ(t.second, 15);
    EXPECT_EQ(t.hundredths, 16);
    EXPECT_EQ(seconds_since_midnight(), 13 * 3600 + 14 * 60 + 15);
    EXPECT_EQ(hundredths_since_midnight(), 13 * 360000 + 14 * 6000 + 15 * 100 + 16);
    fake.clock.set_time(0, 0, 0, 99);
    EXPECT_EQ(seconds_since_midnight(), 0);
}

TEST_F(HelperClock, EraseFileRemovesReadOnlyFilesAndIgnoresMissingOnes) {
    std::filesystem::path dir = door_test::make_temp_dir("erase");
    std::filesystem::path file = dir / "USERDOES.2";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its permissions change.
    std::ofstream(file) << "x";
    std::filesystem::permissions(file, std::filesystem::perms::owner_read, std::filesystem::perm_options::replace);
    erase_file(Text(door_test::dos_name(file)));
    EXPECT_FALSE(std::filesystem::exists(file));
    // For a name that does not exist, returning normally is all that is asked.
    erase_file(Text(door_test::dos_name(dir / "MISSING.1")));
    std::filesystem::remove_all(dir);
}

}  // namespace
