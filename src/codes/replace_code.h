// The code substitution engine, case styles and field alignments.
#pragma once

#include <cstdint>

#include "base/ascii_case.h"
#include "base/text.h"

Text replace_code(const Text& text, const Text& code, const Text& value);
// case_upper is the base's (base/ascii_case.h); the other styles are the codes' own.
Text case_lower(const Text& t);
Text case_name(const Text& t);
Text case_low_vowels(const Text& t);
Text case_high_vowels(const Text& t);
Text case_alternate(const Text& t);
Text left_in_field(const Text& t, std::uint16_t width);
Text centre_in_field(const Text& t, std::uint16_t width);
Text right_in_field(const Text& t, std::uint16_t width);
int count_occurrences(const Text& pattern, const Text& text);
