// Placeholders for the program runner and the user editor, which are not
// built yet: each does nothing (see run_programs.h).
#include "sysop/run_programs.h"

void run_external(const Text&) {}
void write_runner_table() {}
void user_editor() {}
