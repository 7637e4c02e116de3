// The real clock: local time of day to the hundredth, time slices that block
// on the link and the keyboard for about a millisecond, and plain pauses.
#pragma once

#include "platform/platform.h"

Clock* linux_clock();
