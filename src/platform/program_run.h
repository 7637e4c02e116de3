// Running another program while the door waits, and the current directory
// around it.
//
// The program gets the sysop's terminal as its standard input and output
// (standard input /dev/null and output to standard error where the door
// shows no terminal), and the caller's line as the descriptor named in
// VEXOCHAT_LINK_FD: one end of a socket pair whose other end the door
// relays to and from its link, so the line's own protocol (telnet) stays
// the door's business and the program sees the caller's bytes only.
#pragma once

#include <string>
#include <vector>

// What Plat.run_program is on Linux.
int linux_run_program(const std::vector<std::string>& argv);

// The process's current directory ("" when it cannot be read), and a
// change back to one; false when that failed.
std::string current_directory();
bool change_directory(const std::string& path);
