// The kinds of link, what a VEXOCHAT_LINK value names, and how each is opened.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

enum class LinkKind { Invalid, Serial, Descriptor, Stdio, Tcp, Listen };
// The caller's character set as set: found out by asking the terminal, or
// given.
enum class LinkCharset { Auto, Cp437, Utf8 };

struct LinkSetting {
    LinkKind kind = LinkKind::Invalid;
    std::string path;  // Serial
    std::string host;  // Tcp, Listen
    int port = 0;      // Tcp (1 to 65535), Listen (0: any free port)
    int fd = -1;       // Descriptor
    bool telnet = false;
    LinkCharset charset = LinkCharset::Auto;
    bool local = false;  // the host's drop file says the session is local: no link
};

// The link a VEXOCHAT_LINK value names; an unset or empty value names the
// serial device of the port index. Options at the end, in any order:
// ",telnet" or ",raw" (listen: speaks telnet unless ",raw"), ",auto",
// ",utf8" or ",cp437". Anything unreadable is Invalid.
LinkSetting parse_link_setting(std::string_view value, int port_index);

// The link in use: VEXOCHAT_LINK when set; otherwise what the host's drop
// file says (comm type 0: local; a handle that is an open socket: that
// descriptor; any other handle: standard input and output); otherwise the
// serial device of the port index. VEXOCHAT_CHARSET (auto, the default;
// utf8; cp437) sets the character set on any of them where the link's own
// option does not.
LinkSetting chosen_link_setting(int port_index);
// The same from given values, for tests.
LinkSetting link_setting_for(std::string_view link_value, std::string_view charset_value, int port_index,
                             const HostLine& host);

// Whether the descriptor is an open socket.
bool descriptor_is_socket(int fd);
// Notes which descriptors the program was started with, before it opens
// any: only those can be a handle the host passed. Until noted (and for
// tests, after forget), every descriptor counts as passed.
void note_inherited_descriptors();
void forget_inherited_descriptors();
bool descriptor_was_inherited(int fd);

Link* open_serial_link(const std::string& path, bool telnet);
Link* open_inherited_link(int fd, bool telnet);
Link* open_stdio_link(bool telnet);
Link* open_tcp_link(const std::string& host, int port, bool telnet);
// Shows "Waiting for a caller on HOST:PORT" through notice and returns the
// first caller, or nullptr when the port cannot be bound or the process is
// asked to end while it waits.
Link* open_listen_link(const std::string& host, int port, bool telnet, LinkNotice notice);
