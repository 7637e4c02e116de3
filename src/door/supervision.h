// Supervision of the session: time limit, inactivity and carrier.
#pragma once

#include <cstdint>

void door_poll();
// For a door that sleeps between events instead of polling: the checks of
// door_poll's 50th call, once in each second of the clock, and the time
// until the next second is due (0: now). With Door.SuperviseByClock set,
// door_poll itself checks this way.
void supervise_when_due();
std::int32_t supervision_due_in_ms();
bool check_carrier();
// Drops the line (quiet: 0 logs the hang-up, anything else does not).
// True when the carrier is gone afterwards; in a local session it ends the
// program and does not return.
bool hang_up(std::int32_t quiet);
