// What the sysop's hot keys do that needs no other program: line noise,
// the lock-out, the forced hang-up and the configurable ALT-F keys.
#pragma once

#include <cstdint>

#include "base/text.h"

// ALT-G: 1 to 60 random bytes to both sides, never byte 7 (the bell).
void line_noise();
// The random bytes themselves, from the given seed; for line_noise and
// its tests.
Text line_noise_text(std::uint32_t seed);
// ALT-L: the caller's security becomes 0, is written back, and the line
// is hung up.
void lock_out();
// ALT-H: the line is hung up.
void forced_hang_up();
// ALT-F1 to ALT-F10 (n from 1): a "#NAME" entry shows NAME.ANS to both
// sides; any other entry is run as a command line, the screens put back.
void alt_f_key(int n);
