// Running other programs from the door: the run wrapper that the sysop's
// hot keys, the input boxes and the online messages call, the routing of a
// command line to the program it runs, and the runner table's file.
#pragma once

#include <string>
#include <vector>

#include "base/text.h"
#include "codes/star_codes.h"

// Runs a command line (star codes expanded) with the caller record written
// before and read after, and the console and the line handed over to the
// program and taken back; an empty line runs an interactive shell.
void run_external(const Text& command_line);

// The command interpreter: COMSPEC when set, else SHELL, else /bin/sh.
std::string command_interpreter();

// The argument vector a command line runs as. A program word holding
// ".EXE" or ".COM" (in any case) runs directly with its arguments split at
// blanks; anything else goes to the interpreter with "-c" and the line,
// every byte that came from a caller's record quoted so the shell takes it
// as data, every backslash of the sysop's text kept as a backslash. A
// program word that names a DOS path goes through the drive mapping. The
// arguments are cut to 127 characters, as DOS's command tail was; an empty
// line is the interpreter alone.
std::vector<std::string> command_argv(const StarExpansion& line, const std::string& interpreter);

// The runner table written whole to QORRUN.CFG in the host's directory: a
// new file renamed over the old one, which stays whole if that fails.
void write_runner_table();
