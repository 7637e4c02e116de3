// Macro.lst: pairs of lines, the word to type and the text it stands for.
#include "chat/macros.h"

#include <algorithm>
#include <cstdint>

#include "codes/replace_code.h"
#include "console/local_console.h"
#include "door/dos_text_reader.h"
#include "door/runtime_error.h"
#include "platform/dos_files.h"

MacroTable Macros;

namespace {

constexpr int kDiskReadError = 100;
}  // namespace

void load_macros() {
    // The room for a full table is only reserved: the pages of the entries
    // a file does not fill are never touched.
    Macros.entries.clear();
    Macros.entries.reserve(kMacroTableSize);
    Macros.count = 0;

    // Beside the program, else in an installed copy's data directory.
    Text name = Console.program_dir + "Macro.lst";
    if (!Console.data_dir.empty() && !dos_find(name.view())) {
        Text installed = Console.data_dir + "Macro.lst";
        if (dos_find(installed.view())) name = installed;
    }
    DosFile file = DosFile::open(name.view(), kOpenReadOnly);
    if (!file.is_open()) {
        const int error = dos_last_error();
        run_time_error(error, Text(dos_full_path(name.view()) + ": " + dos_last_error_reason()));
    }
    // Macro.lst is read as DOS text; a read that fails ends the program, as
    // a failed open does.
    DosTextReader in(file);
    // At least one pair is read, so an empty file gives one empty entry.
    // Pairs beyond the table are left unread.
    std::size_t n = 0;
    do {
        MacroEntry& e = Macros.entries.emplace_back();
        e.name = case_upper(in.read_line(kMacroNameMax));
        e.text = in.read_line(kMacroTextMax);
        if (in.failed()) run_time_error(kDiskReadError);
        ++n;
    } while (n < kMacroTableSize && !in.at_end());
    file.close();
    Macros.count = n;
}

const MacroEntry* find_macro(const Text& word) {
    if (word.empty()) return nullptr;
    for (std::size_t i = std::min(Macros.count, Macros.entries.size()); i > 0; --i)
        if (Macros.entries[i - 1].name == word) return &Macros.entries[i - 1];
    return nullptr;
}

int visible_length(const Text& text) {
    int at_signs = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '@') ++at_signs;
    return static_cast<int>(text.size()) - 4 * at_signs;
}
