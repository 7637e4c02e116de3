// The sysop's status bar on row 25 of the local screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"

// Stores the page in the caller record and draws it; pages 1 to 10 draw,
// any other page leaves row 25 as it is.
void draw_status_bar(std::int16_t page);

// A memory amount for a field of `room` characters: in bytes when that
// fits, otherwise in whole kilobytes ("K"), megabytes ("M") or gigabytes
// ("G"), the first that fits.
Text memory_amount_text(std::uint64_t bytes, std::size_t room);
