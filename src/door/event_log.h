// The host's event log: one line per notable event.
#pragma once

#include <string_view>

#include "base/text.h"

// Appends "> DD-Mon HH:MM:SS RAnn text" to the log the host configuration
// names. Does nothing before the host records are loaded, without a log
// name, or when the log file does not exist.
void log_event(const Text& text);

// A fatal message reaches the sysop also where no local screen shows it:
// the event log when the door knows it, the system's log otherwise.
void log_fatal(const Text& text);

// A line for the sysop from below the kit (a console that could not be set
// up, a directory refused): standard error at once (unless it may reach
// the caller), and the event log, as "QOR-DOOR :  " and the text, as soon
// as the door knows it; the system log when it has none.
void log_notice(std::string_view text);
// The notices held back go out: into the event log when it is known, else
// (the door ends before it knows one) into the system log.
void flush_notices();
