// A serial device as the caller's line.
#include <fcntl.h>
#include <unistd.h>

#include "platform/link_fd.h"
#include "platform/link_kinds.h"

Link* open_serial_link(const std::string& path, bool telnet) {
    // O_NOCTTY: the caller's line must never become the door's controlling
    // terminal; O_NONBLOCK: the open does not wait for a carrier.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    Link* link = open_descriptor_link(fd, fd, telnet, true);
    if (link == nullptr) ::close(fd);
    return link;
}
