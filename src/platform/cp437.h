// The PC's character set on a Unicode terminal: every byte of code page 437
// as the glyph the PC's display shows for it, control bytes included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The Unicode code point shown for a code page 437 byte. Byte 0 shows as a
// blank, bytes 1 to 31 and 127 as the display's symbols (smileys, card
// suits, arrows, the house), 128 to 255 as the accented letters, box
// drawing, Greek and mathematical characters.
char32_t cp437_glyph(std::uint8_t b);

// The code page 437 byte whose glyph is the code point, looked for among
// bytes 128 to 255 only (the printable half a keyboard can type); -1 when
// none has it.
int cp437_from_unicode(char32_t cp);

// What a character that code page 437 lacks is typed as: its nearest
// look-alike in code page 437 bytes (curly quotes as straight ones, dashes
// as "-", the ellipsis as "...", letters without their accent, the euro as
// "E"), never longer than the character's UTF-8 form; empty when there is no
// plain one. The no-break space, which the PC has as byte 255, is a blank.
std::string_view cp437_lookalike(char32_t cp);

// Writes the UTF-8 form of a code point into out (at most 4 bytes) and
// returns the number of bytes. Code points above U+10FFFF and surrogates
// are written as U+FFFD.
int utf8_encode(char32_t cp, char out[4]);
void append_utf8(std::string& out, char32_t cp);
// A code page 437 text, at most its first `max_chars` characters, in UTF-8
// with every byte drawn as its glyph.
std::string utf8_of_cp437(std::string_view cp437, std::size_t max_chars = std::string_view::npos);

// The 80 x 25 cells (character, attribute pairs) as text for a terminal or a
// log, for the screen that stays readable after the door has ended.
enum class ScreenTextStyle {
    // Rows down to the last one holding anything, trailing blanks cut, each
    // attribute as select-graphic-rendition colours, rows ended by CR LF.
    // Intensity as the bright colours 90 to 97 (Colours16) or as bold.
    Colours16,
    Colours8,
    // Only the rows holding anything, trailing blanks cut, no colours,
    // rows ended by LF.
    PlainRows,
};
std::string screen_text(const std::uint8_t* cells, ScreenTextStyle style);
