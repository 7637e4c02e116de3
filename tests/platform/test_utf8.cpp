/*
 * Checks the translation between a caller's UTF-8 and the code page 437 bytes used inside, in both
 * directions. A decoder takes one byte at a time and keeps an unfinished sequence between calls,
 * so each call may yield nothing, one byte or several, each marked as a decoded character or a raw
 * byte. Whatever is still held at the end comes out only through the flush. The helper run()
 * drives this for the table of cases, and the encoder's round trip goes through it too.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/utf8.h"

namespace {

// The machine's output for the bytes, fed one at a time or all at once, and
// flushed at the end: decoded characters in [brackets], bytes as they are.
std::string run(const std::string& in, bool flush = true) {
    Utf8Decoder d;
    std::string out;
    // The mark belongs to each byte, not to the whole output: an ellipsis gives a count of three
    // and prints as three bracketed dots.
    auto take = [&out](const Utf8Output& o) {
        for (int i = 0; i < o.count; ++i) {
            if (o.character[i]) out += '[';
            out += static_cast<char>(o.bytes[i]);
            if (o.character[i]) out += ']';
        }
    };
    for (unsigned char c : in) {
        Utf8Output o;
        utf8_receive(d, c, o);
        take(o);
    }
    if (flush) {
        Utf8Output o;
        utf8_flush(d, o);
        take(o);
    }
    return out;
}

struct DecodeCase {
    const char* name;
    std::string in;
    std::string out;
};

// Brackets in the expected text tell a decoded character from a byte passed through. C3 A9 carries
// the bits of U+00E9, which is 82 in code page 437, hence one bracketed byte; E2 95 followed by z
// can't be completed, so all three come out bare. Some literals are split because a hex escape
// would otherwise swallow a following letter such as a.
const DecodeCase kDecodeCases[] = {
    {"ASCII passes, controls too", "a\r\x1B[A\x7F", "a\r\x1B[A\x7F"},
    {"two bytes: e acute", "\xC3\xA9", "[\x82]"},
    {"alpha is 224, marked a character", "\xCE\xB1", "[\xE0]"},
    {"three bytes: a box corner", "\xE2\x95\x94", "[\xC9]"},
    {"no-break space is a blank", "\xC2\xA0", "[ ]"},
    {"no code page 437 form nor look-alike: a question mark", "\xE2\x98\x83", "[?]"},
    {"curly quotes are straight ones", "\xE2\x80\x98" "a" "\xE2\x80\x99\xE2\x80\x9C" "b" "\xE2\x80\x9D", "[']a['][\"]b[\"]"},
    {"the ellipsis is three dots, each a character", "\xE2\x80\xA6", "[.][.][.]"},
    {"en dash, em dash, minus", "\xE2\x80\x93\xE2\x80\x94\xE2\x88\x92", "[-][-][-]"},
    {"euro is E", "\xE2\x82\xAC", "[E]"},
    {"an accent the PC lacks is dropped", "\xC3\x80\xC3\xB5", "[A][o]"},
    {"four bytes: an emoji is a question mark", "\xF0\x9F\x98\x80", "[?]"},
    {"a smiley glyph is no typed character", "\xE2\x98\xBA", "[?]"},
    {"a stray continuation byte is code page 437", "\xA9" "x", "\xA9x"},
    {"a lead byte before ASCII is code page 437", "\xC3" "a", "\xC3" "a"},
    {"a broken three-byte sequence gives back both", "\xE2\x95" "z", "\xE2\x95z"},
    {"a lead byte after a lead byte starts afresh", "\xC3\xC3\xA9", "\xC3[\x82]"},
    {"overlong forms are code page 437", "\xC0\xAF\xE0\x80\xAF", "\xC0\xAF\xE0\x80\xAF"},
    {"surrogates are code page 437", "\xED\xA0\x80", "\xED\xA0\x80"},
    {"above U+10FFFF is code page 437", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
    {"F5 to FF start nothing", "\xF5\xFF", "\xF5\xFF"},
    {"an unfinished sequence is given back at the flush", "ok\xE2\x95", "ok\xE2\x95"},
    // A code page 437 pair that happens to be UTF-8 (\xCD\xBB) cannot be
    // told apart; most box text is not.
    {"code page 437 box text from a CP437 terminal", "\xC9\xCD\xCD", "\xC9\xCD\xCD"},
};

TEST(Utf8Decoder, TurnsUtf8IntoCodePage437) {
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.in), c.out);
    }
}

TEST(Utf8Decoder, WaitsForTheRestOfASequence) {
    Utf8Decoder d;
    Utf8Output o;
    utf8_receive(d, 0xE2, o);
    utf8_receive(d, 0x95, o);
    // E2 announces three bytes, so after two of them nothing may come out yet. The third, 90,
    // completes U+2550, the double horizontal line, which is CD.
    EXPECT_EQ(o.count, 0);
    EXPECT_TRUE(utf8_pending(d));
    utf8_receive(d, 0x90, o);
    ASSERT_EQ(o.count, 1);
    EXPECT_EQ(o.bytes[0], 0xCD);
    EXPECT_FALSE(utf8_pending(d));
}

// Every code page 437 glyph of 128 to 255 goes out and comes back as itself,
// but for 255, the no-break space, which a caller types as a blank.
TEST(Utf8Encoder, EveryUpperByteMakesTheRoundTrip) {
    // An int, since an eight-bit counter would wrap to 0 after 255 and the loop would not end.
    for (int b = 128; b < 256; ++b) {
        SCOPED_TRACE(b);
        std::uint8_t form[3];
        int n = utf8_from_cp437(static_cast<std::uint8_t>(b), form);
        ASSERT_GE(n, 2);
        // The lead byte alone must announce the same length that the encoder reported.
        EXPECT_EQ(utf8_sequence_length(form[0]), static_cast<std::size_t>(n));
        // The brackets matter here: without them a byte handed back raw could pass for a decoded
        // one.
        EXPECT_EQ(run(std::string(reinterpret_cast<char*>(form), static_cast<std::size_t>(n))),
                  "[" + std::string(1, b == 255 ? ' ' : static_cast<char>(b)) + "]");
    }
}

// Control codes are included: byte 1 goes out as byte 1, not as the smiley glyph the PC draws for
// it.
TEST(Utf8Encoder, LowerBytesStayAsTheyAre) {
    for (int b = 0; b < 128; ++b) {
        std::uint8_t form[3];
        ASSERT_EQ(utf8_from_cp437(static_cast<std::uint8_t>(b), form), 1);
        EXPECT_EQ(form[0], b);
    }
}

}  // namespace
