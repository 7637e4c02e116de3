// The words a side finishes in its window: its fixed commands and the macros.
#pragma once

#include "base/text.h"
#include "chat/chat_state.h"

// Called at every word end of a window, before its word buffers are
// emptied: carries out the side's fixed command and the macro named by the
// word, if any.
void run_word_command(ChatWindow& w, const Text& command_word);

// The sysop's /VIEW: asks in a local box for a file name and shows the file
// to both sides until a key is pressed.
void view_file();

// Title-bar texts of the commands.
void time_message();
void help_marquee();
void credit_marquee();
