// Installs the Linux pieces of the platform into Plat: the link opener
// (VEXOCHAT_LINK, or the host's drop file), the local console
// (VEXOCHAT_CONSOLE), the clock, the signal handlers and the process end.
#pragma once

#include <string_view>

#include "platform/link_kinds.h"

void platform_install_linux();

enum class ConsoleKind {
    Tty,      // the terminal the door was started on
    None,     // no local screen
    Refused,  // VEXOCHAT_CONSOLE=tty on the caller's own terminal: none, and the sysop is told
    Socket,   // a Unix socket that consoles attach to (unix:PATH, or where the default puts it)
    Both,     // the terminal and a console socket: a session a host started
};

// The sysop's console from VEXOCHAT_CONSOLE ("auto" or unset, "tty",
// "unix:PATH", "none"), the link, whether the terminal the door was started
// on carries that link, and whether a host started the door (it read a
// DOOR32.SYS or DOOR.SYS): the sysop of a host is seldom at the door's
// terminal, so such a session always offers the console socket.
ConsoleKind choose_console(std::string_view wanted, const LinkSetting& link, bool terminal_carries_link,
                           bool host_started = false);

// A line the sysop must see although no local screen may show it: the
// event log through the kit (Plat.notice; the system log without it), and
// standard error unless that may reach the caller.
void sysop_notice(std::string_view line);
