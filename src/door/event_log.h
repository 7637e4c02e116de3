// The host's event log: one line per notable event.
#pragma once

#include "base/text.h"

// Appends "> DD-Mon HH:MM:SS RAnn text" to the log the host configuration
// names. Does nothing before the host records are loaded, without a log
// name, or when the log file does not exist.
void log_event(const Text& text);
