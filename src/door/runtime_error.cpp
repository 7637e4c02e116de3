// The run-time error report, and what keeps a last report readable once the
// door has gone.
#include "door/runtime_error.h"

#include <cstdlib>

#include "base/kit_hooks.h"
#include "console/direct_video.h"
#include "console/local_console.h"
#include "door/event_log.h"
#include "platform/platform.h"

void clear_below_cursor() {
    for (int row = Console.cur_row; row <= kScreenRows; ++row) write_at(1, row, 7, 0, Text(kScreenCols, ' '));
}

// Written at the cursor of the local console; the caller's side gets nothing
// and the kit's exit path is not taken. The rows below it go, the status bar
// with them: the report is the last thing on the sysop's screen when the
// prompt comes back below it.
[[noreturn]] void run_time_error(int code) { run_time_error(code, Text()); }

[[noreturn]] void run_time_error(int code, const Text& detail) {
    Text line = "Runtime error ";
    line += number_text(code);
    line += "\r\n";
    console_write(line);
    if (!detail.empty()) console_write(detail + Text("\r\n"));
    clear_below_cursor();
    log_fatal(line);
    if (!detail.empty()) log_fatal(detail);
    // The caller is gone all the same: the other nodes must not list them.
    if (Hooks.sign_off_node != nullptr) Hooks.sign_off_node();
    Plat.process->end(code);
    std::abort();  // the process end does not come back
}
