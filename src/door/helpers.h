// Small text, number, clock and file helpers shared by the kit.
#pragma once

#include <cstdint>

#include "base/text.h"

struct TimeOfDay {
    std::int32_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

TimeOfDay get_time();
std::int32_t seconds_since_midnight();
std::int32_t hundredths_since_midnight();
Text two_digits(std::int32_t n);
Text two_chars(const Text& t);
Text pad_right(const Text& t, std::int32_t width);
std::int32_t parse_number(const Text& t);
Text bit_flags_text(std::uint8_t flags);
Text nth_word(const Text& t, std::int32_t n);
Text add_backslash(const Text& path);
void erase_file(const Text& name);
Text decode_text(const Text& stored);
// Every doubled backslash made single.
Text single_backslashes(const Text& path);
