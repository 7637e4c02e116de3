// vexochat-console: the sysop's local screen of a door that runs elsewhere,
// attached through the door's console socket from any terminal.
//
//   vexochat-console PATH        attach to the socket at PATH
//   vexochat-console -n NODE     attach to node NODE's socket where doors put
//                                it (VEXOCHAT_CONSOLE=unix:PATTERN, else
//                                $XDG_RUNTIME_DIR, else this program's
//                                directory)
//   vexochat-console --list      the nodes that have a console socket, with
//                                their callers and what they do
//
// The screen, its colours, the status bar and the keys are those of the
// door's own terminal console; CTRL-] detaches and leaves the door running,
// and so does closing the terminal.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "door/settings.h"
#include "nodes/node_listing.h"
#include "platform/console_protocol.h"
#include "platform/console_sockets.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/linux_clock.h"
#include "platform/socket_console.h"
#include "platform/tty_console.h"

namespace {

// CTRL keeps the low five bits of a character: ']' is 0x5D, which leaves 0x1D, 29.
constexpr std::uint8_t kDetachKey = 29;  // CTRL-]

const char kUsage[] =
    "usage: vexochat-console PATH | -n NODE | --list\n"
    "  Attaches this terminal to a door's console socket as the sysop's local screen.\n"
    "  CTRL-] detaches; the door goes on.\n";

// send may take only part of the data, so this goes on from where it stopped until all is out.
// False means the connection failed, though some bytes may have gone. MSG_NOSIGNAL turns a closed
// connection into an error return instead of a signal that would end the program with the terminal
// still taken over.
bool write_all(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Works on its own copy, so the caller's text keeps its padding.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// ---- --list

int list_nodes() {
    std::vector<ConsoleSocketFile> sockets = find_console_sockets(console_socket_patterns());
    if (sockets.empty()) {
        std::printf("no console sockets found\n");
        return 0;
    }
    Plat.clock = linux_clock();
    NodeListingReader host;
    host.refresh();
    std::printf("%-5s %-8s %-36s %-25s %s\n", "node", "state", "caller", "doing", "socket");
    for (const ConsoleSocketFile& s : sockets) {
        int error = 0;
        // Connecting is the test for a living door. The connection is closed at once without a
        // byte sent, so no session begins.
        int fd = connect_console_socket(s.path, error);
        if (fd >= 0) close(fd);
        // A refused connection means that the socket file is there but nobody listens, as after a
        // door that ended without removing it. Other errors, such as missing permission, show as
        // closed.
        const char* state = fd >= 0 ? "running" : error == ECONNREFUSED ? "stale" : "closed";
        NodeListing l = host.describe(s.node);
        std::printf("%-5d %-8s %-36s %-25s %s\n", s.node, state, l.caller.empty() ? "-" : l.caller.c_str(),
                    l.doing.empty() ? "-" : l.doing.c_str(), s.path.c_str());
    }
    return 0;
}

// ---- attaching

volatile std::sig_atomic_t g_stop = 0;
void on_stop(int) { g_stop = 1; }

// The name loses its padding before it is converted, so that no blanks stand between it and the
// node. Both texts are limited, to 35 and 40, to keep the notice short.
std::string page_notice(const DoorOutputReader& r) {
    return "Page from " + utf8_of_cp437(trimmed(r.page_name), 35) + " on node " + std::to_string(r.page_node) + ": " +
           utf8_of_cp437(r.page_reason, 40) + "  (Enter answers)";
}

// Runs one attached session from connection to farewell. It returns 1 when it fails before the
// screen is taken over and 0 once the session has run, however that ended; the last message tells
// how.
int attach(const std::string& path) {
    int error = 0;
    int fd = connect_console_socket(path, error);
    if (fd < 0) {
        std::fprintf(stderr, "vexochat-console: %s: %s\n", path.c_str(),
                     error == ECONNREFUSED ? "no door is listening there (its door has ended)" : std::strerror(error));
        return 1;
    }
    // The version goes first, ahead of any key, and nothing else is sent until the sysop types.
    if (!write_all(fd, std::string(1, static_cast<char>(kConsoleProtocolVersion)))) {
        std::fprintf(stderr, "vexochat-console: %s: the door hung up\n", path.c_str());
        return 1;
    }
    // The door's first bytes come before the screen is taken over, so that
    // a wrong socket leaves the terminal alone.
    DoorOutputReader reader;
    DoorOutputEvents ev;
    std::uint8_t buf[8192];
    // One read may bring part of a frame or more than one, so the reader keeps its state from byte
    // to byte and this goes on until it has a whole screen.
    while (!reader.have_frame) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) {
            std::fprintf(stderr, "vexochat-console: %s: no screen from the door within 5 s\n", path.c_str());
            return 1;
        }
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            std::fprintf(stderr, "vexochat-console: %s: the door let this console go (too many attached?)\n",
                         path.c_str());
            return 1;
        }
        // The whole buffer is fed even after the frame is complete; the bytes behind it belong to
        // the same stream, and dropping them would put the reader out of step.
        for (ssize_t i = 0; i < n; ++i) {
            if (door_output_feed(reader, buf[i], ev)) continue;
            // The reader refuses a byte both for a foreign version and for a malformed message;
            // the version it recorded tells which message to print.
            if (reader.version != kConsoleProtocolVersion)
                std::fprintf(stderr, "vexochat-console: %s: the door speaks console version %d, this console %d\n",
                             path.c_str(), reader.version, kConsoleProtocolVersion);
            else
                std::fprintf(stderr, "vexochat-console: %s: the door sent what this console does not understand\n",
                             path.c_str());
            return 1;
        }
    }

    signal(SIGPIPE, SIG_IGN);
    // The handlers are in place before the terminal is changed, so that one of these signals leads
    // out through the loop and the terminal is put back.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction sa{};
        sa.sa_handler = on_stop;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
    // /dev/tty is the controlling terminal, so the screen works even when standard input or output
    // is redirected.
    TtyConsole* tty = open_tty_console("/dev/tty");
    if (tty == nullptr) {
        std::fprintf(stderr, "vexochat-console: needs a terminal (TERM set, /dev/tty)\n");
        return 1;
    }
    // The two escaped bytes are a middle dot in UTF-8, the encoding page_notice uses for its text
    // too.
    const std::string hint = "Attached to " + path + " \xC2\xB7 CTRL-] detaches";
    tty->set_notice(hint);
    tty->present(reader.cells.data(), reader.cursor_col, reader.cursor_row);

    const char* how = "detached; the door goes on";
    std::string keys;
    while (!g_stop) {
        pollfd p[2];
        // The zero in the last field matters: when a signal interrupts poll, the socket is taken
        // as quiet and the loop gets to its stop test.
        p[0] = pollfd{fd, POLLIN, 0};
        nfds_t n = 1;
        int tfd = tty->wait_fd();
        // A terminal with no descriptor to wait on is left out, and poll then watches the socket
        // alone.
        if (tfd >= 0) p[n++] = pollfd{tfd, POLLIN, 0};
        // Half a key sequence, such as a lone ESC, gets a short limit so that the key can be
        // settled when nothing follows. Otherwise the wait has no end, as each event comes through
        // a descriptor or a signal.
        poll(p, n, tty->key_sequence_pending() ? TtyConsole::kSequencePauseMs : -1);

        if (p[0].revents != 0) {
            ssize_t got = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            // Zero bytes means the door closed its end. EAGAIN and EINTR only mean that there is
            // nothing to read now, and got stays negative, so the feeding loop below does not run.
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                how = "the door has ended";
                break;
            }
            DoorOutputEvents e;
            bool sane = true;
            // Feeding stops at the first bad byte, but what came before it is still shown before
            // the session ends.
            for (ssize_t i = 0; i < got && sane; ++i) sane = door_output_feed(reader, buf[i], e);
            // Drawn once for the whole read, not for each change in it.
            if (e.screen_changed) tty->present(reader.cells.data(), reader.cursor_col, reader.cursor_row);
            for (int b = 0; b < e.beeps; ++b) tty->beep();
            // Scroll lock keeps a tone from starting but never from stopping, so one that began
            // before the lock went on still ends. Zero is the order to stop; a negative number
            // asks for neither.
            if (e.tone_hz > 0 && !tty->scroll_lock()) tty->tone_on(e.tone_hz);
            if (e.tone_hz == 0) tty->tone_off();
            if (e.page) {
                tty->set_notice(page_notice(reader));
                if (!tty->scroll_lock()) tty->beep();
            }
            // Looked at before the bad byte test, so a door that said goodbye is reported as
            // ended.
            if (e.ended) {
                how = "the door has ended";
                break;
            }
            if (!sane) {
                how = "the door sent what this console does not understand";
                break;
            }
        }
        keys.clear();
        bool detach = false;
        while (tty->key_ready()) {
            std::uint8_t ch = tty->read_key();
            // A zero byte announces an extended key, whose scan code is the next byte. An ordinary
            // key has scan code 0.
            std::uint8_t scan = ch == 0 && tty->key_ready() ? tty->read_key() : 0;
            // Leaves only the reading loop: keys typed before CTRL-] are still sent below, and the
            // detach key itself is not.
            if (ch == kDetachKey) {
                detach = true;
                break;
            }
            // Three bytes for each key: the message type, the character and the scan code. An 'A'
            // goes out as kKey, 65, 0.
            keys.push_back(static_cast<char>(console_msg::kKey));
            keys.push_back(static_cast<char>(ch));
            keys.push_back(static_cast<char>(scan));
        }
        if (!keys.empty()) {
            // Any key sent to the door also takes a page notice away and brings the hint back.
            tty->set_notice(hint);
            if (!write_all(fd, keys)) {
                how = "the door has ended";
                break;
            }
        }
        if (detach) break;
        // Asked after the keys are sent, so the last ones typed before the terminal closed still
        // reach the door.
        if (tty->gone()) {
            how = "the terminal has gone; the door goes on";
            break;
        }
    }
    // The terminal is given back before the closing message is printed, so that the message lands
    // on the ordinary screen and stays readable.
    tty->set_notice("");
    tty->close(reader.cells.data());
    close(fd);
    std::fprintf(stderr, "vexochat-console: %s\n", how);
    return 0;
}

}  // namespace

// Exit status 2 means a wrong command line, 1 a failed attachment and 0 success.
int main(int argc, char** argv) {
    // The settings file's console key counts here as it does for the door.
    apply_settings_environment();
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) return list_nodes();
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "-n") == 0) {
        char* end = nullptr;
        long node = std::strtol(argv[2], &end, 10);
        // Refuses an empty number, trailing characters such as "3x" and anything outside 0 to
        // 65535. A number too long for strtol comes back as the largest or smallest long and fails
        // the range test.
        if (end == argv[2] || *end != '\0' || node < 0 || node > 65535) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        std::string tried;
        // The lookup also fills in the places it tried, which the message below names when no
        // socket is there.
        std::string path = console_socket_of_node(console_socket_patterns(), static_cast<int>(node), tried);
        if (!is_socket_file(path)) {
            std::fprintf(stderr, "vexochat-console: node %ld has no console socket (looked at %s)\n", node,
                         tried.c_str());
            return 1;
        }
        return attach(path);
    }
    // A word that begins with '-' is taken for a mistyped option; a socket with such a name can be
    // given as ./-name.
    if (argc == 2 && argv[1][0] != '-') return attach(argv[1]);
    std::fputs(kUsage, stderr);
    return 2;
}
