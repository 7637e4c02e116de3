// The kinds of link, what a VEXOCHAT_LINK value names, and how each is opened.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

enum class LinkKind { Invalid, Serial, Descriptor, Stdio, Tcp, Listen };

struct LinkSetting {
    LinkKind kind = LinkKind::Invalid;
    std::string path;  // Serial
    std::string host;  // Tcp, Listen
    int port = 0;      // Tcp (1 to 65535), Listen (0: any free port)
    int fd = -1;       // Descriptor
    bool telnet = false;
};

// The link a VEXOCHAT_LINK value names; an unset or empty value names the
// serial device of the port index. Anything unreadable is Invalid.
LinkSetting parse_link_setting(std::string_view value, int port_index);

Link* open_serial_link(const std::string& path, bool telnet);
Link* open_inherited_link(int fd, bool telnet);
Link* open_stdio_link(bool telnet);
Link* open_tcp_link(const std::string& host, int port, bool telnet);
// Shows "Waiting for a caller on HOST:PORT" through notice and returns the
// first caller, or nullptr when the port cannot be bound or the process is
// asked to end while it waits.
Link* open_listen_link(const std::string& host, int port, LinkNotice notice);
