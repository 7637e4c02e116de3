// Finding the console sockets of this machine's doors, as the sysop's
// console clients do: where each door would put its socket, which nodes
// have one there, and who owns and reaches it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Where a door of this machine would put its socket, most particular first:
// VEXOCHAT_CONSOLE=unix:PATTERN, then the default (see
// default_console_socket_pattern), /run/user/<uid>, /tmp/vexochat-<uid>,
// then beside this program.
std::vector<std::string> console_socket_patterns();

struct ConsoleSocketFile {
    int node = 0;
    std::string path;
    unsigned owner = 0;  // the socket file's user
};

// The sockets the patterns match, each path once: a pattern's directory
// entries that are the pattern with a node number for "%N".
std::vector<ConsoleSocketFile> find_console_sockets(const std::vector<std::string>& patterns);

// The node's socket where the patterns say, the first that exists (or the
// first pattern's path when none does); `tried` lists every path looked at.
std::string console_socket_of_node(const std::vector<std::string>& patterns, int node, std::string& tried);

bool is_socket_file(const std::string& path);

// A stream connection to the socket at the path, or -1 and the errno in
// `error`.
int connect_console_socket(const std::string& path, int& error);

// The user at the other end of a connected Unix socket; false when the
// system does not say.
bool socket_peer_user(int fd, unsigned& uid);

// This process's user.
unsigned current_user();

// The connections a door has accepted on its socket at the path, from the
// kernel's table of Unix sockets: the consoles attached to it now, each
// listing included while it looks. -1 when the table cannot be read.
int console_socket_connections(const std::string& path);
// The same from the table's text (header line first).
int count_socket_connections(std::string_view table, const std::string& path);
