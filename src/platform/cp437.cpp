// Code page 437 shown on a Unicode terminal: glyphs, UTF-8 and the screen as text.
#include "platform/cp437.h"

namespace {

// clang-format off
constexpr char32_t kGlyphs[256] = {
    // 0 to 31: what the display shows for the control bytes
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 32 to 126: ASCII
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E,
    // 127: the house
    0x2302,
    // 128 to 255
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

}  // namespace

// The byte indexes a 256-entry table, so no value is out of range. Control bytes come back as
// pictures: 10 gives 0x25D9, not a line feed, so text built from these glyphs cannot move the
// terminal's cursor.
char32_t cp437_glyph(std::uint8_t b) { return kGlyphs[b]; }

// Searches only the upper half of the table, so 0x00E9 gives 130. The answer is -1 for ASCII as
// well as for characters the code page lacks, and also for the glyphs of bytes 1 to 31 and 127; a
// caller has to deal with ASCII itself.
int cp437_from_unicode(char32_t cp) {
    if (cp < 0x80) return -1;
    for (int b = 128; b < 256; ++b)
        if (kGlyphs[b] == cp) return b;
    return -1;
}

namespace {

// Characters code page 437 lacks, each range written as the plain letters or
// signs a reader takes for it. A range's stand-in is one text for every code
// point in it, or (per_char) one byte of the text for each code point in
// turn. No stand-in is longer than the character's UTF-8 form, so a line of
// them never grows past what the caller sent.
struct Lookalike {
    char32_t first, last;
    std::string_view text;
    bool per_char;
};

constexpr Lookalike kLookalikes[] = {
    // Latin-1 letters the PC has no accented form of; "?" where it has one
    // (never looked up: cp437_from_unicode finds those first) or none at all.
    {0x00C0, 0x00DF, "AAAA????E?EEIIIID?OOOO?xOUUU?Y??", true},
    {0x00E0, 0x00FF, "???a????????????d????o??o????y??", true},
    {0x00A0, 0x00A0, " ", false},  // the PC's 255 is no blank a word wraps at
    {0x00A6, 0x00A6, "|", false},
    {0x00A9, 0x00A9, "c", false},
    {0x00AD, 0x00AD, "-", false},  // soft hyphen
    {0x00AE, 0x00AE, "R", false},
    {0x00B4, 0x00B4, "'", false},
    {0x00B8, 0x00B8, ",", false},
    {0x0152, 0x0152, "OE", false},
    {0x0153, 0x0153, "oe", false},
    {0x0160, 0x0160, "S", false},
    {0x0161, 0x0161, "s", false},
    {0x0178, 0x0178, "Y", false},
    {0x017D, 0x017D, "Z", false},
    {0x017E, 0x017E, "z", false},
    {0x02BC, 0x02BC, "'", false},  // modifier apostrophe
    {0x02C6, 0x02C6, "^", false},
    {0x02DC, 0x02DC, "~", false},
    {0x2000, 0x200A, " ", false},  // the typographer's spaces
    {0x2010, 0x2015, "-", false},  // hyphens and dashes
    {0x2018, 0x201B, "'", false},  // single quotes
    {0x201C, 0x201F, "\"", false},  // double quotes
    {0x2022, 0x2022, "\xF9", false},  // bullet: the PC's bullet operator
    {0x2026, 0x2026, "...", false},
    {0x202F, 0x202F, " ", false},  // narrow no-break space
    {0x2032, 0x2032, "'", false},
    {0x2033, 0x2033, "\"", false},
    {0x2039, 0x2039, "<", false},
    {0x203A, 0x203A, ">", false},
    {0x2044, 0x2044, "/", false},
    {0x205F, 0x205F, " ", false},
    {0x20AC, 0x20AC, "E", false},  // euro
    {0x2122, 0x2122, "TM", false},
    {0x2212, 0x2212, "-", false},  // minus
    {0x2215, 0x2215, "/", false},
    {0x2217, 0x2217, "*", false},
    {0x2260, 0x2260, "#", false},
    {0x3000, 0x3000, " ", false},  // ideographic space
};

}  // namespace

std::string_view cp437_lookalike(char32_t cp) {
    for (const Lookalike& l : kLookalikes) {
        if (cp < l.first || cp > l.last) continue;
        std::string_view t = l.per_char ? l.text.substr(cp - l.first, 1) : l.text;
        return t == "?" ? std::string_view() : t;
    }
    return {};
}

// Returns how many bytes of out were written, 1 to 4, with no terminating zero. For example 0x2588
// takes the three-byte branch and becomes E2 96 88.
int utf8_encode(char32_t cp, char out[4]) {
    // Surrogates and values past the Unicode range have no valid UTF-8 form, so the replacement
    // character goes out in their place.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

void append_utf8(std::string& out, char32_t cp) {
    char buf[4];
    // The encoder runs while the arguments are evaluated, so buf is filled before append reads it.
    out.append(buf, static_cast<std::size_t>(utf8_encode(cp, buf)));
}

// The limit counts code page characters, not output bytes: each one may take up to three bytes in
// the result.
std::string utf8_of_cp437(std::string_view cp437, std::size_t max_chars) {
    std::string out;
    for (std::size_t i = 0; i < cp437.size() && i < max_chars; ++i)
        append_utf8(out, cp437_glyph(static_cast<std::uint8_t>(cp437[i])));
    return out;
}

namespace {

constexpr int kCols = 80, kRows = 25;

// Bytes 0 and 255 draw as empty as a space does: their glyphs are the space and the no-break
// space.
bool blank_char(std::uint8_t ch) { return ch == 0 || ch == 32 || ch == 255; }

// A cell shows something: a glyph, or a background that is not black.
bool visible(const std::uint8_t* cell, bool colours) {
    // The mask leaves out bit 7, the blink bit, so a blinking blank on black still counts as
    // empty.
    return !blank_char(cell[0]) || (colours && (cell[1] & 0x70) != 0);
}

// The column after the last visible cell, 0 for an empty row. Blanks before that cell are kept.
int row_length(const std::uint8_t* row, bool colours) {
    int n = kCols;
    while (n > 0 && !visible(row + (n - 1) * 2, colours)) --n;
    return n;
}

// Each sequence starts with a reset, so bold or blink from the run before does not carry over.
// Attribute 0x1E gives ESC[0;93;44m with bright_colours and ESC[0;1;33;44m without.
void append_sgr(std::string& out, std::uint8_t attr, bool bright_colours) {
    // ANSI colour digit for each PC colour.
    static constexpr char kAnsi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
    out += "\x1b[0;";
    if (attr & 0x08) out += bright_colours ? "9" : "1;3";
    else out += "3";
    out += kAnsi[attr & 7];
    out += ";4";
    out += kAnsi[(attr >> 4) & 7];
    if (attr & 0x80) out += ";5";
    out += 'm';
}

}  // namespace

// Reads 80 x 25 pairs of character and attribute, 4000 bytes. Empty rows at the bottom are dropped
// in every style.
std::string screen_text(const std::uint8_t* cells, ScreenTextStyle style) {
    bool colours = style != ScreenTextStyle::PlainRows;
    int rows = kRows;
    while (rows > 0 && row_length(cells + (rows - 1) * kCols * 2, colours) == 0) --rows;

    std::string out;
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* row = cells + r * kCols * 2;
        int n = row_length(row, colours);
        if (!colours) {
            // Plain text skips empty rows in the middle too; the coloured styles keep them as bare
            // line ends, so the rows below stay in place.
            if (n == 0) continue;
            for (int c = 0; c < n; ++c) append_utf8(out, cp437_glyph(row[c * 2]));
            out += '\n';
            continue;
        }
        // No attribute byte equals -1, so the first cell always sends its colours; after it only a
        // change does.
        int shown_attr = -1;
        for (int c = 0; c < n; ++c) {
            std::uint8_t attr = row[c * 2 + 1];
            if (attr != shown_attr) {
                append_sgr(out, attr, style == ScreenTextStyle::Colours16);
                shown_attr = attr;
            }
            append_utf8(out, cp437_glyph(row[c * 2]));
        }
        // Back to the terminal's own colours before the line ends, so the
        // rest of the line is not painted.
        if (shown_attr >= 0) out += "\x1b[0m";
        out += "\r\n";
    }
    return out;
}
