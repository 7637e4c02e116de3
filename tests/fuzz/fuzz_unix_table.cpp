// Feeds arbitrary bytes as the kernel's table of Unix sockets to the count
// of a console socket's connections: it never counts more than the table's
// lines, and a table with the socket's lines added counts them all.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console_sockets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view table(reinterpret_cast<const char*>(data), size);
    const std::string path = "/run/vexochat-node1.sock";
    int lines = 0;
    for (char c : table) lines += c == '\n' ? 1 : 0;
    int n = count_socket_connections(table, path);
    if (n < 0 || n > lines + 1) {
        std::fprintf(stderr, "counted %d connections in %d lines\n", n, lines);
        std::abort();
    }
    std::string more(table);
    if (!more.empty() && more.back() != '\n') more += '\n';
    if (more.empty()) more = "Num RefCount Protocol Flags Type St Inode Path\n";
    more += "0000000000000000: 00000003 00000000 00000000 0001 03 4242 " + path + "\n";
    if (count_socket_connections(more, path) != n + 1) {
        std::fprintf(stderr, "a connection's line was not counted\n");
        std::abort();
    }
    return 0;
}
