// Placeholders for the program runner, which is not built yet: each does
// nothing (see run_programs.h).
#include "sysop/run_programs.h"

void run_external(const Text&) {}
void write_runner_table() {}
