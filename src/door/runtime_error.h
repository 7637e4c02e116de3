// The run-time error report: "Runtime error N" on the local console, exit code N.
#pragma once

#include "base/text.h"

[[noreturn]] void run_time_error(int code);
// The same with what failed on a line of its own below the report: the file
// and the system's reason ("/usr/share/vexochat/Macro.lst: No such file or
// directory"), on the local console and in the log.
[[noreturn]] void run_time_error(int code, const Text& detail);

// Blanks the local screen from the cursor's row down, row 25 (the status
// bar) included, so that what was written above is the last thing left.
void clear_below_cursor();
