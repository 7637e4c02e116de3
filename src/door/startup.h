// The kit's life cycle: defaults, the command line, the driver's start and
// the one way out.
#pragma once

#include <cstdint>

// Exit codes of a start that fails (the session never began): the host
// files' fatal errors and a line that cannot be opened; a command line that
// lacks the speed or the port. A failure the host would take for a session
// is a fault, so neither is 0.
constexpr std::uint8_t kStartFailed = 1;
constexpr std::uint8_t kUsageExit = 2;

void kit_init();
// Reads the switches, decides local or remote, starts the driver, checks the
// carrier and confines the window to rows 1 to 24.
void door_start(int argc, const char* const* argv);
void fossil_start();
[[noreturn]] void door_exit(std::uint8_t code);
void write_back_records();
[[noreturn]] void usage_screen();
