// Finding the environment and giving time slices back while waiting.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// What the environment probes answered, in the order they are asked.
struct MultitaskerProbes {
    DosVersion dos;                        // the DOS get-version call
    bool windows = false;                  // the Windows installation check answered
    std::uint16_t windows_version = 0;     // its version word, major in the high byte
    std::uint16_t topview_version = 0;     // the TopView/DESQview version call
    bool desqview = false;                 // the DESQview installation check answered
};

void detect_multitasker();
// The decision of detect_multitasker, from the probes' answers.
void detect_multitasker_from(const MultitaskerProbes& answers);
void release_time_slice();

// An idle wait longer than one time slice, for a loop with nothing to do:
// shows the screen, then gives the processor away until either side has
// input or `ms` milliseconds have passed.
void release_idle_time(int ms);
