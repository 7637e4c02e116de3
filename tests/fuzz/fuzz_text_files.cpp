// Feeds the DOS text-file reader damaged files, in its two uses: Macro.lst,
// loaded into the macro table and every macro then typed in both chat
// windows, and a text file shown to both sides (VC-CHAT.ANS), made from the
// input's edits (see door_run.h). The table holds at most its entries, each
// in its bounds; the windows stay inside the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "chat/chat_commands.h"
#include "chat/chat_state.h"
#include "chat/macros.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/output.h"
#include "fuzz/door_run.h"

namespace {

void check_window(const ChatWindow& w) {
    if (w.row < 1 || w.row > 24 || w.column < 1 || w.column > 80) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& dir = fuzz::scratch();
    fuzz::InScratch in_scratch;
    fuzz::FileSet files;
    files.add(dir / "Macro.lst", 0, true);
    files.add(dir / "VC-CHAT.ANS");
    files.apply(data, size);
    files.write();

    fuzz::start_door(true);
    Chat = ChatState{};
    Chat.sysop.row = 4;
    Chat.sysop.column = 2;
    Chat.sysop.colour = 11;
    Chat.caller.row = 15;
    Chat.caller.column = 32;
    Chat.caller.colour = 10;
    Chat.sysop.line_end.fill(2);
    Chat.caller.line_end.fill(34);

    fuzz::runs_through([] {
        load_macros();
        if (Macros.count < 1 || Macros.count > kMacroTableSize) std::abort();
        for (std::size_t i = 0; i < Macros.count; ++i) {
            const MacroEntry& e = Macros.entries[i];
            if (e.name.size() > kMacroNameMax || e.text.size() > kMacroTextMax) std::abort();
            const MacroEntry* found = find_macro(e.name);
            if (!e.name.empty() && (found == nullptr || found->name != e.name)) std::abort();
        }
        // A dozen of them typed, on each side: plain texts, flashes, marquees.
        for (std::size_t i = 0; i < Macros.count && i < 12; ++i) {
            for (ChatWindow* w : {&Chat.sysop, &Chat.caller}) {
                run_word_command(*w, Macros.entries[i].name);
                check_window(*w);
            }
        }
        if (Chat.flash_message.size() > 20) std::abort();
        show_text_file("VC-CHAT.ANS", "");
        if (Console.cur_row < 1 || Console.cur_row > 25 || Console.cur_col < 1 || Console.cur_col > 80) std::abort();
    });
    return 0;
}
