// The environment probes answer as plain DOS 6.22: no Windows, no
// DESQview, TopView version 0. Waiting gives the processor away through the
// clock whatever the probes say.
#include "platform/platform.h"

DosVersion probe_dos_version() { return DosVersion{6, 22}; }

bool probe_windows(std::uint16_t& version) {
    version = 0;
    return false;
}

std::uint16_t probe_topview_version() { return 0; }

bool probe_desqview() { return false; }
