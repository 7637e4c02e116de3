/*
 * Checks the code page 437 tables in both directions, the UTF-8 encoder and the rendering of a
 * saved text screen. The glyph table is compared with literals, with ASCII and with the system's
 * iconv, and the reverse mapping is then checked against the glyph table. Look-alikes are tested
 * by example and by a sweep over the code points above ASCII up to U+FFFF. The screen tests build
 * 80 by 25 cells from small pieces and compare the text in three styles.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <iconv.h>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

// Decodes well-formed UTF-8 (the test's own literals and iconv's output).
std::vector<char32_t> decode_utf8(const std::string& s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        // The lead byte alone gives the length, so the string must hold whole sequences.
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // The shift strips the length bits: 0x1F is left for two bytes, 0x0F for three, 0x07 for
        // four. For E2 98 BA the lead gives 2, then 0x98, then 0x263A, the white smiley.
        char32_t cp = len == 1 ? b : b & (0x7F >> len);
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

TEST(Cp437, ControlBytesShowThePcSymbols) {
    const std::string symbols = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
    std::vector<char32_t> expected = decode_utf8(symbols);
    // Must stop the test on a mismatch, because the loop indexes up to expected[30]. Byte 0 has no
    // symbol in the list and is checked on its own as a space.
    ASSERT_EQ(expected.size(), 31u);
    for (int b = 1; b <= 31; ++b) EXPECT_EQ(cp437_glyph(static_cast<std::uint8_t>(b)), expected[b - 1]) << "byte " << b;
    EXPECT_EQ(cp437_glyph(0), U' ');
    EXPECT_EQ(cp437_glyph(127), U'⌂');
}

TEST(Cp437, AsciiIsItself) {
    for (int b = 32; b <= 126; ++b) EXPECT_EQ(cp437_glyph(static_cast<std::uint8_t>(b)), static_cast<char32_t>(b));
}

// The upper half against the C library's own code page 437 converter.
TEST(Cp437, UpperHalfMatchesTheSystemConverter) {
    iconv_t cd = iconv_open("UTF-8", "IBM437");
    // iconv_open reports an unknown converter as -1 cast to its handle type; the test is then
    // skipped, as there is nothing to compare with.
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter installed";
    for (int b = 128; b <= 255; ++b) {
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        char* ip = in;
        char* op = out;
        std::size_t il = 1, ol = sizeof out;
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<std::size_t>(-1)) << "byte " << b;
        // iconv moves op past the bytes it wrote, so out up to op is exactly the converted
        // character.
        std::vector<char32_t> cp = decode_utf8(std::string(out, op));
        ASSERT_EQ(cp.size(), 1u);
        EXPECT_EQ(cp437_glyph(static_cast<std::uint8_t>(b)), cp[0]) << "byte " << b;
    }
    iconv_close(cd);
}

TEST(Cp437, EveryGlyphIsOneColumnWide) {
    // Copied into a string because the next setlocale call may overwrite the text this pointer
    // refers to.
    std::string old = std::setlocale(LC_CTYPE, nullptr);
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    // wcwidth depends on the locale set above and gives -1 for what cannot be printed. A glyph of
    // any other width than one would push the rest of its screen row out of place.
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(wcwidth(static_cast<wchar_t>(cp437_glyph(static_cast<std::uint8_t>(b)))), 1) << "byte " << b;
    std::setlocale(LC_CTYPE, old.c_str());
}

TEST(Cp437, TypedCharactersMapBackToTheUpperHalf) {
    // The round trip also proves that the 128 upper glyphs all differ, since two bytes sharing one
    // could not both come back.
    for (int b = 128; b <= 255; ++b)
        EXPECT_EQ(cp437_from_unicode(cp437_glyph(static_cast<std::uint8_t>(b))), b) << "byte " << b;
    EXPECT_EQ(cp437_from_unicode(U'A'), -1);   // ASCII is typed as itself
    EXPECT_EQ(cp437_from_unicode(U'☺'), -1);   // a control byte's symbol is not a character
    EXPECT_EQ(cp437_from_unicode(U'€'), -1);   // not in the code page
}

TEST(Cp437, LookalikesForWhatTheCodePageLacks) {
    struct Case {
        char32_t cp;
        // Code page 437 bytes, such as F9 for the bullet; empty when there is no look-alike.
        std::string like;
    };
    const Case cases[] = {
        {U'‘', "'"}, {U'’', "'"}, {U'‚', "'"}, {U'“', "\""}, {U'”', "\""}, {U'„', "\""},
        {U'‐', "-"}, {U'–', "-"}, {U'—', "-"}, {U'−', "-"}, {U'…', "..."},
        {U'\u00A0', " "}, {U'\u2009', " "}, {U'\u202F', " "},
        {U'€', "E"}, {U'™', "TM"}, {U'•', "\xF9"},
        {U'À', "A"}, {U'Õ', "O"}, {U'Ø', "O"}, {U'×', "x"}, {U'ã', "a"}, {U'õ', "o"}, {U'ý', "y"}, {U'Œ', "OE"},
        // No plain look-alike: "?" follows.
        {U'☃', ""}, {U'Þ', ""}, {U'😀', ""}, {U'A', ""},
        // The code page has these: no look-alike stands in.
        {U'é', ""}, {U'Ä', ""}, {U'ß', ""}, {U'ÿ', ""}, {U'÷', ""},
    };
    // The plus turns the character into a plain integer, so the message shows its number.
    for (const Case& c : cases) EXPECT_EQ(std::string(cp437_lookalike(c.cp)), c.like) << "U+" << std::hex << +c.cp;
}

// A look-alike must not hide a character the code page has (the no-break
// space aside, whose byte 255 is no blank), nor be longer than the UTF-8 it
// replaces, which the caller's receive buffer relies on.
TEST(Cp437, LookalikesNeverHideTheCodePageNorGrow) {
    for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
        std::string_view like = cp437_lookalike(cp);
        if (like.empty()) continue;
        char form[4];
        // The limit is reached exactly by the ellipsis, three bytes in UTF-8 and three dots in its
        // place, and by Œ, two bytes that become "OE".
        EXPECT_LE(like.size(), static_cast<std::size_t>(utf8_encode(cp, form))) << "U+" << std::hex << +cp;
        if (cp != 0xA0) {
            EXPECT_EQ(cp437_from_unicode(cp), -1) << "U+" << std::hex << +cp;
        }
    }
}

TEST(Utf8, EncodesEachLength) {
    struct Case {
        char32_t cp;
        std::string bytes;
    };
    // The pairs 7F/80, 7FF/800 and FFFF/10000 stand on either side of each step in length. What
    // cannot be encoded becomes EF BF BD, the replacement character U+FFFD.
    const Case cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xA0, "\xC2\xA0"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x25A0, "\xE2\x96\xA0"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},    // a surrogate is no character
        {0x110000, "\xEF\xBF\xBD"},  // beyond Unicode
    };
    for (const Case& c : cases) {
        std::string s;
        append_utf8(s, c.cp);
        EXPECT_EQ(s, c.bytes) << std::hex << static_cast<unsigned>(c.cp);
    }
}

// A screen built from (column, row, text, attribute) pieces on blank cells.
struct Piece {
    // Both count from 1, as on the screen.
    int col, row;
    std::string text;  // code page 437 bytes
    std::uint8_t attr;
};

std::vector<std::uint8_t> make_screen(const std::vector<Piece>& pieces) {
    // 80 columns by 25 rows, two bytes a cell: the character, then its attribute.
    std::vector<std::uint8_t> cells(4000);
    for (int i = 0; i < 2000; ++i) {
        cells[i * 2] = ' ';
        // Grey on black is the plain blank: at the end of a row or screen it leaves no output,
        // unlike a blank with a coloured background.
        cells[i * 2 + 1] = 0x07;
    }
    for (const Piece& p : pieces)
        for (std::size_t k = 0; k < p.text.size(); ++k) {
            // Column 3 of row 1 is cell 2, bytes 4 and 5; column 1 of row 25 is cell 1920, bytes
            // 3840 and 3841.
            int at = (p.row - 1) * 80 + p.col - 1 + static_cast<int>(k);
            cells[at * 2] = static_cast<std::uint8_t>(p.text[k]);
            cells[at * 2 + 1] = p.attr;
        }
    return cells;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
}

TEST(ScreenText, RendersTheFinalScreen) {
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        // An attribute holds the foreground in its low four bits, the background in the next three
        // and blinking in the top one. 0x1E is bright yellow on blue: 93;44 with sixteen colours,
        // 1;33;44 with eight, where bold stands for bright. 0x8C is bright red on black, blinking,
        // hence the added 5.
        std::string colours16, colours8, plain;
    };
    const std::string square = "\xE2\x96\xA0";
    const std::string smiley = "\xE2\x98\xBA";
    const Case cases[] = {
        {"blank screen", {}, "", "", ""},
        {"fatal message",
         {{1, 1, "\xFE Error initing fossil", 0x0F}},
         "\x1b[0;97;40m" + square + " Error initing fossil\x1b[0m\r\n",
         "\x1b[0;1;37;40m" + square + " Error initing fossil\x1b[0m\r\n",
         square + " Error initing fossil\n"},
        {"colour changes only where the attribute does",
         {{1, 1, "ab", 0x07}, {3, 1, "C", 0x1E}, {4, 1, "d", 0x8C}},
         "\x1b[0;37;40mab\x1b[0;93;44mC\x1b[0;91;40;5md\x1b[0m\r\n",
         "\x1b[0;37;40mab\x1b[0;1;33;44mC\x1b[0;1;31;40;5md\x1b[0m\r\n",
         "abCd\n"},
        {"blank rows inside are kept in colour and dropped as plain text",
         {{1, 1, "one", 0x07}, {1, 3, "three", 0x07}},
         "\x1b[0;37;40mone\x1b[0m\r\n\r\n\x1b[0;37;40mthree\x1b[0m\r\n",
         "\x1b[0;37;40mone\x1b[0m\r\n\r\n\x1b[0;37;40mthree\x1b[0m\r\n",
         "one\nthree\n"},
        {"a coloured blank is something to show, but not as text",
         {{1, 2, "x", 0x07}, {5, 2, "  ", 0x10}},
         "\r\n\x1b[0;37;40mx   \x1b[0;30;44m  \x1b[0m\r\n",
         "\r\n\x1b[0;37;40mx   \x1b[0;30;44m  \x1b[0m\r\n",
         "x\n"},
        {"the last row counts; byte 0 and 255 are blanks, control bytes symbols",
         {{1, 25, std::string("\x01\x00\xFF", 3), 0x07}},
         repeat("\r\n", 24) + "\x1b[0;37;40m" + smiley + "\x1b[0m\r\n",
         repeat("\r\n", 24) + "\x1b[0;37;40m" + smiley + "\x1b[0m\r\n",
         smiley + "\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> cells = make_screen(c.pieces);
        EXPECT_EQ(screen_text(cells.data(), ScreenTextStyle::Colours16), c.colours16) << c.name;
        EXPECT_EQ(screen_text(cells.data(), ScreenTextStyle::Colours8), c.colours8) << c.name;
        EXPECT_EQ(screen_text(cells.data(), ScreenTextStyle::PlainRows), c.plain) << c.name;
    }
}

}  // namespace
