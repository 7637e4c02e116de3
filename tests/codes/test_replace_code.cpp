// replace_code: the modifier form (width, alignment, case), the plain form,
// and the field alignments it relies on.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "codes/replace_code.h"
#include "door/door_state.h"
#include "fakes/fake_platform.h"

namespace {

// SetUp puts a fresh DoorState in place before each test, because a Door.WidthOffset left over
// from one table row would widen the fields of the next.
class ReplaceCode : public ::testing::Test {
protected:
    void SetUp() override { Door = DoorState{}; }
    FakePlatform plat;
};

std::string blanks(std::size_t n) { return std::string(n, ' '); }

struct ReplaceCase {
    const char* name;
    std::string text, code, value;
    // Goes into Door.WidthOffset before the call. It adds bytes to a field given by modifiers, so
    // that control bytes in the value do not use up visible columns; a bare code ignores it.
    std::int32_t width_offset;
    std::string expected;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

// With ":20" and an offset of 14 the field is 34 bytes long. The slot fills 30 of them, so 4
// blanks follow, just as 16 visible bytes need in 20 columns.
const std::string kFreeSlot = "\x1B[0;36mFREE FOR A DUDE!\x1B[1;37m";  // 16 visible bytes, 14 control bytes

// For "@NAME@" the search key is "@NAME", and everything after it up to the next "@" is read as
// modifiers. So "@NAMES@" is the code with the S style and gives "bOb". Digits join into one width
// even with letters between them: "1C5" is 15, centred. Widths wrap at 16 bits, so 65539 counts as
// 3. A left field then takes the width modulo 256, so 300 becomes 44, with 41 blanks after "Bob",
// while a right field holds 300 to 255. Codes such as "@BAUD" and "@A@" are replaced without
// reading modifiers.
const ReplaceCase kReplaceCases[] = {
    {"EmptyText", "", "@NAME@", "Bob", 0, ""},
    {"NoOccurrence", "Hello there", "@NAME@", "Bob", 0, "Hello there"},
    {"Bare", "Hi @NAME@!", "@NAME@", "Bob", 0, "Hi Bob!"},
    {"CodeFoundIgnoringCase", "Hi @nAmE@!", "@NAME@", "Bob", 0, "Hi Bob!"},
    {"CodeGivenInLowerCase", "Hi @NAME@!", "@name@", "Bob", 0, "Hi Bob!"},
    {"LeftWidth", "@SYSOPNAME:15@|", "@SYSOPNAME@", "Bob", 0, "Bob" + blanks(12) + "|"},
    {"RightWidth", "@SYSOPNAME:15R@|", "@SYSOPNAME@", "Bob", 0, blanks(12) + "Bob|"},
    {"CentreWidth", "@SYSOPNAME:15C@|", "@SYSOPNAME@", "Bob", 0, blanks(6) + "Bob" + blanks(6) + "|"},
    {"CentreOddStartsAtEnd", "@SYSOPNAME:4C@|", "@SYSOPNAME@", "Bob", 0, "Bob |"},
    {"UpperModifier", "@USERNAME:U@", "@USERNAME@", "Jan Jansen", 0, "JAN JANSEN"},
    {"UpperModifierLowerCode", "@username:U@", "@USERNAME@", "Jan Jansen", 0, "JAN JANSEN"},
    {"LowerCaseLetterIgnored", "@USERNAME:u@", "@USERNAME@", "Jan Jansen", 0, "Jan Jansen"},
    {"LowerCaseAlignmentIgnored", "@USERNAME:r15@|", "@USERNAME@", "Jan Jansen", 0, "Jan Jansen" + blanks(5) + "|"},
    {"DigitsJoinAcrossLetters", "@NAME:1C5@|", "@NAME@", "Bob", 0, blanks(6) + "Bob" + blanks(6) + "|"},
    {"LastLettersWin", "@NAME:CRUD@|", "@NAME@", "Bob", 0, "bob|"},
    {"LastCaseWins", "@NAME:DU8R@", "@NAME@", "Bob", 0, blanks(5) + "BOB"},
    {"WidthZeroNoAlignment", "@NAME:C@|", "@NAME@", "Bob", 0, "Bob|"},
    {"WidthZeroDigits", "@NAME:00R@|", "@NAME@", "Bob", 0, "Bob|"},
    {"ValueCutToField", "@USERNAME:5R@|", "@USERNAME@", "Alexander", 0, "Alexa|"},
    {"ValueCutToFieldLeft", "@USERNAME:5@|", "@USERNAME@", "Alexander", 0, "Alexa|"},
    {"ValueCutToFieldCentre", "@USERNAME:5C@|", "@USERNAME@", "Alexander", 0, "Alexa|"},
    {"UnclosedSwallowsRest", "Hi @NAME:15", "@NAME@", "Bob", 0, "Hi "},
    {"UnclosedTakesNextCodesAt", "A@NAME:1x @NAME@", "@NAME@", "Bob", 0, "ABNAME@"},
    {"BareKeyAtEndCountsClosed", "Hi @NAME", "@NAME@", "Bob", 0, "Hi Bob"},
    {"KeyMatchesLongerCode", "@NAMEX@", "@NAME@", "Bob", 0, "Bob"},
    {"LongerCodeLettersAreModifiers", "@NAMES@", "@NAME@", "Bob", 0, "bOb"},
    {"EachOccurrenceItsOwnModifiers", "@NAME:U@ @NAME@ @NAME:3R@", "@NAME@", "Al", 0, "AL Al  Al"},
    {"AdjacentOccurrences", "@NAME@@NAME@", "@NAME@", "Bob", 0, "BobBob"},
    {"ValueHoldingCodeInsertedOnce", "[@NAME@]", "@NAME@", "@NAME@", 0, "[@NAME@]"},
    {"ValueHoldingKeyInsertedOnce", "@NAME@@NAME@", "@NAME@", "x@NAME", 0, "x@NAMEx@NAME"},
    {"EmptyValue", "a@NAME:10R@b", "@NAME@", "", 0, "a" + blanks(10) + "b"},
    {"ColourCodesGetRoom", "@NAME:10@|", "@NAME@", "@X0FBob@X07", 0, "@X0FBob@X07" + blanks(7) + "|"},
    {"LongValueGetsOnly53Blanks", "@NAME:80@", "@NAME@", std::string(20, 'v'), 0, std::string(20, 'v') + blanks(53)},
    {"ShortValueGetsFullField", "@NAME:80@", "@NAME@", std::string(10, 'v'), 0, std::string(10, 'v') + blanks(70)},
    {"WidthModulo256Left", "@NAME:300@", "@NAME@", "Bob", 0, "Bob" + blanks(41)},
    {"WidthAbove255Right", "@NAME:300R@", "@NAME@", "Bob", 0, blanks(252) + "Bob"},
    {"WidthWrapsAt16Bits", "@NAME:65539R@", "@NAME@", "Bob", 0, "Bob"},
    {"WidthOffsetAdded", "@NAME:20@|", "@NAME@", kFreeSlot, 14, kFreeSlot + blanks(4) + "|"},
    {"WidthOffsetNotForBareCode", "@NAME@|", "@NAME@", kFreeSlot, 14, kFreeSlot + "|"},
    {"ThreeByteCodeIsPlain", "@A@5@", "@A@", "Z", 0, "Z5@"},
    {"PlainDoubleAt", "a@@b@@@", "@@", "(at)", 0, "a(at)b(at)@"},
    {"PlainSingleByte", "\x01" "a\x01\x01", "\x01", "", 0, "a"},
    {"PlainSlashes", "C:/RA/FILES/", "/", "\\", 0, "C:\\RA\\FILES\\"},
    {"PlainIgnoresCase", "*n *N", "*N", "3", 0, "3 3"},
    {"PlainValueHoldsCode", "abab", "ab", "abab", 0, "abababab"},
    {"PlainNoModifiers", "@BAUD:10R@", "@BAUD", "9600", 0, "9600:10R@"},
    {"EmptyCodeChangesNothing", "text", "", "x", 0, "text"},
};

class ReplaceCodeTable : public ReplaceCode, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceCodeTable, GivesExpectedText) {
    const ReplaceCase& c = GetParam();
    Door.WidthOffset = c.width_offset;
    Text out = replace_code(Text(c.text), Text(c.code), Text(c.value));
    EXPECT_EQ(out.str(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceCodeTable, ::testing::ValuesIn(kReplaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct StyleCase {
    char letter;
    const char* expected;
};

// The value "jAN JANsen" matches none of the expected results, so a letter that was read but had
// no effect would fail in its row. S raises the vowels and lowers the rest; N gives each word one
// capital.
TEST_F(ReplaceCode, CaseLettersSelectTheirStyles) {
    const StyleCase cases[] = {
        {'E', "jaN jaNSeN"}, {'S', "jAn jAnsEn"}, {'F', "JaN JaNsEN"},
        {'U', "JAN JANSEN"}, {'D', "jan jansen"}, {'N', "Jan Jansen"},
    };
    for (const StyleCase& c : cases) {
        std::string text = std::string("@NAME:") + c.letter + "@";
        EXPECT_EQ(replace_code(Text(text), "@NAME@", "jAN JANsen").str(), c.expected) << c.letter;
    }
}

TEST_F(ReplaceCode, EveryOtherModifierByteIsDropped) {
    for (int b = 0; b < 256; ++b) {
        std::string meaningful = "@CRUDNESF0123456789";
        // The skipped bytes are those that change the result: letters that set alignment or case,
        // digits that set a width, and "@", which would close the code early and leave a second
        // "@" in the text. Small letters are not skipped, since modifiers count only as capitals
        // although the code itself is found in any case.
        if (meaningful.find(static_cast<char>(b)) != std::string::npos) continue;
        std::string text = std::string("<@NAME:") + static_cast<char>(b) + "@>";
        EXPECT_EQ(replace_code(Text(text), "@NAME@", "Bob").str(), "<Bob>") << "byte " << b;
    }
}

TEST_F(ReplaceCode, ResultsStayWithin255Bytes) {
    // Many codes whose values outgrow the text: it fills to 255 and stops.
    std::string text;
    while (text.size() + 6 <= 255) text += "@NAME@";
    // The loop above stops at 42 codes, 252 bytes, as one more would make 258. Their values would
    // need 1680 bytes, so the text fills up during the seventh value and no unreplaced code may
    // show behind it.
    Text out = replace_code(Text(text), "@NAME@", Text(std::string(40, 'v')));
    EXPECT_EQ(out.size(), 255u);
    EXPECT_EQ(out.str(), std::string(255, 'v'));

    // The field of 200 and the four letters around it make 204 bytes. This stays under the limit,
    // so the "cd" behind the field has to survive.
    Text wide = replace_code(Text("ab@NAME:200R@cd"), "@NAME@", "Bob");
    EXPECT_EQ(wide.str(), "ab" + blanks(197) + "Bobcd");

    // The plain form as well, with a value that holds the code.
    Text at = replace_code(Text(std::string(255, '@')), "@@", "@@@");
    // The 255 bytes hold 127 pairs and one byte over, which would grow to 382 bytes. The value
    // holds the code itself, so a search that went back over inserted text would keep finding new
    // matches.
    EXPECT_EQ(at.str(), std::string(255, '@'));
}

TEST_F(ReplaceCode, HostileTextsEndCleanly) {
    // A code whose modifiers run to the end of a full text, wide digits
    // among them: it swallows everything from itself on.
    std::string unclosed = "ab@NAME:";
    while (unclosed.size() < 255) unclosed += "9RCux";
    // The loop ends at 258 bytes, past a full text, and no "@" follows the key. The fifty nines
    // make a width far beyond 16 bits, yet neither a field nor the value appears, only the "ab" in
    // front.
    EXPECT_EQ(replace_code(Text(unclosed), "@NAME@", "Bob").str(), "ab");

    // A full text of 51 bare keys: each odd one is closed by the "@" of the
    // next, which leaves that one's name behind; the last is closed by the
    // end of the text.
    std::string keys;
    while (keys.size() + 5 <= 255) keys += "@NAME";
    std::string expected;
    // Keys 1 and 2 make the first "BobNAME", keys 49 and 50 the twenty-fifth, and key 51 stands
    // alone.
    for (int i = 0; i < 25; ++i) expected += "BobNAME";
    expected += "Bob";
    EXPECT_EQ(replace_code(Text(keys), "@NAME@", "Bob").str(), expected);

    // Normal substitution still works afterwards.
    EXPECT_EQ(replace_code(Text("@NAME:5R@"), "@NAME@", "Bob").str(), "  Bob");
}

struct AlignCase {
    const char* name;
    // The three alignments share this signature, so one table can drive them all.
    Text (*align)(const Text&, std::uint16_t);
    std::string text;
    std::uint16_t width;
    std::string expected;
};

void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }

// Left fields take the width modulo 256, so 258 is 2; centre and right fields stop at 255. When
// the blanks do not divide evenly, the extra one goes behind the value: "ab" in 5 has one before
// and two after. A left field adds the length of a colour code to its width, so "@X0Fab" in 4
// still gets two blanks. It also gives a 17-byte value no more than 53 blanks, where a 16-byte
// value gets all 84 that a width of 100 asks for.
const AlignCase kAlignCases[] = {
    {"LeftPads", left_in_field, "ab", 5, "ab   "},
    {"LeftCuts", left_in_field, "Alexander", 5, "Alexa"},
    {"LeftZero", left_in_field, "ab", 0, ""},
    {"LeftRoomForColourCodes", left_in_field, "@X0Fab", 4, "@X0Fab  "},
    {"LeftWidthModulo256", left_in_field, "ab", 258, "ab"},
    {"LeftLongValueFewerBlanks", left_in_field, std::string(17, 'v'), 100, std::string(17, 'v') + blanks(53)},
    {"LeftShortValueMoreBlanks", left_in_field, std::string(16, 'v'), 100, std::string(16, 'v') + blanks(84)},
    {"CentreEven", centre_in_field, "ab", 6, "  ab  "},
    {"CentreOdd", centre_in_field, "ab", 5, " ab  "},
    {"CentreEmpty", centre_in_field, "", 3, "  " " "},
    {"CentreCuts", centre_in_field, "Alexander", 5, "Alexa"},
    {"CentreWideCounts255", centre_in_field, "ab", 1000, blanks(126) + "ab" + blanks(127)},
    {"RightPads", right_in_field, "ab", 5, "   ab"},
    {"RightCuts", right_in_field, "Alexander", 5, "Alexa"},
    {"RightWideCounts255", right_in_field, "ab", 256, blanks(253) + "ab"},
    {"RightZero", right_in_field, "ab", 0, ""},
};

class FieldAlignment : public ReplaceCode, public ::testing::WithParamInterface<AlignCase> {};

// Calls the alignments directly, so a failure here points to the field rules and not to the
// reading of modifiers.
TEST_P(FieldAlignment, GivesExpectedField) {
    const AlignCase& c = GetParam();
    EXPECT_EQ(c.align(Text(c.text), c.width).str(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldAlignment, ::testing::ValuesIn(kAlignCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CountCase {
    std::string pattern, text;
    int expected;
};

// Each match is taken out and the rest closes up before the next search. In "aabb" removing the
// inner "ab" leaves another "ab", which makes 2, while "aaa" leaves a single "a" after one "aa".
// An empty pattern has to count 0, as it would otherwise match without end.
TEST_F(ReplaceCode, CountOccurrencesRemovesOneAfterTheOther) {
    const CountCase cases[] = {
        {"@X", "@X0F ab @X07", 2},
        {"@X", "@@XX", 2},      // removing the inner one makes a new one
        {"aa", "aaaa", 2},
        {"aa", "aaa", 1},
        {"ab", "aabb", 2},
        {"@x", "@X0F", 0},      // case-sensitive
        {"@X", "", 0},
        {"", "abc", 0},
        {"abc", "ab", 0},
    };
    for (const CountCase& c : cases)
        EXPECT_EQ(count_occurrences(Text(c.pattern), Text(c.text)), c.expected) << c.pattern << " in " << c.text;
}

}  // namespace
