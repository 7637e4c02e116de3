// The run-time error report: "Runtime error N" on the local console, exit code N.
#pragma once

[[noreturn]] void run_time_error(int code);

// Blanks the local screen from the cursor's row down, row 25 (the status
// bar) included, so that what was written above is the last thing left.
void clear_below_cursor();
