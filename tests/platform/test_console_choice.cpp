// Which console the sysop gets, from VEXOCHAT_CONSOLE and the line.
#include <gtest/gtest.h>

#include "platform/linux_platform.h"

namespace {

// One row of a decision table: the word asked for and the state of the line go in, the expected
// console comes out.
struct ChoiceCase {
    const char* name;
    const char* wanted;
    LinkKind kind;
    // Set in just the rows whose kind is Invalid, as a local session has no line to a caller.
    bool local;
    // True when the door's terminal is the one the caller's link runs over. With nothing asked,
    // stdio then falls to the socket; with "tty" asked outright the result is Refused, not a quiet
    // switch to another console.
    bool terminal_carries_link;
    ConsoleKind chosen;
};

// Two tables are needed because a host's session changes the default: tcp with nothing asked gives
// Tty without a host but Both with one. A named socket or "none" gives the same result in either
// table.
TEST(ConsoleChoice, NeverTheCallersOwnTerminal) {
    const ChoiceCase cases[] = {
        {"a serial line: the terminal", "", LinkKind::Serial, false, false, ConsoleKind::Tty},
        {"tcp: the terminal", "", LinkKind::Tcp, false, false, ConsoleKind::Tty},
        {"a local session: the terminal", "", LinkKind::Invalid, true, false, ConsoleKind::Tty},
        {"stdio: the socket", "", LinkKind::Stdio, false, false, ConsoleKind::Socket},
        {"stdio, auto: the socket", "auto", LinkKind::Stdio, false, false, ConsoleKind::Socket},
        {"tcp, auto: the terminal", "auto", LinkKind::Tcp, false, false, ConsoleKind::Tty},
        {"stdio with tty asked, another terminal: the terminal", "tty", LinkKind::Stdio, false, false, ConsoleKind::Tty},
        {"stdio on the terminal itself: the socket", "", LinkKind::Stdio, false, true, ConsoleKind::Socket},
        {"a descriptor on the terminal itself: the socket", "", LinkKind::Descriptor, false, true, ConsoleKind::Socket},
        {"a socket asked: the socket, whatever the line", "unix:/run/n%N.sock", LinkKind::Tcp, false, false, ConsoleKind::Socket},
        {"a socket asked in a local session", "unix:/run/n%N.sock", LinkKind::Invalid, true, false, ConsoleKind::Socket},
        {"a word the door does not know: as auto", "screen", LinkKind::Stdio, false, false, ConsoleKind::Socket},
        {"tty asked on the caller's terminal: refused", "tty", LinkKind::Stdio, false, true, ConsoleKind::Refused},
        {"a serial device that is the terminal: refused", "tty", LinkKind::Serial, false, true, ConsoleKind::Refused},
        {"none asked", "none", LinkKind::Tcp, false, false, ConsoleKind::None},
        {"none asked in a local session", "none", LinkKind::Invalid, true, false, ConsoleKind::None},
    };
    // A host's session (a DOOR32.SYS or DOOR.SYS was read).
    const ChoiceCase hosts[] = {
        {"a socket hand-off with a pty nobody sees: both", "", LinkKind::Tcp, false, false, ConsoleKind::Both},
        {"a descriptor, the terminal another one: both", "auto", LinkKind::Descriptor, false, false, ConsoleKind::Both},
        {"stdio on the terminal itself: the socket alone", "", LinkKind::Stdio, false, true, ConsoleKind::Socket},
        {"stdio elsewhere: both", "", LinkKind::Stdio, false, false, ConsoleKind::Both},
        {"a true local session: the terminal", "", LinkKind::Invalid, true, false, ConsoleKind::Tty},
        {"tty asked: the terminal alone", "tty", LinkKind::Tcp, false, false, ConsoleKind::Tty},
        {"a socket named: that socket alone", "unix:/run/n%N.sock", LinkKind::Tcp, false, false, ConsoleKind::Socket},
        {"none asked", "none", LinkKind::Tcp, false, false, ConsoleKind::None},
    };
    for (const ChoiceCase& c : hosts) {
        // The expectation below is one line for all rows, so the row's name is what tells a
        // failure apart.
        SCOPED_TRACE(c.name);
        // Built anew for each row, so no kind or local flag carries over from the row before.
        LinkSetting link;
        link.kind = c.kind;
        link.local = c.local;
        // The last argument marks the host's session.
        EXPECT_EQ(choose_console(c.wanted, link, c.terminal_carries_link, true), c.chosen);
    }
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        LinkSetting link;
        link.kind = c.kind;
        link.local = c.local;
        // The host argument is left out on purpose, which pins its default too: if it counted as a
        // host's session, plain tcp would give Both here instead of Tty.
        EXPECT_EQ(choose_console(c.wanted, link, c.terminal_carries_link), c.chosen);
    }
}

}  // namespace
