// expand_codes: the expansion every text passes on its way to the caller.
//
// Information and screen codes first (only while the host's records are held
// and codes are enabled), then the codes that need no host data, then the
// "@X" colour codes, whatever the flags; last, byte 0x01 is taken out. A
// colour code inside the value of an information code is therefore
// translated too.
#include "codes/expand_codes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codes/information_codes.h"
#include "door/door_state.h"

// Every foreground entry starts with a reset ("0") or with bold ("1"): the
// colour tracking below depends on knowing which.
const char* const SgrFgTable[16] = {
    "0;30", "0;34", "0;32", "0;36", "0;31", "0;35", "0;33", "0;37",
    "1;30", "1;34", "1;32", "1;36", "1;31", "1;35", "1;33", "1;37",
};
const char* const SgrBgTable[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};

namespace {

int hex_digit(std::uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return -1;
}

// A rendition sequence under construction; the longest is
// ESC "[0;1;37;5;47m", 14 bytes.
struct Sequence {
    char bytes[16];
    std::size_t size = 0;
    void add(const char* s) {
        while (*s != '\0' && size < sizeof bytes) bytes[size++] = *s++;
    }
};

// Background colours 8 to 15 are the PC's blinking backgrounds: the colour
// of (bg AND 7) with the blink rendition "5", which the local emulator shows
// as the attribute's blink bit. The terminal and the local screen then agree,
// and the colour taken back from the local attribute is bg itself.
void add_background(Sequence& s, int bg) {
    if (bg >= 8) s.add("5;");
    s.add(SgrBgTable[bg & 7]);
}

// The rendition that takes the terminal from the colours in force to fg on
// bg; empty when nothing changes.
Sequence colour_sequence(int fg, int bg) {
    Sequence s;
    s.add("\x1B[");
    if (Door.FullColourMode) {
        s.add(SgrFgTable[fg]);
        s.add(";");
        add_background(s, bg);
        s.add("m");
        return s;
    }
    // Only a reset ends blinking, and the bold entries do not reset: to go
    // from a blinking background to a steady one the foreground is sent again,
    // behind a reset when it is a bold one.
    bool end_blink = bg < 8 && Door.RemoteBg >= 8;
    bool sent_fg = false;
    if (Door.RemoteFg < 0 || Door.RemoteFg != fg || end_blink) {
        Door.RemoteFg = static_cast<std::int16_t>(fg);
        if (fg >= 8 && end_blink) s.add("0;");
        s.add(SgrFgTable[fg]);
        // The reset also makes the terminal's background black.
        if (fg < 8 || end_blink) Door.RemoteBg = 0;
        sent_fg = true;
    }
    if (Door.RemoteBg < 0 || Door.RemoteBg != bg) {
        Door.RemoteBg = static_cast<std::int16_t>(bg);
        if (sent_fg) s.add(";");
        add_background(s, bg);
    }
    if (s.size == 2) s.size = 0;
    else s.add("m");
    return s;
}

// Text::insert for a few raw bytes, without building a Text for them; what
// passes 255 bytes falls off the end.
void insert_bytes(Text& t, std::size_t pos, const char* bytes, std::size_t n) {
    std::size_t old_size = t.size();
    std::size_t new_size = std::min<std::size_t>(old_size + n, Text::kMax);
    std::size_t fit = std::min(n, new_size - pos);
    t.resize(new_size);
    std::uint8_t* d = t.data();
    std::memmove(d + pos + fit, d + pos, new_size - pos - fit);
    std::memcpy(d + pos, bytes, fit);
}

bool holds_byte(const Text& t, std::uint8_t b) { return std::memchr(t.data(), b, t.size()) != nullptr; }

// The first "@X" at or after `from` (case-sensitive).
std::size_t find_colour_code(const Text& t, std::size_t from) {
    const std::uint8_t* d = t.data();
    std::size_t n = t.size();
    while (from + 1 < n) {
        const void* hit = std::memchr(d + from, '@', n - 1 - from);
        if (hit == nullptr) return Text::npos;
        std::size_t i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - d);
        if (d[i + 1] == 'X') return i;
        from = i + 1;
    }
    return Text::npos;
}

void expand_colour_codes(Text& t) {
    std::size_t from = 0;
    for (;;) {
        std::size_t p = find_colour_code(t, from);
        if (p == Text::npos) return;
        // The digits are read as a hexadecimal number: one missing at the end
        // of the text counts as absent, so "@X0" at the end is 00 and "@X"
        // alone is 00 too. A byte that is no hex digit makes the code select
        // nothing: it is removed and the colours stay as they are.
        int v = 0;
        bool valid = true;
        for (std::size_t i = p + 2; i < p + 4 && i < t.size(); ++i) {
            int d = hex_digit(t[i]);
            if (d < 0) valid = false;
            else v = v * 16 + d;
        }
        t.erase(p, 4);
        if (valid) {
            Sequence seq = colour_sequence(v & 0x0F, (v >> 4) & 0x0F);
            insert_bytes(t, p, seq.bytes, seq.size);
        }
        // The removal may have joined an "@" just before p with an "X" behind
        // the code; nothing earlier can have changed.
        from = p > 0 ? p - 1 : 0;
    }
}

void remove_byte_01(Text& t) {
    if (!holds_byte(t, 0x01)) return;
    std::uint8_t* p = t.data();
    std::size_t n = 0;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (p[i] != 0x01) p[n++] = p[i];
    t.resize(n);
}

// Whether an information code may start in the text: every one of them is
// an "@" and a letter other than X, so a text whose every "@" opens a colour
// code (a typed key, a window's colour) never pays for the search.
bool may_hold_information_code(const Text& t) {
    const std::uint8_t* d = t.data();
    const std::size_t n = t.size();
    for (std::size_t from = 0; from + 1 < n;) {
        const void* hit = std::memchr(d + from, '@', n - 1 - from);
        if (hit == nullptr) return false;
        std::size_t i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - d);
        if (d[i + 1] != 'X' && d[i + 1] != 'x') return true;
        from = i + 1;
    }
    return false;
}

}  // namespace

Text expand_codes(const Text& text) {
    if (text.empty()) return text;
    Text t = text;
    const bool info = Door.CodesEnabled && may_hold_information_code(t);
    if (info && Door.RecordsLoaded) expand_information_codes(t);
    // The host-independent codes need no records, but they are information
    // codes all the same: with the codes switched off they stay as written.
    if (info && holds_byte(t, '@')) expand_host_independent_codes(t);
    expand_colour_codes(t);
    remove_byte_01(t);
    return t;
}

Text colour_code_expansion(std::uint8_t attr) {
    const Sequence seq = colour_sequence(attr & 0x0F, attr >> 4);
    return Text(reinterpret_cast<const std::uint8_t*>(seq.bytes), seq.size);
}
