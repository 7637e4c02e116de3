// The six case styles: which letters each makes capital or small, and that
// nothing but the 52 ASCII letters ever changes.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "codes/replace_code.h"

namespace {

using Style = Text (*)(const Text&);

// Runs five of the styles through one table of expected results, and tests case_name apart because
// its result depends on the byte before each letter. Feeding both alphabets to a style and
// expecting one answer shows that the incoming case plays no part. Sweeps over the byte values
// then check that non-letters come back unchanged.
struct StyleCase {
    const char* name;
    Style style;
    const char* alphabet;  // what both the capital and the small alphabet become
    const char* jan;       // what "jAN JANsen" becomes
};

// The vowel styles are not mirror images: "j" goes small with the vowels in LowVowels but is not
// raised in HighVowels, and "y" counts as a consonant in both. Alternate goes by the letter, not
// its place in the text, so "JAN" gives "JaN" wherever it stands.
const StyleCase kStyles[] = {
    {"Upper", case_upper, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "JAN JANSEN"},
    {"Lower", case_lower, "abcdefghijklmnopqrstuvwxyz", "jan jansen"},
    {"LowVowels", case_low_vowels, "aBCDeFGHijKLMNoPQRSTuVWXYZ", "jaN jaNSeN"},
    {"HighVowels", case_high_vowels, "AbcdEfghIjklmnOpqrstUvwxyz", "jAn jAnsEn"},
    {"Alternate", case_alternate, "aBCdEFghIJklMNopQRstUVwxYZ", "JaN JaNsEN"},
};

class CaseStyles : public ::testing::TestWithParam<StyleCase> {};

TEST_P(CaseStyles, MapsTheLetters) {
    const StyleCase& c = GetParam();
    EXPECT_EQ(c.style("ABCDEFGHIJKLMNOPQRSTUVWXYZ").str(), c.alphabet);
    EXPECT_EQ(c.style("abcdefghijklmnopqrstuvwxyz").str(), c.alphabet);
    EXPECT_EQ(c.style("jAN JANsen").str(), c.jan);
}

TEST_P(CaseStyles, LeavesEveryOtherByte) {
    const StyleCase& c = GetParam();
    for (int b = 0; b < 256; ++b) {
        // The b < 128 test keeps the letters to ASCII, whatever isalpha says of higher bytes.
        bool letter = b < 128 && std::isalpha(b);
        if (letter) continue;
        std::uint8_t byte = static_cast<std::uint8_t>(b);
        // Built from a pointer and a length, so byte 0 is tested like the others.
        Text out = c.style(Text(&byte, 1));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], byte) << "byte " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, CaseStyles, ::testing::ValuesIn(kStyles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaseName, CapitalisesAfterEveryNonLetter) {
    const std::pair<const char*, const char*> cases[] = {
        {"jean-luc o'neil 3rd", "Jean-Luc O'Neil 3Rd"},
        {"JAN JANSEN", "Jan Jansen"},
        {"jAN JANsen", "Jan Jansen"},
        {"MCDONALD", "Mcdonald"},
        {"  two  blanks", "  Two  Blanks"},
        {"x", "X"},
        {"", ""},
        // Code page 437 letters are not letters to the rule: they neither
        // change nor keep the next letter small.
        {"\x81" "ber \x8E" "rger", "\x81" "Ber \x8E" "Rger"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(case_name(Text(in)).str(), out) << in;
}

TEST(CaseName, LeavesEveryOtherByte) {
    for (int b = 0; b < 256; ++b) {
        if (b < 128 && std::isalpha(b)) continue;
        // The byte is doubled so that it is also tried right after a non-letter, the place where
        // case_name would capitalise a letter.
        std::uint8_t bytes[2] = {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b)};
        Text out = case_name(Text(bytes, 2));
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0], bytes[0]) << "byte " << b;
        EXPECT_EQ(out[1], bytes[1]) << "byte " << b;
    }
}

TEST(CaseStyleTexts, FullTextKeepsItsLength) {
    // 255 characters fill a text completely, so a style that added or dropped even one would show.
    Text full(std::string(255, 'a'));
    EXPECT_EQ(case_upper(full).str(), std::string(255, 'A'));
    EXPECT_EQ(case_name(full).str(), "A" + std::string(254, 'a'));
}

}  // namespace
