// The line to the caller on Linux, chosen by VEXOCHAT_LINK:
//   unset             the serial device /dev/ttyS<port_index>
//   serial:PATH, /... a tty device in raw mode
//   fd:N              a connected descriptor inherited from the host
//   stdio             standard input and output
//   tcp:HOST:PORT     a connection the door opens
//   listen:[HOST:]PORT  the door waits for the first caller (telnet)
// A value ending in ",telnet" speaks telnet on any of them.
#pragma once

#include "platform/platform.h"

// port_index is the 1-based port of the command line less 1; it is used only
// when VEXOCHAT_LINK is unset. Returns nullptr when the link cannot be opened.
Link* open_linux_link(int port_index, LinkNotice notice);

// Gives every tty the links changed its settings back, and inherited
// descriptors their flags. Safe to call more than once, and from a signal
// handler.
void link_restore_terminal();
