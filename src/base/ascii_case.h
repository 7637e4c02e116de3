// Upper-casing and comparing without regard to case. Only the 26 ASCII
// letters have a case here: the letters of code page 437 from 128 up stay
// as they are, as they do in the host's own comparisons.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/text.h"

constexpr std::uint8_t ascii_upper(std::uint8_t b) {
    return b >= 'a' && b <= 'z' ? static_cast<std::uint8_t>(b - 'a' + 'A') : b;
}
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text with every ASCII letter a capital.
Text case_upper(const Text& t);

// Whether both are the same, byte for byte, once upper-cased.
bool same_ignoring_case(std::string_view a, std::string_view b);
