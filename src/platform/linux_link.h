// The line to the caller on Linux, chosen by VEXOCHAT_LINK, or when that is
// unset by the host's drop file (see link_kinds.h):
//   unset             the serial device /dev/ttyS<port_index>
//   serial:PATH, /... a tty device in raw mode
//   fd:N              a connected descriptor inherited from the host
//   stdio             standard input and output
//   tcp:HOST:PORT     a connection the door opens
//   listen:[HOST:]PORT  the door waits for the first caller (telnet)
// A value ending in ",telnet" speaks telnet on any of them, ",raw" does not
// (listen: speaks telnet unless told ",raw"); ",utf8" or VEXOCHAT_CHARSET=utf8
// translates code page 437 to and from a UTF-8 terminal, ",cp437" does not,
// ",auto" (the default) asks the terminal which it shows.
#pragma once

#include "platform/platform.h"

// port_index is the 1-based port of the command line less 1; it is used only
// when VEXOCHAT_LINK is unset. Returns nullptr when the link cannot be opened.
Link* open_linux_link(int port_index, LinkNotice notice);

// Gives every tty the links changed its settings back, and inherited
// descriptors their flags. Safe to call more than once, and from a signal
// handler.
void link_restore_terminal();

// What the host's drop file says of the line, for the choice above.
void set_host_line(const HostLine& line);
const HostLine& current_host_line();

// The door has hung up a line that no modem carries: the host is asked to
// hang up the caller where it watches for that (a file hangup.now in the
// node directory named by SBBSNODE).
void ask_host_to_hang_up();
