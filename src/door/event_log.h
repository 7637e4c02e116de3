// The host's event log: one line per notable event.
#pragma once

#include "base/text.h"

// Appends "> DD-Mon HH:MM:SS RAnn text" to the log the host configuration
// names. Does nothing before the host records are loaded, without a log
// name, or when the log file does not exist.
void log_event(const Text& text);

// A fatal message that no local screen shows (the door runs without a
// console) still reaches the sysop: the event log when the door knows it,
// the system's log otherwise. With a local screen it does nothing.
void log_fatal(const Text& text);
