// The one record of the platform's pieces.
#include "platform/platform.h"

Platform Plat;

// Clocks that know no better count from the time of day.
std::int64_t Clock::monotonic_ms() {
    ClockReading r = now();
    return ((static_cast<std::int64_t>(r.hour) * 60 + r.minute) * 60 + r.second) * 1000 + r.hundredths * 10;
}
