// Case-insensitive searching without building an upper-cased copy of the
// text: both sides are compared through the same table as case_upper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.h"

// The byte as case_upper makes it.
std::uint8_t upper_byte(std::uint8_t b);

// The first place at or after `from` where `pattern` occurs in `text`, both
// compared as case_upper makes them; Text::npos when there is none. An empty
// pattern is never found.
std::size_t find_ignoring_case(const Text& text, std::string_view pattern, std::size_t from = 0);
