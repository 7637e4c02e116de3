// The Linux links against real descriptors: socket pairs, loopback TCP and
// pseudo-terminals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/link_fd.h"
#include "platform/link_kinds.h"
#include "platform/linux_clock.h"
#include "platform/linux_link.h"
#include "platform/signals.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
// Upper bound for each waiting loop here. A loop leaves as soon as it has what it wants, so only a
// failing wait lasts the full three seconds, and it then ends in a failed expectation instead of a
// hung run.
constexpr auto kDeadline = std::chrono::seconds(3);

// A telnet link sends these six bytes before anything else, so a test has to read them off the
// peer's side before it compares the door's own output.
const std::string kOffers = "\xFF\xFB\x01\xFF\xFB\x03";  // IAC WILL ECHO, IAC WILL SGA

// The notice callback is a plain function without a context argument, so the text comes back
// through this variable. It is copied because a string_view need not outlive the call.
std::string last_notice;
void record_notice(std::string_view line) { last_notice = std::string(line); }

// The setting travels through the process environment and is removed right after the open, so no
// later open inherits it. The caller owns the link; a null result means that nothing could be
// opened.
std::unique_ptr<Link> open_with(const std::string& value, int port_index = 0) {
    setenv("VEXOCHAT_LINK", value.c_str(), 1);
    Link* link = open_linux_link(port_index, record_notice);
    unsetenv("VEXOCHAT_LINK");
    return std::unique_ptr<Link>(link);
}

// Sole owner of one descriptor, with -1 for none. Copying is deleted because two owners would
// close the same number twice, and the second close could hit a descriptor opened in between.
// reset may be called repeatedly.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

// The link gets the door end only by its number, and this object still closes it. Tests declare
// the pair before the link, so the link is destroyed first and can put the descriptor's flags back
// while it is open.
struct SocketPair {
    Fd door, peer;
    SocketPair() {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        door.fd = sv[0];
        peer.fd = sv[1];
    }
};

// Reads from a peer descriptor until want bytes have come, the peer's side
// ends, or the deadline passes; the link is told meanwhile, as the clock's
// waits tell it, that its line has room, so its buffered output moves.
std::string peer_read(int fd, std::size_t want, Link* link = nullptr) {
    std::string got;
    auto end = SteadyClock::now() + kDeadline;
    while (got.size() < want && SteadyClock::now() < end) {
        if (link != nullptr) link->woke(false, true);
        pollfd p{fd, POLLIN, 0};
        // Short slices, so that a quiet line brings control back to the top every 10 ms and the
        // link gets another turn to write.
        if (poll(&p, 1, 10) <= 0) continue;
        char buf[4096];
        ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0) break;
        // Takes whatever is there, so the result can be longer than want. Unexpected extra bytes
        // therefore show up in the caller's comparison instead of staying unread.
        got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
}

// Throws away data that arrives ahead of the end. Only an orderly end, a read of 0, counts; a
// reset makes read fail and gives false, as does the deadline.
bool peer_sees_eof(int fd) {
    auto end = SteadyClock::now() + kDeadline;
    while (SteadyClock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buf[256];
        ssize_t r = read(fd, buf, sizeof buf);
        if (r == 0) return true;
        if (r < 0) return false;
    }
    return false;
}

// ASSERT_EQ returns from this helper only: after a short write the calling test is marked failed
// but carries on.
void peer_write(int fd, const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), (ssize_t)s.size()); }

// Plays the part of the clock's wait: while no decoded byte is ready, it polls the link's
// descriptor and reports the outcome through woke, timeouts included. The result is shorter than
// want when the deadline passes first.
std::string link_read(Link* link, std::size_t want) {
    std::string got;
    auto end = SteadyClock::now() + kDeadline;
    while (got.size() < want && SteadyClock::now() < end) {
        if (!link->data_ready()) {
            // wait_fd is -1 once the line is dead. poll ignores a negative descriptor and simply
            // sleeps out the 10 ms, so the loop doesn't spin.
            pollfd p{link->wait_fd(), POLLIN, 0};
            link->woke(poll(&p, 1, 10) > 0, false);
            continue;
        }
        int c = link->read_byte();
        // Bytes come back as 0 to 255 and -1 means none, so a received 0xFF is 255 here and is
        // kept.
        if (c >= 0) got += static_cast<char>(c);
    }
    return got;
}

// Drives the link until it notices the loss itself. poll reports a hang-up or an error even though
// only POLLIN was asked for, so its result is above 0 and woke gets to hear of it. Received data
// is left in the link.
bool carrier_drops(Link* link) {
    auto end = SteadyClock::now() + kDeadline;
    while (SteadyClock::now() < end) {
        if (!link->carrier()) return true;
        pollfd p{link->wait_fd(), POLLIN, 0};
        link->woke(poll(&p, 1, 10) > 0, false);
    }
    return false;
}

