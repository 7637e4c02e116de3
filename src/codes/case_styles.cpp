// The six case styles. Five are fixed byte-for-byte translation tables; the
// name style depends on the byte before, so it is a rule. Only the 52 ASCII
// letters ever change: code page 437 letters from 128 up stay as they are.
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "codes/case_search.h"
#include "codes/replace_code.h"

namespace {

using CaseTable = std::array<std::uint8_t, 256>;

constexpr bool is_ascii_letter(std::uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// A table that makes the letters in `upper_set` capitals and every other
// letter small; bytes that are not ASCII letters map to themselves.
constexpr CaseTable make_table(std::string_view upper_set) {
    CaseTable t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i);
    for (char c = 'A'; c <= 'Z'; ++c) {
        bool up = upper_set.find(c) != std::string_view::npos;
        std::uint8_t big = static_cast<std::uint8_t>(c);
        std::uint8_t small = static_cast<std::uint8_t>(c - 'A' + 'a');
        t[big] = up ? big : small;
        t[small] = up ? big : small;
    }
    return t;
}

constexpr CaseTable kUpper = make_table("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
constexpr CaseTable kLower = make_table("");
constexpr CaseTable kLowVowels = make_table("BCDFGHKLMNPQRSTVWXYZ");   // A E I J O U small
constexpr CaseTable kHighVowels = make_table("AEIOU");
constexpr CaseTable kAlternate = make_table("BCEFIJMNQRUVYZ");

Text translate(const Text& t, const CaseTable& table) {
    Text out = t;
    std::uint8_t* p = out.data();
    for (std::size_t i = 0; i < out.size(); ++i) p[i] = table[p[i]];
    return out;
}

}  // namespace

std::uint8_t upper_byte(std::uint8_t b) { return kUpper[b]; }

std::size_t find_ignoring_case(const Text& text, std::string_view pattern, std::size_t from) {
    std::size_t m = pattern.size();
    std::size_t n = text.size();
    if (m == 0 || m > n || from > n - m) return Text::npos;
    const std::uint8_t* t = text.data();
    const auto* p = reinterpret_cast<const std::uint8_t*>(pattern.data());
    std::uint8_t first = kUpper[p[0]];
    // Codes start with "@", which has no other case: memchr finds the
    // candidates far faster than a byte loop.
    bool caseless_first = kLower[first] == first;
    std::size_t last_start = n - m;
    for (std::size_t i = from; i <= last_start; ++i) {
        if (caseless_first) {
            const void* hit = std::memchr(t + i, first, last_start - i + 1);
            if (hit == nullptr) return Text::npos;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - t);
        } else if (kUpper[t[i]] != first) {
            continue;
        }
        std::size_t k = 1;
        while (k < m && kUpper[t[i + k]] == kUpper[p[k]]) ++k;
        if (k == m) return i;
    }
    return Text::npos;
}

Text case_lower(const Text& t) { return translate(t, kLower); }
Text case_low_vowels(const Text& t) { return translate(t, kLowVowels); }
Text case_high_vowels(const Text& t) { return translate(t, kHighVowels); }
Text case_alternate(const Text& t) { return translate(t, kAlternate); }

Text case_name(const Text& t) {
    Text out = translate(t, kLower);
    std::uint8_t* p = out.data();
    // A word starts at the first byte and after every byte that is not an
    // ASCII letter, so digits, apostrophes and hyphens all start one.
    bool word_start = true;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (word_start) p[i] = kUpper[p[i]];
        word_start = !is_ascii_letter(p[i]);
    }
    return out;
}
