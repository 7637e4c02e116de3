// The run-time error report and its exit code.
#include "door/runtime_error.h"

#include <cstdlib>

#include "console/local_console.h"
#include "door/event_log.h"
#include "platform/platform.h"

// Written at the cursor of the local console; the caller's side gets nothing
// and the kit's exit path is not taken.
[[noreturn]] void run_time_error(int code) {
    Text line = "Runtime error ";
    line += number_text(code);
    line += "\r\n";
    console_write(line);
    log_fatal(line);
    Plat.process->end(code);
    std::abort();  // the process end does not come back
}
