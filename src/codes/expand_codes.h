// Colour, screen and information codes: the expansion every text passes.
#pragma once

#include <cstdint>

#include "base/text.h"

extern const char* const SgrFgTable[16];
extern const char* const SgrBgTable[8];

Text expand_codes(const Text& text);
// What expand_codes makes of "@X" and the attribute's two hexadecimal
// digits (the rendition from the colours in force, which it records as the
// new ones), without building the code and searching it.
Text colour_code_expansion(std::uint8_t attr);
