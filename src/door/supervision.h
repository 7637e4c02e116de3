// Supervision of the session: time limit, inactivity and carrier.
#pragma once

#include <cstdint>

#include "door/door_state.h"

// The count of passes and wait turns (see begin_pass), and the pass whose
// poll has run; asked several times for every key a caller types, so they
// are read in place.
struct PassCount {
    std::uint32_t pass = 1;
    std::uint32_t waits = 0;
    std::uint32_t polled = 0;
    std::uint32_t carrier_checked = 0;
};
extern PassCount Passes;

// The poll's work, for door_poll's calls that are not answered in place.
void door_poll_checks();
// A chat polls once in each pass: every further poll of the pass returns
// at once.
inline void door_poll() {
    if (Door.SuperviseByClock && Passes.polled == Passes.pass) return;
    door_poll_checks();
}
// For a door that sleeps between events instead of polling: the checks of
// door_poll's 50th call, once in each second of the clock, and the time
// until the next second is due (0: now). With Door.SuperviseByClock set,
// door_poll itself checks this way.
void supervise_when_due();
std::int32_t supervision_due_in_ms();
// The same for a door with nobody to draw for, whose checks wait for the
// second at which the time limit or the idle limit can act (at most 30 s),
// as long as the line's end and node messages wake it.
std::int32_t quiet_supervision_due_in_ms();
bool check_carrier();
// A chat (Door.SuperviseByClock) looks at its checks once in each pass of
// its loop instead of on every poll and after every output: a pass is the
// handling of a few keys that come back to back (the chat loop says), or
// one turn of a wait (every time slice given away begins the next).
// Nothing the checks look at moves faster than that: the clock's seconds,
// a signal, the line's end.
inline void begin_pass() { ++Passes.pass; }
inline void begin_wait_pass() {
    ++Passes.pass;
    ++Passes.waits;
}
// The pass's number, for what is to be looked at once in a pass, and the
// number of wait turns so far.
inline std::uint32_t pass_number() { return Passes.pass; }
inline std::uint32_t wait_number() { return Passes.waits; }
// True once in a pass: the output's carrier check is due.
inline bool pass_carrier_check_due() {
    if (Passes.carrier_checked == Passes.pass) return false;
    Passes.carrier_checked = Passes.pass;
    return true;
}
// The requests that end the door wherever it waits: the host's (SIGTERM),
// and a line that is gone (a hang-up signal, the caller's end of input).
// Every wait loop asks on every pass, the ones that run no supervision
// too, so a hang-up never waits for a key.
void door_end_if_asked();
// Drops the line (quiet: 0 logs the hang-up, anything else does not).
// True when the carrier is gone afterwards; in a local session it ends the
// program and does not return.
bool hang_up(std::int32_t quiet);
