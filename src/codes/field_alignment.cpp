// Field alignments of the code modifiers, and the occurrence count that lets
// a left-aligned field make room for colour codes.
#include <cstdint>

#include "codes/replace_code.h"

int count_occurrences(const Text& pattern, const Text& text) {
    std::size_t m = pattern.size();
    if (m == 0) return 0;  // an empty pattern could be removed forever
    Text rest = text;
    int count = 0;
    std::size_t from = 0;
    for (;;) {
        std::size_t p = rest.find(pattern, from);
        if (p == Text::npos) return count;
        rest.erase(p, m);
        ++count;
        // Removing an occurrence can join bytes into a new one, but only one
        // that ends after p; nothing before p - (m - 1) has changed.
        from = p >= m - 1 ? p - (m - 1) : 0;
    }
}

Text left_in_field(const Text& t, std::uint16_t width) {
    // Each "@X" colour code later turns into an invisible control sequence,
    // so the field keeps four extra bytes for each.
    std::size_t room_for_colours = 4 * static_cast<std::size_t>(count_occurrences("@X", t));
    Text out = t;
    out.resize(out.size() + 53, ' ');
    if (out.size() < 70) out.resize(out.size() + 47, ' ');
    return out.substr(0, (width % 256) + room_for_colours);
}

Text centre_in_field(const Text& t, std::uint16_t width) {
    std::size_t w = width > 255 ? 255 : width;
    if (t.size() >= w) return t.substr(0, w);
    // Blanks go alternately to the end and the start, the end first, so the
    // end gets the odd one.
    std::size_t pad = w - t.size();
    Text out(pad / 2, ' ');
    out.append(t);
    out.resize(w, ' ');
    return out;
}

Text right_in_field(const Text& t, std::uint16_t width) {
    std::size_t w = width > 255 ? 255 : width;
    if (t.size() >= w) return t.substr(0, w);
    Text out(w - t.size(), ' ');
    out.append(t);
    return out;
}
