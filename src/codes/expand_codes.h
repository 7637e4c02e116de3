// Colour, screen and information codes: the expansion every text passes.
#pragma once

#include "base/text.h"

extern const char* const SgrFgTable[16];
extern const char* const SgrBgTable[8];

Text expand_codes(const Text& text);
