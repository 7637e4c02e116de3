// The sysop's input boxes, drawn on the local screen only: a new security
// level (ALT-S), the files to send (ALT-U) and the program runner's table
// (ALT-W), and the one-line editor they share. They read the local keyboard
// directly: no supervision runs and no hot key acts while they wait.
#pragma once

#include <cstdint>

#include "base/text.h"

void security_box();
void uploader_box();
void runner_box();

// Edits one line at (col, row) of at most max_length characters, starting
// from `initial` with the cursor after it; the cells keep their colours and
// `fill` stands where a character was taken away. Enter ends with the text,
// ESC with the initial text.
Text edit_field(int col, int row, std::size_t max_length, const Text& initial, std::uint8_t fill);

// The command lines the boxes run: ZUP.BAT in the host's directory with the
// port, the speed and the names typed; doubled backslashes made single.
// The host directory's transfer batch file with the port and the speed,
// then `tail`, as the command line that runs it.
Text batch_command_line(const char* batch, const Text& tail);
Text upload_command_line(const Text& files);
