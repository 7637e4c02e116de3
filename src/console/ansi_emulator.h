// The local ANSI emulator: draws the bytes sent to the caller on the local screen.
#pragma once

#include <cstdint>

#include "base/text.h"

void local_ansi_write(const Text& text);
void local_ansi_char(std::uint8_t b);
std::int16_t ansi_next_param();
