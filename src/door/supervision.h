// Supervision of the session: time limit, inactivity and carrier.
#pragma once

#include <cstdint>

void door_poll();
bool check_carrier();
// Drops the line (quiet: 0 logs the hang-up, anything else does not).
// True when the carrier is gone afterwards; in a local session it ends the
// program and does not return.
bool hang_up(std::int32_t quiet);