// One attempt, without a retry: the result is how many bytes the link accepted, which is less than
// the size of s when its transmit buffer is full. Accepted bytes may still be waiting in the link.
std::size_t send_all(Link* link, const std::string& s) {
    return link->send(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Binding to port 0 lets the kernel pick a free port, and getsockname tells which. The socket is
// closed on return, so the number can be used for a listener, or as a port where a connection is
// refused.
int free_port() {
    Fd s(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s.fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A listening socket on loopback for the door's tcp: link to reach.
struct Listener {
    Fd fd;
    int port = 0;
    // EXPECT rather than ASSERT, because a fatal assertion contains a return that a constructor
    // can't take. The port is again chosen by the kernel and read back.
    Listener() {
        fd.fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(fd.fd, 4), 0);
        socklen_t len = sizeof a;
        getsockname(fd.fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    // The kernel completes a connection in the backlog before accept is called, so a test can open
    // its link first and call this afterwards on the same thread. The caller must close the
    // returned descriptor.
    int take() { return accept(fd.fd, nullptr, nullptr); }
};

// ---- what VEXOCHAT_LINK names

struct SettingCase {
    const char* value;
    // Matters only for an empty value, where it picks the serial device: 3 gives /dev/ttyS3, and
    // -1 makes the setting invalid.
    int port_index;
    LinkKind kind;
    // Compared as the path for Serial and as the host for Tcp and Listen; a Descriptor or Stdio
    // row leaves it empty.
    const char* path_or_host;
    // The port for Tcp and Listen, the descriptor number for Descriptor; 0 and not compared for
    // the other kinds.
    int port_or_fd;
    bool telnet;
};

TEST(LinkSetting, ValuesNameTheirLinks) {
    // Rules the rows pin down: a value starting with a slash is a serial path without its prefix,
    // brackets around an IPv6 host are stripped, and of two contradicting options the last one
    // wins. So "listen:2323,raw,telnet" ends with telnet on. listen starts with telnet on, the
    // other kinds with it off. Trailing characters, as in "fd:3x", and the ports 0 and 70000 are
    // refused.
    const SettingCase cases[] = {
        {"", 0, LinkKind::Serial, "/dev/ttyS0", 0, false},
        {"", 3, LinkKind::Serial, "/dev/ttyS3", 0, false},
        {"", -1, LinkKind::Invalid, "", 0, false},
        {"serial:/dev/ttyUSB0", 0, LinkKind::Serial, "/dev/ttyUSB0", 0, false},
        {"/dev/pts/4", 7, LinkKind::Serial, "/dev/pts/4", 0, false},
        {"/dev/ttyS1,telnet", 0, LinkKind::Serial, "/dev/ttyS1", 0, true},
        {"serial:", 0, LinkKind::Invalid, "", 0, false},
        {"fd:3", 0, LinkKind::Descriptor, "", 3, false},
        {"fd:12,telnet", 0, LinkKind::Descriptor, "", 12, true},
        {"fd:", 0, LinkKind::Invalid, "", 0, false},
        {"fd:-1", 0, LinkKind::Invalid, "", 0, false},
        {"fd:3x", 0, LinkKind::Invalid, "", 0, false},
        {"stdio", 5, LinkKind::Stdio, "", 0, false},
        {"stdio,telnet", 0, LinkKind::Stdio, "", 0, true},
        {"tcp:bbs.example:23", 0, LinkKind::Tcp, "bbs.example", 23, false},
        {"tcp:[::1]:2323,telnet", 0, LinkKind::Tcp, "::1", 2323, true},
        {"tcp:host:0", 0, LinkKind::Invalid, "", 0, false},
        {"tcp:host:70000", 0, LinkKind::Invalid, "", 0, false},
        {"tcp:host", 0, LinkKind::Invalid, "", 0, false},
        {"tcp::23", 0, LinkKind::Invalid, "", 0, false},
        {"listen:2323", 0, LinkKind::Listen, "127.0.0.1", 2323, true},
        {"listen:0.0.0.0:23", 0, LinkKind::Listen, "0.0.0.0", 23, true},
        {"listen:", 0, LinkKind::Invalid, "", 0, false},
        {"listen:x", 0, LinkKind::Invalid, "", 0, false},
        {"listen:2323,raw", 0, LinkKind::Listen, "127.0.0.1", 2323, false},
        {"listen:2323,raw,telnet", 0, LinkKind::Listen, "127.0.0.1", 2323, true},
        {"fd:5,telnet,raw", 0, LinkKind::Descriptor, "", 5, false},
        {"stdio,utf8,telnet", 0, LinkKind::Stdio, "", 0, true},
        {",telnet", 0, LinkKind::Invalid, "", 0, false},
        {",raw", 0, LinkKind::Invalid, "", 0, false},
        {"modem", 0, LinkKind::Invalid, "", 0, false},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.value);
        LinkSetting s = parse_link_setting(c.value, c.port_index);
        EXPECT_EQ(s.kind, c.kind);
        // A refused setting promises nothing about its other fields, so they are not looked at.
        if (c.kind == LinkKind::Invalid) continue;
        EXPECT_EQ(s.telnet, c.telnet);
        if (c.kind == LinkKind::Serial) {
            EXPECT_EQ(s.path, c.path_or_host);
        }
        if (c.kind == LinkKind::Tcp || c.kind == LinkKind::Listen) {
            EXPECT_EQ(s.host, c.path_or_host);
            EXPECT_EQ(s.port, c.port_or_fd);
        }
        if (c.kind == LinkKind::Descriptor) {
            EXPECT_EQ(s.fd, c.port_or_fd);
        }
    }
}

TEST(LinkSetting, CharsetOptionsAnyOrder) {
    EXPECT_EQ(parse_link_setting("fd:3,utf8", 0).charset, LinkCharset::Utf8);
    EXPECT_EQ(parse_link_setting("stdio,utf8,telnet", 0).charset, LinkCharset::Utf8);
    EXPECT_EQ(parse_link_setting("tcp:h:23,cp437,utf8", 0).charset, LinkCharset::Utf8);
    EXPECT_EQ(parse_link_setting("tcp:h:23,utf8,cp437", 0).charset, LinkCharset::Cp437);
    EXPECT_EQ(parse_link_setting("listen:23", 0).charset, LinkCharset::Auto);
    EXPECT_EQ(parse_link_setting("stdio,utf8,auto", 0).charset, LinkCharset::Auto);
}

// What the host's drop file says, when VEXOCHAT_LINK leaves the choice open.
struct HostCase {
    const char* name;
    const char* link;
    const char* charset;
    int comm_type;
    int handle;  // -2: the test's socket; -3: a regular file; -4: a closed descriptor;
                 // -5: a socket opened after the start's descriptors were noted
    bool known;
    LinkKind kind;
    bool local;
    LinkCharset wanted;
};

TEST(LinkSetting, HostLineChoosesWhenTheLinkIsUnset) {
    SocketPair sp;
    Fd file(::open("/proc/self/exe", O_RDONLY));
    Fd closed(dup(0));
    int closed_fd = closed.fd;
    closed.reset();
    // The door's own socket (its console's) that has the drop file's number.
    note_inherited_descriptors();
    SocketPair own;
    const HostCase cases[] = {
        {"no drop file: the serial device", "", "", -1, -1, false, LinkKind::Serial, false, LinkCharset::Auto},
        {"comm type 0: local", "", "", 0, 5, true, LinkKind::Invalid, true, LinkCharset::Auto},
        {"a socket handle: that descriptor", "", "", 2, -2, true, LinkKind::Descriptor, false, LinkCharset::Auto},
        {"no handle: standard input and output", "", "", 2, -1, true, LinkKind::Stdio, false, LinkCharset::Auto},
        {"a handle that is a file: stdio", "", "", 2, -3, true, LinkKind::Stdio, false, LinkCharset::Auto},
        {"a closed handle: stdio", "", "", 1, -4, true, LinkKind::Stdio, false, LinkCharset::Auto},
        {"a socket of the door's own: stdio", "", "", 2, -5, true, LinkKind::Stdio, false, LinkCharset::Auto},
        {"VEXOCHAT_LINK wins", "tcp:h:23", "", 0, -2, true, LinkKind::Tcp, false, LinkCharset::Auto},
        {"VEXOCHAT_CHARSET asks for UTF-8", "", "utf8", 2, -1, true, LinkKind::Stdio, false, LinkCharset::Utf8},
        {"on a named link too", "fd:4", "UTF-8", -1, -1, false, LinkKind::Descriptor, false, LinkCharset::Utf8},
        {"the link's own option wins", "fd:4,cp437", "utf8", -1, -1, false, LinkKind::Descriptor, false, LinkCharset::Cp437},
        {"other charsets are code page 437", "", "latin1", 2, -1, true, LinkKind::Stdio, false, LinkCharset::Cp437},
        {"VEXOCHAT_CHARSET=auto asks", "", "auto", 2, -1, true, LinkKind::Stdio, false, LinkCharset::Auto},
        {"the link's auto wins over the variable", "fd:4,auto", "cp437", -1, -1, false, LinkKind::Descriptor, false, LinkCharset::Auto},
        {"VEXOCHAT_CHARSET=cp437", "fd:4", "cp437", -1, -1, false, LinkKind::Descriptor, false, LinkCharset::Cp437},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.name);
        HostLine line;
        line.known = c.known;
        line.comm_type = c.comm_type;
        line.handle = c.handle == -2   ? sp.door.fd
                      : c.handle == -3 ? file.fd
                      : c.handle == -4 ? closed_fd
                      : c.handle == -5 ? own.door.fd
                                       : c.handle;
        LinkSetting s = link_setting_for(c.link, c.charset, 0, line);
        EXPECT_EQ(s.local, c.local);
        if (!c.local) { EXPECT_EQ(s.kind, c.kind); }
        if (c.kind == LinkKind::Descriptor && c.handle == -2) { EXPECT_EQ(s.fd, sp.door.fd); }
        EXPECT_FALSE(s.telnet) << "a handed-over line speaks no telnet unless told";
        EXPECT_EQ(s.charset, c.wanted);
    }
    forget_inherited_descriptors();
}

// Four ways to fail: a port where nobody listens, a descriptor number that is not open, a device
// path that does not exist and a value that does not parse. Each must come back as null, so the
// caller has one thing to test.
TEST(LinkOpen, UnopenableLinksGiveNoDriver) {
    const std::string cases[] = {
        "tcp:127.0.0.1:" + std::to_string(free_port()),
        "fd:987",
        "serial:/nonexistent/ttyS9",
        "nonsense",
    };
    for (const std::string& value : cases) EXPECT_EQ(open_with(value), nullptr) << value;
}

// ---- bytes both ways over an inherited socket

struct BytesCase {
    const char* name;
    // Appended to the fd: setting; the empty one leaves a raw line.
    const char* suffix;
    std::string peer_sends;
    std::string door_gets;
    std::string door_sends;
    std::string peer_gets;  // after the telnet offers, where there are any
};

// What the door sends for one key leaves in one write at its next wait: the
// link holds the texts until flush_output, then the peer reads them at once.
TEST(DescriptorLink, TextsWaitForTheFlushAndLeaveTogether) {
    SocketPair sp;
    std::unique_ptr<Link> link = open_with("fd:" + std::to_string(sp.door.fd));
    ASSERT_NE(link, nullptr);
    for (const char* t : {"\x1B[15;32f", "\x1B[0;31m", "a"}) send_all(link.get(), t);
    pollfd p{sp.peer.fd, POLLIN, 0};
    // A timeout of 0 only asks whether anything is there already, without giving the link a turn.
    EXPECT_EQ(poll(&p, 1, 0), 0) << "nothing goes out before the flush";
    EXPECT_TRUE(link->output_pending());
    link->flush_output();
    EXPECT_FALSE(link->output_pending());
    char buf[64];
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    ssize_t n = read(sp.peer.fd, buf, sizeof buf);
    // There is a single read and no loop, so a text that left later would be missing from the
    // comparison. The check on n keeps a failed read's -1 from becoming a huge length.
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "\x1B[15;32f\x1B[0;31ma");
}

TEST(DescriptorLink, BytesBothWays) {
    const BytesCase cases[] = {
        {"plain passes every byte", "", std::string("hi\xFF\r\0z\r\n", 8), std::string("hi\xFF\r\0z\r\n", 8),
         "\xFF" "ok\r\n", "\xFF" "ok\r\n"},
        {"telnet decodes and doubles 255", ",telnet", "a\xFF\xFF\r" + std::string(1, '\0') + "b\r\nc", "a\xFF\rb\rc",
         "\xFF" "ok", "\xFF\xFF" "ok"},
        {"telnet answers a negotiation", ",telnet", "\xFF\xFD\x1F" "x", "x", "", "\xFF\xFC\x1F"},
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair sp;
        std::unique_ptr<Link> link = open_with("fd:" + std::to_string(sp.door.fd) + c.suffix);
        ASSERT_NE(link, nullptr);
        bool telnet = std::string(c.suffix) == ",telnet";
        std::string offers = telnet ? kOffers : "";
        if (telnet) {
            EXPECT_EQ(peer_read(sp.peer.fd, offers.size(), link.get()), offers);
        }

        peer_write(sp.peer.fd, c.peer_sends);
        EXPECT_EQ(link_read(link.get(), c.door_gets.size()), c.door_gets);
        EXPECT_EQ(send_all(link.get(), c.door_sends), c.door_sends.size());
        EXPECT_EQ(peer_read(sp.peer.fd, c.peer_gets.size(), link.get()), c.peer_gets);
        // A byte at a time, as typed keys go, the same (a negotiation is
        // answered once).
        if (!c.door_sends.empty()) {
            for (char b : c.door_sends) EXPECT_EQ(send_all(link.get(), std::string(1, b)), 1u);
            EXPECT_EQ(peer_read(sp.peer.fd, c.peer_gets.size(), link.get()), c.peer_gets);
        }
        EXPECT_TRUE(link->carrier());
    }
}

// Bytes left unread in the peer's direction of a socket pair.
int unread(int fd) {
    int n = 0;
    ioctl(fd, FIONREAD, &n);
    return n;
}

// A caller's paste: while the door takes the bytes one at a time, the link
// reads its descriptor again only once half its buffer is free, and then
// into all of that room, never a byte per read.
TEST(DescriptorLink, AFullBufferIsFilledAgainInBlocks) {
    SocketPair sp;
    std::unique_ptr<Link> link = open_with("fd:" + std::to_string(sp.door.fd));
    ASSERT_NE(link, nullptr);
    const std::size_t total = 3 * FdLink::kBufferSize;
    std::string paste;
    for (std::size_t i = 0; i < total; ++i) paste.push_back(static_cast<char>('a' + i % 26));
    peer_write(sp.peer.fd, paste);
    std::string got;
    std::vector<int> left;  // what the descriptor still held after each byte
    while (got.size() < total) {
        ASSERT_TRUE(link->data_ready());
        got.push_back(static_cast<char>(link->read_byte()));
        if (left.empty() || unread(sp.door.fd) != left.back()) left.push_back(unread(sp.door.fd));
    }
    EXPECT_EQ(got, paste);
    // Three fills after the first: each takes half a buffer or more.
    ASSERT_GE(left.size(), 2u);
    for (std::size_t i = 1; i < left.size(); ++i)
        EXPECT_GE(left[i - 1] - left[i], static_cast<int>(FdLink::kBufferSize / 2)) << "fill " << i;
}

// While another program has a telnet line, BINARY is offered both ways;
// the caller's CR LF and CR NUL then pass whole once it sends in binary,
// a program's CR LF stays two bytes before that, and the offers end with
// the program.
TEST(DescriptorLink, TelnetBinaryForAProgramsTime) {
    SocketPair sp;
    std::unique_ptr<Link> link = open_with("fd:" + std::to_string(sp.door.fd) + ",telnet");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(peer_read(sp.peer.fd, kOffers.size(), link.get()), kOffers);
    link->set_transparent(true);
    const std::string offers("\xFF\xFB\x00\xFF\xFD\x00", 6);  // IAC WILL BINARY, IAC DO BINARY
    EXPECT_EQ(peer_read(sp.peer.fd, offers.size(), link.get()), offers);
    // Not yet in binary: CR NUL is a CR, CR LF two bytes.
    peer_write(sp.peer.fd, std::string("a\r\0b\r\nc", 7));
    EXPECT_EQ(link_read(link.get(), 6), "a\rb\r\nc");
    // The caller takes both; its answers need no answer.
    peer_write(sp.peer.fd, std::string("\xFF\xFD\x00\xFF\xFB\x00", 6) + std::string("x\r\0y\r\n\xFF\xFFz", 9));
    EXPECT_EQ(link_read(link.get(), 8), std::string("x\r\0y\r\n\xFFz", 8));
    link->set_transparent(false);
    const std::string ended("\xFF\xFC\x00\xFF\xFE\x00", 6);  // IAC WONT BINARY, IAC DONT BINARY
    EXPECT_EQ(peer_read(sp.peer.fd, ended.size(), link.get()), ended);
    // Text again: a CR LF is one Enter.
    peer_write(sp.peer.fd, "\r\nq");
    EXPECT_EQ(link_read(link.get(), 2), "\rq");
}

// A UTF-8 caller: code page 437 goes out as UTF-8, UTF-8 comes back as code
// page 437, and what was decoded is marked a character.
TEST(DescriptorLink, Utf8CallerBothWays) {
    for (const char* suffix : {",utf8", ",telnet,utf8"}) {
        SCOPED_TRACE(suffix);
        SocketPair sp;
        std::unique_ptr<Link> link = open_with("fd:" + std::to_string(sp.door.fd) + suffix);
        ASSERT_NE(link, nullptr);
        bool telnet = std::string(suffix).find("telnet") != std::string::npos;
        if (telnet) {
            EXPECT_EQ(peer_read(sp.peer.fd, kOffers.size(), link.get()), kOffers);
        }

        const std::string sent = "\x1B[1;1f\xC9\xCD\xBB \xE0\r\n";
        const std::string shown = "\x1B[1;1f\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xCE\xB1\r\n";
        EXPECT_EQ(send_all(link.get(), sent), 13u);
        EXPECT_EQ(peer_read(sp.peer.fd, 21, link.get()), shown);
        // A byte at a time, as typed keys go, the same.
        for (char b : sent) EXPECT_EQ(send_all(link.get(), std::string(1, b)), 1u);
        EXPECT_EQ(peer_read(sp.peer.fd, 21, link.get()), shown);

        peer_write(sp.peer.fd, "a\xCE\xB1\xE2\x82\xAC\x7F");
        std::string got;
        std::string marks;
        auto end = SteadyClock::now() + kDeadline;
        while (got.size() < 4 && SteadyClock::now() < end) {
            int c = link->data_ready() ? link->read_byte() : -1;
            if (c < 0) {
                pollfd p{link->wait_fd(), POLLIN, 0};
                link->woke(poll(&p, 1, 10) > 0, false);
                continue;
            }
            got += static_cast<char>(c);
            marks += link->read_was_character() ? 'c' : '-';
        }
        EXPECT_EQ(got, "a\xE0" "E\x7F");
        EXPECT_EQ(marks, "-cc-");
    }
}

// A sequence split between two writes still makes one character; a lead byte
// that nothing follows is read, after a moment, as the code page 437 byte.
TEST(DescriptorLink, Utf8SequenceInPiecesAndALoneLeadByte) {
    SocketPair sp;
    std::unique_ptr<Link> link = open_with("fd:" + std::to_string(sp.door.fd) + ",utf8");
    ASSERT_NE(link, nullptr);
    peer_write(sp.peer.fd, "\xC3");
    // Takes the lead byte in without waiting. The next check has to follow at once, before the
    // link gives up on a second byte.
    link->pump();
    EXPECT_FALSE(link->data_ready());
    peer_write(sp.peer.fd, "\xA9");
    // C3 A9 is e with an acute accent, which is 82 in code page 437. Had the link treated the
    // pieces separately, C3 would have come out first.
    EXPECT_EQ(link_read(link.get(), 1), "\x82");
    peer_write(sp.peer.fd, "\xC3");
    // Nothing follows this time. link_read keeps asking until the link lets go of the byte
    // unchanged, and the next line shows that it doesn't count as a decoded character.
    EXPECT_EQ(link_read(link.get(), 1), "\xC3");
    EXPECT_FALSE(link->read_was_character());
}

TEST(DescriptorLink, InheritedDescriptorGetsItsFlagsBack) {
    SocketPair sp;
    // Status flags belong to the open file description, which an inherited descriptor shares with
    // the process that handed it over. A leftover O_NONBLOCK would change reads and writes on that
    // side too.
    int before = fcntl(sp.door.fd, F_GETFL);
    // The descriptor must start out blocking, or the comparisons below could hold without the link
    // having changed and restored anything.
    ASSERT_EQ(before & O_NONBLOCK, 0);
    {
        std::unique_ptr<Link> link = open_with("fd:" + std::to_string(sp.door.fd));
        ASSERT_NE(link, nullptr);
        EXPECT_NE(fcntl(sp.door.fd, F_GETFL) & O_NONBLOCK, 0);
    }
    EXPECT_EQ(fcntl(sp.door.fd, F_GETFL), before);
    EXPECT_GE(fcntl(sp.door.fd, F_GETFD), 0) << "an inherited descriptor stays open";
}

TEST(DescriptorLink, EndOfFileDropsCarrierButKeepsWhatCame) {
    SocketPair sp;
    std::unique_ptr<Link> link = open_with("fd:" + std::to_string(sp.door.fd));
    ASSERT_NE(link, nullptr);
    // Written before the peer closes, so both bytes lie ahead of the end of the stream.
    // carrier_drops reads none of them out, and they must still be there once the carrier is gone.
    peer_write(sp.peer.fd, "xy");
    sp.peer.reset();
    EXPECT_TRUE(carrier_drops(link.get()));
    EXPECT_EQ(link->read_byte(), 'x');
    EXPECT_EQ(link->read_byte(), 'y');
    EXPECT_EQ(link->read_byte(), -1);
    EXPECT_EQ(link->wait_fd(), -1) << "a dead line must not wake every wait";
    EXPECT_EQ(send_all(link.get(), "lost"), 4u) << "a dead line swallows output instead of stalling the door";
    EXPECT_FALSE(link->output_pending());
}

TEST(DescriptorLink, FullTransmitBufferTakesLessAndPurges) {
    SocketPair sp;
    int small = 4096;
    // A small kernel buffer on the door's end, so that the link's own buffer backs up after little
    // data.
    setsockopt(sp.door.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::unique_ptr<Link> link = open_with("fd:" + std::to_string(sp.door.fd));
    ASSERT_NE(link, nullptr);

    const std::string chunk(1000, 'x');
    std::size_t accepted = 0, last = chunk.size();
    // Ends at the first send that is not taken whole. The cap of 100000 rounds stops the loop if
    // the link never refuses anything.
    for (int i = 0; i < 100000 && last == chunk.size(); ++i) {
        last = send_all(link.get(), chunk);
        accepted += last;
    }
    ASSERT_LT(last, chunk.size()) << "the peer reads nothing, so the buffer must fill";
    EXPECT_TRUE(link->output_pending());
    link->purge_output();
    EXPECT_FALSE(link->output_pending());
    // Accepted whole only because the purge has emptied the buffer that refused part of a chunk
    // just before.
    EXPECT_EQ(send_all(link.get(), "END"), 3u);

    std::string got;
    auto end = SteadyClock::now() + kDeadline;
    while ((got.size() < 3 || got.compare(got.size() - 3, 3, "END") != 0) && SteadyClock::now() < end)
        got += peer_read(sp.peer.fd, 1, link.get());
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.substr(got.size() - 3), "END");
    // What the kernel already held still arrives, so some x bytes are expected; receiving all the
    // accepted ones would mean that the purge dropped nothing.
    EXPECT_LT(got.size(), accepted + 3) << "the purge dropped what was still in the buffer";
    EXPECT_EQ(got.find_first_not_of('x'), got.size() - 3);
}

// A purge may come while half of an IAC IAC pair has gone out; the other
// half must still follow, or the caller's side would read the next byte as
// a telnet command. The socket is full when the link opens, so its offers
// and one or two 3-byte answers wait in front of the 255s; then room for
// part of the buffer is made. Whatever size that part has, one of the two
// rounds ends it inside a pair.
TEST(DescriptorLink, TelnetPurgeNeverLeavesHalfAPair) {
    // The answers are 3 and 6 bytes long, so with the 6 bytes of offers 9 or 12 bytes stand before
    // the 255s. If 1000 bytes went out, 991 of them would be 255s in the first round, which splits
    // a pair, and 988 in the second, which does not. With an odd amount the rounds change places.
    const std::string asks[] = {"\xFF\xFD\x1F", "\xFF\xFD\x1F\xFF\xFD\x18"};  // DO NAWS, DO TTYPE
    const std::string answers[] = {"\xFF\xFC\x1F", "\xFF\xFC\x1F\xFF\xFC\x18"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        SocketPair sp;
        int small = 4096;
        setsockopt(sp.door.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        // The filler goes straight into the socket before the link exists. MSG_DONTWAIT makes the
        // send fail instead of blocking once the buffer is full, and filled keeps the number of
        // filler bytes the peer has yet to read.
        const std::string fill(1000, 'p');
        std::size_t filled = 0;
        while (send(sp.door.fd, fill.data(), fill.size(), MSG_DONTWAIT) == (ssize_t)fill.size()) filled += fill.size();

        std::unique_ptr<Link> link = open_with("fd:" + std::to_string(sp.door.fd) + ",telnet");
        ASSERT_NE(link, nullptr);
        ASSERT_TRUE(link->output_pending()) << "the offers wait behind the full socket";
        peer_write(sp.peer.fd, asks[round]);
        // Reads the request in, so that its answer is queued behind the offers and ahead of the
        // 255s sent next.
        link->pump();
        // Each of these leaves as two bytes. How many the link accepts is not checked, since only
        // complete pairs matter.
        const std::string iacs(4096, '\xFF');
        send_all(link.get(), iacs);
        char buf[1000];
        // Frees part of the full socket. filled is lowered by the same amount, so the expected
        // head further down matches what is still to come.
        ASSERT_EQ(read(sp.peer.fd, buf, sizeof buf), (ssize_t)sizeof buf);
        filled -= sizeof buf;
        link->woke(false, true);  // as a wait that found room
        link->purge_output();
        send_all(link.get(), "Z");

        std::string got;
        auto end = SteadyClock::now() + kDeadline;
        while (got.find('Z') == std::string::npos && SteadyClock::now() < end)
            got += peer_read(sp.peer.fd, 1, link.get());
        ASSERT_FALSE(got.empty());
        ASSERT_EQ(got.back(), 'Z');
        // The rest of the filler, the offers and the answers must arrive complete in spite of the
        // purge; only the 255s behind them may be cut short.
        std::string head = std::string(filled, 'p') + kOffers + answers[round];
        ASSERT_EQ(got.substr(0, head.size()), head);
        // The 1 is the closing Z, so count is the number of 255s between the head and it. An odd
        // count would mean half a pair.
        std::size_t count = got.size() - 1 - head.size();
        EXPECT_EQ(count % 2, 0u) << count << " bytes of 255 before the next text";
        EXPECT_EQ(got.find_first_not_of('\xFF', head.size()), got.size() - 1);
    }
}

// ---- TCP: the door connects out

// The address written out and a name the resolver turns into it reach the
// same listener, both ways round.
TEST(TcpLink, ConnectsByAddressAndByName) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        Listener l;
        std::unique_ptr<Link> link = open_with("tcp:" + std::string(host) + ":" + std::to_string(l.port));
        ASSERT_NE(link, nullptr) << host;
        Fd peer(l.take());
        ASSERT_GE(peer.fd, 0) << host;
        peer_write(peer.fd, "up");
        EXPECT_EQ(link_read(link.get(), 2), "up") << host;
        send_all(link.get(), "down");
        EXPECT_EQ(peer_read(peer.fd, 4, link.get()), "down") << host;
    }
}

TEST(TcpLink, ResetDropsCarrier) {
    Listener l;
    std::unique_ptr<Link> link = open_with("tcp:127.0.0.1:" + std::to_string(l.port));
    ASSERT_NE(link, nullptr);
    Fd peer(l.take());
    ASSERT_GE(peer.fd, 0);
    peer_write(peer.fd, "hello");
    EXPECT_EQ(link_read(link.get(), 5), "hello");
    EXPECT_TRUE(link->carrier());
    linger lg{1, 0};
    setsockopt(peer.fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    peer.reset();  // with a zero linger: a reset, not an orderly end
    EXPECT_TRUE(carrier_drops(link.get()));
}

TEST(TcpLink, DroppingDtrHangsUpTheCaller) {
    Listener l;
    std::unique_ptr<Link> link = open_with("tcp:127.0.0.1:" + std::to_string(l.port));
    ASSERT_NE(link, nullptr);
    Fd peer(l.take());
    EXPECT_TRUE(link->carrier());
    link->set_dtr(false);
    // Requires an orderly end, since peer_sees_eof returns false for a reset.
    EXPECT_TRUE(peer_sees_eof(peer.fd));
    link->set_dtr(true);
    EXPECT_FALSE(link->carrier()) << "raising DTR again does not bring a socket caller back";
}

// ---- listen: the door waits for its caller

struct Caller {
    // Filled in by the calling thread and read by the test only after join, which is why no lock
    // is needed.
    std::string received;
    bool connected = false;
};

void call_in(int port, Caller* out) {
    Fd fd;
    auto end = SteadyClock::now() + kDeadline;
    while (!out->connected && SteadyClock::now() < end) {
        fd.reset();
        fd.fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        out->connected = connect(fd.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        if (!out->connected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!out->connected) return;
    out->received = peer_read(fd.fd, kOffers.size());
    if (write(fd.fd, "hi", 2) != 2) return;
    out->received += peer_read(fd.fd, 2);
}

TEST(ListenLink, ShowsTheNoticeAndTakesTheFirstCaller) {
    int port = free_port();
    Caller caller;
    std::thread t(call_in, port, &caller);
    last_notice.clear();
    std::unique_ptr<Link> link = open_with("listen:" + std::to_string(port));
    // A null link is worked around up to the join. An ASSERT here would leave the test with the
    // thread still joinable, and destroying such a thread ends the whole process.
    std::string got = link ? link_read(link.get(), 2) : "";
    if (link) send_all(link.get(), "yo");
    // Moves "yo" out to the caller. It has to come before the join, because the thread stays in
    // its last read until those two bytes come or the deadline passes.
    if (link) link->pump();
    t.join();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(last_notice, "Waiting for a caller on 127.0.0.1:" + std::to_string(port));
    EXPECT_TRUE(caller.connected);
    EXPECT_EQ(caller.received, kOffers + "yo");
    EXPECT_EQ(got, "hi");
}

// ---- a pseudo-terminal as the serial device

struct Pty {
    Fd master;
    std::string slave;
    Pty() {
        master.fd = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master.fd, 0);
        // The slave can't be opened until access has been granted and the lock released, so both
        // calls come before any use of its path.
        grantpt(master.fd);
        unlockpt(master.fd);
        // ptsname returns a buffer that its next call may overwrite, so the name is copied.
        slave = ptsname(master.fd);
    }
    // Terminal settings belong to the terminal and not to a descriptor, so a freshly opened one
    // sees what the link has set. If the open fails, the result is 0.
    tcflag_t slave_lflag() const {
        Fd s(open(slave.c_str(), O_RDWR | O_NOCTTY));
        termios t{};
        tcgetattr(s.fd, &t);
        return t.c_lflag;
    }
};

TEST(SerialLink, PtyCarriesRawBytesAndGetsItsSettingsBack) {
    Pty pty;
    const tcflag_t cooked = pty.slave_lflag();
    // The pty has to start with line editing on, or finding it off later would prove nothing about
    // the link.
    ASSERT_NE(cooked & ICANON, 0u);
    {
        std::unique_ptr<Link> link = open_with("serial:" + pty.slave);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(pty.slave_lflag() & (ICANON | ECHO | ISIG), 0u);
        // No line editing (the bytes come without a line end), no CR
        // translation, no key signals.
        peer_write(pty.master.fd, "a\r\x03\x7f\xFF");
        EXPECT_EQ(link_read(link.get(), 5), "a\r\x03\x7f\xFF");
        // No echo came back before this, and LF is not made CR LF.
        EXPECT_EQ(send_all(link.get(), "x\n\xFF"), 3u);
        EXPECT_EQ(peer_read(pty.master.fd, 3, link.get()), "x\n\xFF");
        EXPECT_TRUE(link->carrier());
    }
    // The link is gone by now, so its destructor must have put back the complete set of local
    // flags, not just the three looked at above.
    EXPECT_EQ(pty.slave_lflag(), cooked);
}

// A pty has no modem: dropping DTR is the hang-up itself, and a host that
// watches for hangup.now in its node directory finds it there.
TEST(SerialLink, DroppingDtrOnAPtyEndsTheCallAndTellsTheHost) {
    // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over the
    // X characters.
    char dir_template[] = "/tmp/vexo-node-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    std::string node_dir = dir_template;
    std::string flag = node_dir + "/hangup.now";
    // The round without a host comes first: the flag file made in the other round would still be
    // there and would spoil the check that none appears.
    for (bool host_watches : {false, true}) {
        SCOPED_TRACE(host_watches);
        if (host_watches) setenv("SBBSNODE", node_dir.c_str(), 1);
        Pty pty;
        std::unique_ptr<Link> link = open_with(pty.slave);
        ASSERT_NE(link, nullptr);
        EXPECT_TRUE(link->carrier());
        link->set_dtr(false);
        // Raised again at once, to show that the call stays ended.
        link->set_dtr(true);
        EXPECT_FALSE(link->carrier());
        EXPECT_EQ(access(flag.c_str(), F_OK) == 0, host_watches);
        unsetenv("SBBSNODE");
    }
    // rmdir removes only an empty directory, so the flag file has to go first.
    unlink(flag.c_str());
    rmdir(node_dir.c_str());
}

TEST(SerialLink, PtyCarrierLastsUntilTheOtherSideCloses) {
    Pty pty;
    std::unique_ptr<Link> link = open_with(pty.slave);
    ASSERT_NE(link, nullptr);
    peer_write(pty.master.fd, "q");
    // Gives the byte time to reach the link before the master closes, so that the hang-up comes
    // after it.
    auto end = SteadyClock::now() + kDeadline;
    while (!link->data_ready() && SteadyClock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(link->carrier());
    pty.master.reset();
    EXPECT_TRUE(carrier_drops(link.get()));
    EXPECT_EQ(link->read_byte(), 'q') << "what was received before the hang-up is still read";
}

// ---- stdio, signals: in a child process, so the test's own descriptors
// and signal flags stay untouched

#define CHILD_CHECK(cond)                                              \
    do {                                                               \
        if (!(cond)) {                                                 \
            std::fprintf(stderr, "failed: %s\n", #cond);               \
            std::_Exit(1);                                             \
        }                                                              \
    } while (0)

TEST(StdioLinkDeathTest, TerminalIsRawForTheSessionAndGivenBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Pty pty;
            int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
            CHILD_CHECK(slave >= 0);
            dup2(slave, 0);
            dup2(slave, 1);
            std::unique_ptr<Link> link = open_with("stdio");
            CHILD_CHECK(link != nullptr);
            termios t{};
            tcgetattr(0, &t);
            CHILD_CHECK((t.c_lflag & (ICANON | ECHO | ISIG)) == 0);
            CHILD_CHECK((fcntl(0, F_GETFL) & O_NONBLOCK) != 0);
            CHILD_CHECK(write(pty.master.fd, "k", 1) == 1);
            CHILD_CHECK(link_read(link.get(), 1) == "k");
            link_restore_terminal();
            link_restore_terminal();
            tcgetattr(0, &t);
            CHILD_CHECK((t.c_lflag & (ICANON | ECHO | ISIG)) == (ICANON | ECHO | ISIG));
            CHILD_CHECK((fcntl(0, F_GETFL) & O_NONBLOCK) == 0);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SignalsDeathTest, HangupDropsCarrierAndTerminationIsAsked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            install_signal_handlers();
            SocketPair sp;
            std::unique_ptr<Link> link = open_with("fd:" + std::to_string(sp.door.fd));
            CHILD_CHECK(link != nullptr && link->carrier());
            CHILD_CHECK(!termination_requested() && !hangup_signalled());
            raise(SIGHUP);
            CHILD_CHECK(hangup_signalled());
            CHILD_CHECK(!link->carrier());
            raise(SIGINT);
            CHILD_CHECK(termination_requested());
            // A send to a closed peer is a lost carrier, not the end of the process.
            sp.peer.reset();
            // Whether the byte goes or fails does not matter; the process must live.
            [[maybe_unused]] ssize_t sent = write(sp.door.fd, "x", 1);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SignalsDeathTest, TerminationEndsTheWaitForACaller) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Nobody ever calls the port, so only the signal can end the wait inside open_with. The
    // process id is taken before the fork, so that the forked process signals the one that is
    // waiting.
    EXPECT_EXIT(
        {
            install_signal_handlers();
            pid_t door = getpid();
            if (fork() == 0) {
                // A fifth of a second, to let the other process get into its wait before the
                // signal arrives.
                usleep(200000);
                kill(door, SIGTERM);
                std::_Exit(0);
            }
            std::unique_ptr<Link> link = open_with("listen:" + std::to_string(free_port()));
            CHILD_CHECK(link == nullptr);
            CHILD_CHECK(termination_requested());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A signal that comes after the door last looked at the flags, just before
// it sleeps, still ends the sleep: a quiet chat's wait is half a minute.
TEST(SignalsDeathTest, ASignalBeforeTheWaitEndsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            install_signal_handlers();
            SocketPair sp;
            std::unique_ptr<Link> link = open_with("fd:" + std::to_string(sp.door.fd));
            CHILD_CHECK(link != nullptr);
            Plat.link = link.get();
            for (int sig : {SIGTERM, SIGHUP}) {
                raise(sig);
                auto t0 = std::chrono::steady_clock::now();
                linux_clock()->wait_for_input(20000);
                CHILD_CHECK(std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10));
            }
            // Taken once, the wake does not end the next wait at once.
            auto t0 = std::chrono::steady_clock::now();
            linux_clock()->wait_for_input(300);
            CHILD_CHECK(std::chrono::steady_clock::now() - t0 >= std::chrono::milliseconds(250));
            Plat.link = nullptr;
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- the clock's time slice keeps the line moving

TEST(LinuxClock, TimeSliceFlushesPendingOutput) {
    SocketPair sp;
    int small = 4096;
    setsockopt(sp.door.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::unique_ptr<Link> link = open_with("fd:" + std::to_string(sp.door.fd));
    ASSERT_NE(link, nullptr);

    std::string sent;
    for (int i = 0; i < 100000 && !link->output_pending(); ++i) {
        std::string chunk;
        // The byte at stream position n is n modulo 251, so position 997 holds 244. 251 is prime,
        // so losing or doubling a block of a round size such as 4096 shifts the pattern and is
        // noticed.
        for (int k = 0; k < 997; ++k) chunk += static_cast<char>((sent.size() + chunk.size()) % 251);
        std::size_t took = send_all(link.get(), chunk);
        // Only what the link accepted counts as sent; the next chunk goes on from that position.
        sent += chunk.substr(0, took);
    }
    ASSERT_TRUE(link->output_pending());

    // The clock finds its link through the global Plat, so a blank one holding just this link is
    // put in its place for the loop. No fatal assertion may stand before the restore, or the
    // global would keep pointing to a destroyed link.
    Platform saved = Plat;
    Plat = Platform{};
    Plat.link = link.get();
    std::string got;
    auto end = SteadyClock::now() + kDeadline;
    while (got.size() < sent.size() && SteadyClock::now() < end) {
        char buf[8192];
        // MSG_DONTWAIT lets the loop reach the clock even when nothing has come. peer_read is not
        // used, because it would drive the link itself, and here only give_away_slice may move the
        // output.
        ssize_t r = recv(sp.peer.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (r > 0) got.append(buf, static_cast<std::size_t>(r));
        linux_clock()->give_away_slice();
    }
    Plat = saved;
    EXPECT_FALSE(link->output_pending());
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "bytes lost, doubled or reordered on the way out";
}

}  // namespace

// ---- the caller's character set asked for before the first screen

struct SettleCase {
    const char* name;
    const char* suffix;      // on the link's value
    std::string peer_sends;  // already waiting when the question goes out
    CharsetFound found;
    std::string door_gets;  // the keys, through the character set found
    bool asked;
};

TEST(DescriptorLink, SettlesTheCharacterSetBeforeTheFirstScreen) {
    constexpr int IAC = 255, WILL = 251, DO = 253, SGA = 3;
    const std::string telnet_answer = {static_cast<char>(IAC), static_cast<char>(DO), SGA};
    const std::string telnet_will = {static_cast<char>(IAC), static_cast<char>(WILL), SGA};
    const SettleCase cases[] = {
        {"a UTF-8 terminal: keys before and after the answer decoded", "", "a\xC3\xA9\x1B[3;2R\xE2\x80\x99z",
         {CallerCharset::Utf8, CharsetSource::Answer}, "a\x82'z", true},
        {"a code page 437 terminal: its bytes as they are", "", "\x82\x1B[A\x1B[3;3R\xC9",
         {CallerCharset::Cp437, CharsetSource::Answer}, "\x82\x1B[A\xC9", true},
        {"over telnet, negotiation around the answer", ",telnet", telnet_answer + "\x1B[1;2R" + telnet_will + "k",
         {CallerCharset::Utf8, CharsetSource::Answer}, "k", true},
        {"answered twice: the second is left to the key reader", "", "\x1B[1;3R\x1B[1;3R",
         {CallerCharset::Cp437, CharsetSource::Answer}, "\x1B[1;3R", true},
        {"set to UTF-8: nothing is asked", ",utf8", "\xC3\xA9", {CallerCharset::Utf8, CharsetSource::Setting}, "\x82",
         false},
        {"set to code page 437: nothing is asked", ",cp437", "\xC3\xA9",
         {CallerCharset::Cp437, CharsetSource::Setting}, "\xC3\xA9", false},
    };
    for (const SettleCase& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair sp;
        std::unique_ptr<Link> link = open_with("fd:" + std::to_string(sp.door.fd) + c.suffix);
        ASSERT_NE(link, nullptr);
        bool telnet = std::string(c.suffix) == ",telnet";
        if (telnet) {
            EXPECT_EQ(peer_read(sp.peer.fd, kOffers.size(), link.get()), kOffers);
        }
        peer_write(sp.peer.fd, c.peer_sends);
        CharsetFound f = link->settle_charset();
        EXPECT_EQ(f.charset, c.found.charset);
        EXPECT_EQ(f.source, c.found.source);
        EXPECT_EQ(link_read(link.get(), c.door_gets.size()), c.door_gets);
        std::string asked = c.asked ? std::string(kCharsetQuestion) + std::string(kCharsetErase) : "";
        // What the door sends next follows the question directly.
        send_all(link.get(), "\x1B[2J");
        std::string peer_got = peer_read(sp.peer.fd, asked.size() + 4 + (telnet ? 3 : 0), link.get());
        // The door's answer to the caller's WILL SGA goes where it was read.
        if (telnet) {
            std::size_t at = peer_got.find(telnet_answer);
            ASSERT_NE(at, std::string::npos);
            peer_got.erase(at, telnet_answer.size());
        }
        EXPECT_EQ(peer_got, asked + "\x1B[2J");
        // Settled once: a second call asks nothing.
        EXPECT_EQ(link->settle_charset().charset, c.found.charset);
    }
}

// A terminal that never answers: the door goes on in code page 437 once the
// wait is over, with the caller's keys kept.
TEST(DescriptorLink, NoAnswerIsCodePage437AfterTheWait) {
    SocketPair sp;
    std::unique_ptr<Link> link = open_with("fd:" + std::to_string(sp.door.fd));
    ASSERT_NE(link, nullptr);
    peer_write(sp.peer.fd, "hi\xC3\xA9\x1B[24;");
    CharsetFound f = link->settle_charset();
    EXPECT_EQ(f.charset, CallerCharset::Cp437);
    EXPECT_EQ(f.source, CharsetSource::NoAnswer);
    EXPECT_EQ(link_read(link.get(), 9), "hi\xC3\xA9\x1B[24;");
    EXPECT_EQ(peer_read(sp.peer.fd, kCharsetQuestion.size() + kCharsetErase.size(), link.get()),
              std::string(kCharsetQuestion) + std::string(kCharsetErase));
}
