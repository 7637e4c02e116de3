// The host's own descriptors (standard input and output, or one inherited) as the line.
#include <unistd.h>

#include "platform/link_fd.h"
#include "platform/link_kinds.h"

// Both descriptors belong to the host: they are given back as they were
// found (flags, and a terminal's settings) and never closed.

Link* open_inherited_link(int fd, bool telnet) { return open_descriptor_link(fd, fd, telnet, false); }

Link* open_stdio_link(bool telnet) { return open_descriptor_link(STDIN_FILENO, STDOUT_FILENO, telnet, false); }
