// replace_code: puts a value in the place of every occurrence of a code.
//
// "@NAME@"-style codes may carry modifiers between the name and the closing
// "@" (width digits, C or R for the alignment, U D N E S F for the case), so
// each occurrence is formatted from the value on its own. Every other code
// is a plain, case-insensitive search and replace.
#include <cstdint>

#include "codes/case_search.h"
#include "codes/replace_code.h"
#include "door/door_state.h"

namespace {

enum class Alignment { Left, Centre, Right };
enum class CaseStyle { None, Upper, Lower, Name, LowVowels, HighVowels, Alternate };

Text apply_case(const Text& value, CaseStyle style) {
    switch (style) {
    case CaseStyle::None: return value;
    case CaseStyle::Upper: return case_upper(value);
    case CaseStyle::Lower: return case_lower(value);
    case CaseStyle::Name: return case_name(value);
    case CaseStyle::LowVowels: return case_low_vowels(value);
    case CaseStyle::HighVowels: return case_high_vowels(value);
    case CaseStyle::Alternate: return case_alternate(value);
    }
    return value;
}

Text apply_alignment(const Text& value, Alignment align, std::uint16_t width) {
    switch (align) {
    case Alignment::Left: return left_in_field(value, width);
    case Alignment::Centre: return centre_in_field(value, width);
    case Alignment::Right: return right_in_field(value, width);
    }
    return value;
}

Text replace_with_modifiers(Text t, const Text& code, const Text& value) {
    Text key = code.substr(0, code.size() - 1);  // the code less its closing "@"
    std::size_t from = 0;
    for (;;) {
        std::size_t p = find_ignoring_case(t, key.view(), from);
        if (p == Text::npos) return t;
        t.erase(p, key.size());

        // The width is 16 bits wide, like the field it sets; a run of digits
        // longer than that wraps rather than overflowing.
        std::uint16_t width = 0;
        Alignment align = Alignment::Left;
        CaseStyle style = CaseStyle::None;
        bool closed = p == t.size();  // a key that ends the text counts as closed
        std::size_t q = p;
        for (; !closed && q < t.size(); ++q) {
            switch (t[q]) {
            case '@': closed = true; break;
            case 'C': align = Alignment::Centre; break;
            case 'R': align = Alignment::Right; break;
            case 'U': style = CaseStyle::Upper; break;
            case 'D': style = CaseStyle::Lower; break;
            case 'N': style = CaseStyle::Name; break;
            case 'E': style = CaseStyle::LowVowels; break;
            case 'S': style = CaseStyle::HighVowels; break;
            case 'F': style = CaseStyle::Alternate; break;
            default:
                if (t[q] >= '0' && t[q] <= '9') width = static_cast<std::uint16_t>(width * 10 + (t[q] - '0'));
                break;  // anything else, a lower-case letter too, is dropped
            }
        }
        t.erase(p, q - p);  // the modifiers and the closing "@"
        // Without its closing "@" the code has swallowed the rest of the text.
        if (!closed) return t;

        Text field = apply_case(value, style);
        if (width > 0) field = apply_alignment(field, align, static_cast<std::uint16_t>(width + Door.WidthOffset));
        t.insert(p, field);
        // Go on behind the value, so a value holding the code is not expanded
        // again; an insertion cut at the end of the text leaves nothing behind.
        from = p + field.size();
        if (from >= t.size()) return t;
    }
}

Text replace_plain(Text t, const Text& code, const Text& value) {
    std::size_t from = 0;
    for (;;) {
        std::size_t p = find_ignoring_case(t, code.view(), from);
        if (p == Text::npos) return t;
        t.erase(p, code.size());
        t.insert(p, value);
        from = p + value.size();
        if (from >= t.size()) return t;
    }
}

}  // namespace

Text replace_code(const Text& text, const Text& code, const Text& value) {
    if (text.empty()) return text;
    // An empty code would match everywhere and never stop matching.
    if (code.empty()) return text;
    if (code.size() > 3 && code[0] == '@' && code.back() == '@') return replace_with_modifiers(text, code, value);
    return replace_plain(text, code, value);
}
