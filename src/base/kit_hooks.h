// The kit's hooks: the one table through which the kit (door, console,
// platform) reaches what is built above it. The kit declares what it needs
// here and calls it; the program's start fills the table (and so do the
// test fixtures), so no file of the kit names a feature above it.
//
// An empty hook is no feature: the kit goes on without it.
#pragma once

#include <cstdint>

#include "base/text.h"

struct KitHooks {
    // A key typed at the local keyboard, read by the sysop's key reader,
    // which acts on the sysop's hot keys itself. Empty: the key byte as typed.
    std::int32_t (*sysop_read_key)() = nullptr;
    // Stores the status page in the caller record and draws row 25.
    void (*draw_status_bar)(std::int16_t page) = nullptr;
    // Looks for this node's online messages, on each supervision pass.
    void (*check_node_messages)() = nullptr;
    // What this node's caller does, for the other nodes to read, and the
    // file that says it (removed when the door hands the caller back).
    void (*set_node_doing)(const Text& text) = nullptr;
    Text (*node_activity_file_name)() = nullptr;
    // Takes this node's caller out of the who's-on file the door keeps where
    // the host keeps none, as the door ends.
    void (*sign_off_node)() = nullptr;
    // The who's-online screen, which the caller opens with Ctrl-O.
    void (*show_whos_online)(bool save_restore) = nullptr;

    // The console draws only the local screen; a clear or a saved screen's
    // repaint that both sides must see goes through the door's output.
    void (*clear_both_screens)() = nullptr;
    // Repaints rows 1 to 24 from saved cells (character, attribute) on both
    // screens and puts the cursor at (col, row).
    void (*repaint_both_screens)(const std::uint8_t* cells, int cursor_col, int cursor_row) = nullptr;

    // The local screen's cells (80 x 25, character and attribute), which
    // the platform leaves on the sysop's terminal when the program ends.
    const std::uint8_t* (*local_screen_cells)() = nullptr;
};

extern KitHooks Hooks;
