// The macros of Macro.lst: short words that a side types and that become a
// longer text in its window, a flash message or a marquee in the title bar.
#pragma once

#include <vector>
#include <cstddef>

#include "base/text.h"

constexpr std::size_t kMacroNameMax = 20;
constexpr std::size_t kMacroTextMax = 45;
constexpr std::size_t kMacroTableSize = 255;

struct MacroEntry {
    Text name;  // upper case, at most kMacroNameMax characters
    Text text;  // at most kMacroTextMax characters; "#" flash, "|" marquee
};

struct MacroTable {
    // Entry n (numbered from 1) at index n - 1, as many as the file holds
    // (at most kMacroTableSize): a door keeps only the macros it has.
    std::vector<MacroEntry> entries;
    std::size_t count = 0;  // the entries looked at, never more than entries.size()
};

extern MacroTable Macros;

// Reads program_dir + "Macro.lst" into the table, or an installed copy's
// data_dir + "Macro.lst" when there is none beside the program. A file that
// cannot be opened or read ends the program with the run-time error report.
void load_macros();

// The last entry whose name is `word`; nullptr for none or an empty word.
const MacroEntry* find_macro(const Text& word);

// The room a macro text takes on the screen when each "@" in it starts a
// four-character colour code. Negative for a text of nothing but "@"s.
int visible_length(const Text& text);
