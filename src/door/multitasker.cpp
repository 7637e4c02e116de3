// Which environment the door runs under, and the time slices it gives back.
#include "door/multitasker.h"

#include "console/local_console.h"
#include "door/door_state.h"
#include "door/supervision.h"

namespace {
constexpr std::uint16_t kPlainDos = 0, kWindows = 1, kOs2 = 2, kDesqview = 3, kTopview = 4, kWindows95 = 5;

// The DOS version as the get-version call gives it: major in the low byte.
std::uint16_t dos_version_word(const DosVersion& v) {
    return static_cast<std::uint16_t>(v.major | (v.minor << 8));
}
}  // namespace

void detect_multitasker_from(const MultitaskerProbes& a) {
    Door.MultitaskerKind = kPlainDos;
    Door.MultitaskerVersion = 0;
    if (a.dos.major == 20) {
        Door.MultitaskerKind = kOs2;
        Door.MultitaskerVersion = dos_version_word(a.dos);
    } else if (a.windows) {
        Door.MultitaskerKind = kWindows;
        Door.MultitaskerVersion = a.windows_version;
    } else if (a.topview_version != 0) {
        Door.MultitaskerKind = kDesqview;
    } else if (a.desqview) {
        Door.MultitaskerKind = kTopview;
    }
    if (Door.MultitaskerKind == kPlainDos) {
        Door.MultitaskerVersion = dos_version_word(a.dos);
        if (a.dos.major > 10) Door.MultitaskerKind = kOs2;
    }
    if (Door.MultitaskerKind == kWindows && (Door.MultitaskerVersion >> 8) >= 4) Door.MultitaskerKind = kWindows95;
}

void detect_multitasker() {
    MultitaskerProbes a;
    a.dos = probe_dos_version();
    a.windows = probe_windows(a.windows_version);
    a.topview_version = probe_topview_version();
    a.desqview = probe_desqview();
    detect_multitasker_from(a);
}

// Whatever environment was detected, a pass of a wait loop gives the
// processor away here: the local screen is brought up to date first, then
// the clock blocks for about a millisecond or until input arrives.
void release_time_slice() {
    begin_wait_pass();
    console_present();
    Plat.clock->give_away_slice();
}

void release_idle_time(int ms) {
    begin_wait_pass();
    console_present();
    Plat.clock->wait_for_input(ms);
}
