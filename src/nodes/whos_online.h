// The who's-online screen: every node's caller, live, shown to both sides.
#pragma once

// Shows the screen until the user leaves it; with save_restore set, both
// screens are saved before the first drawing and put back on leaving.
void show_whos_online(bool save_restore);
