// The run-time error report: "Runtime error N" on the local console, exit code N.
#pragma once

[[noreturn]] void run_time_error(int code);
