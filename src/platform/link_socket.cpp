// A TCP socket as the caller's line: connected to a port, or listening on one for the caller.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/link_fd.h"
#include "platform/link_kinds.h"

namespace {

// Counted anew for each address: a host name with three addresses that never answer can hold
// open_tcp_link for about 15 seconds.
constexpr int kConnectTimeoutMs = 5000;
constexpr int kPollStepMs = 100;

long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// The caller owns the returned list and frees it with freeaddrinfo. A failed lookup gives nullptr,
// on which both openers' loops make no attempt and end without a descriptor.
addrinfo* resolve(const std::string& host, int port, bool passive) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) return nullptr;
    return list;
}

// Waits for events on fd in short steps, so a request to end the process
// is seen; false when the request came or the deadline passed first.
bool wait_for(int fd, short events, long deadline_ms) {
    // A negative deadline means no deadline. With 250 ms left the polls last at most 100, 100 and
    // 50 ms, and termination_requested is asked before each.
    for (;;) {
        if (termination_requested()) return false;
        long left = deadline_ms - now_ms();
        if (deadline_ms >= 0 && left <= 0) return false;
        int step = deadline_ms < 0 || left > kPollStepMs ? kPollStepMs : static_cast<int>(left);
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, step);
        // An error or hang-up on fd also counts as ready, so true does not mean success; the
        // caller has to ask the socket.
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// Interactive typing: no waiting to fill segments.
void set_no_delay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int connect_one(const addrinfo* a) {
    // Non-blocking before connect, so that a slow connection reports EINPROGRESS and wait_for can
    // limit it.
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) return -1;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) return fd;
    if (errno == EINPROGRESS && wait_for(fd, POLLOUT, now_ms() + kConnectTimeoutMs)) {
        // A socket turns writable when the attempt ends, refused or not; SO_ERROR tells which.
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return fd;
    }
    close(fd);
    return -1;
}

int bind_one(const addrinfo* a) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) return -1;
    int one = 1;
    // Lets a restarted door bind its port again while connections of the previous run linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1) == 0) return fd;
    close(fd);
    return -1;
}

// Asks the socket itself, because binding port 0 makes the kernel pick a free one. 0 means the
// port could not be told.
int bound_port(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return 0;
}

// Takes over fd: when no link can be made of it, it is closed here, so the callers must not close
// it again.
Link* socket_link(int fd, bool telnet) {
    set_no_delay(fd);
    Link* link = open_descriptor_link(fd, fd, telnet, true);
    if (link == nullptr) close(fd);
    return link;
}

// An IPv4 address written out needs no resolver: the address getaddrinfo
// gives for it, without the resolver's work (and its code paged in) at the
// start. False for anything else, which the resolver takes.
bool connect_ipv4_literal(const std::string& host, int port, int& fd) {
    sockaddr_in a{};
    if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return false;
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    addrinfo one{};
    one.ai_family = AF_INET;
    one.ai_socktype = SOCK_STREAM;
    one.ai_protocol = IPPROTO_TCP;
    one.ai_addr = reinterpret_cast<sockaddr*>(&a);
    one.ai_addrlen = sizeof a;
    fd = connect_one(&one);
    return true;
}

}  // namespace

Link* open_tcp_link(const std::string& host, int port, bool telnet) {
    int fd = -1;
    if (connect_ipv4_literal(host, port, fd)) return fd < 0 ? nullptr : socket_link(fd, telnet);
    addrinfo* list = resolve(host, port, false);
    for (addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) fd = connect_one(a);
    if (list != nullptr) freeaddrinfo(list);
    return fd < 0 ? nullptr : socket_link(fd, telnet);
}

Link* open_listen_link(const std::string& host, int port, bool telnet, LinkNotice notice) {
    addrinfo* list = resolve(host, port, true);
    int lfd = -1;
    for (addrinfo* a = list; a != nullptr && lfd < 0; a = a->ai_next) lfd = bind_one(a);
    if (list != nullptr) freeaddrinfo(list);
    if (lfd < 0) return nullptr;

    if (notice != nullptr) {
        // An IPv6 host gets its brackets back, as in [::1]:7000, to keep its colons apart from the
        // port's.
        std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
        std::string line = "Waiting for a caller on " + shown + ":" + std::to_string(bound_port(lfd));
        notice(line);
    }

    int fd = -1;
    while (fd < 0 && wait_for(lfd, POLLIN, -1)) {
        // A caller may vanish between poll and accept4. As lfd is non-blocking, that gives an
        // error instead of a hang, and the wait starts over; other errors give up.
        fd = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) break;
    }
    // One caller per door: nobody else can connect once the listening socket is closed.
    close(lfd);
    return fd < 0 ? nullptr : socket_link(fd, telnet);
}
