// The sysop's page command: a program the door starts when a caller pages,
// so that a sysop away from the screen hears of it (a desktop notice, a
// message to a phone).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// The command's words: blanks separate them, single or double quotes keep
// blanks inside one, a backslash outside single quotes takes the next
// character as it is. Nothing else is special: no variables, no globbing;
// an unclosed quote runs to the end. Empty for a command of blanks only.
std::vector<std::string> split_command_words(std::string_view command);

// Starts VEXOCHAT_PAGE_COMMAND, when it is set, with the page in its
// environment: VEXOCHAT_PAGE_NAME (the caller's name), VEXOCHAT_PAGE_NODE
// and VEXOCHAT_PAGE_REASON, texts as UTF-8. The program runs on its own,
// without a shell, with standard input and output on /dev/null and no
// descriptor of the door's; the door does not wait for it.
void run_page_command(const PageDetails& page);

// As run_page_command with the command given; answers whether it started.
bool start_page_command(const std::string& command, const PageDetails& page);
