// What the sysop's hot keys and input boxes call to run other programs and
// to edit the caller's record.
//
// Not built yet: the run wrapper, the runner table's file and the user
// editor come with the program runner. Until then each of these does
// nothing, and the hot keys built on them (ALT-J, ALT-E, ALT-R, ALT-U,
// ALT-W and ALT-C, in program_keys.h) are not in the sysop's key table; an
// ALT-F key whose command is not a "#" file name reaches run_external and
// so runs nothing yet.
#pragma once

#include "base/text.h"

// Runs a command line (star codes expanded) with the caller record written
// before and read after, and the console and the line handed over to the
// program and taken back; an empty line runs an interactive shell.
void run_external(const Text& command_line);

// The runner table written whole to QORRUN.CFG in the host's directory.
void write_runner_table();

// The user editor on the caller record held in memory; the record is
// written to its file before and read back after by the hot key.
void user_editor();
