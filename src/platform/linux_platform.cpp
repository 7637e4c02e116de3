#include "platform/linux_platform.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/dos_files.h"
#include "platform/link_kinds.h"
#include "platform/linux_clock.h"
#include "platform/linux_link.h"
#include "platform/linux_process.h"
#include "platform/null_console.h"
#include "platform/page_command.h"
#include "platform/signals.h"
#include "platform/socket_console.h"
#include "platform/tty_console.h"

#include <unistd.h>

namespace {

// A process that dies of a fault still gives both terminals back: the
// sysop's leaves the curses screen, the caller's gets its modes, and the
// signal then does what it would have done.
void on_fatal_signal(int sig) {
    tty_console_emergency_restore();
    link_restore_terminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void give_terminals_back() {
    tty_console_emergency_restore();
    link_restore_terminal();
}

void install_crash_handlers() {
    // Its own stack, so that a stack overflow can still be answered.
    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);

    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS}) {
        struct sigaction sa{};
        sa.sa_handler = on_fatal_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
    // An exit that bypasses the process end (a library giving up) too.
    std::atexit(give_terminals_back);
}

// The program's own directory, with its trailing slash.
std::string program_directory() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string path(buf, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

void use_socket_console(const std::string& pattern, bool announce) {
    auto* c = new SocketConsole(pattern, announce);
    Plat.screen = c;
    Plat.keyboard = c;
}

void install_console() {
    std::string choice = env_value("VEXOCHAT_CONSOLE");
    bool stdio_link = parse_link_setting(env_value("VEXOCHAT_LINK"), -1).kind == LinkKind::Stdio;
    if (choice.rfind("unix:", 0) == 0) {
        use_socket_console(choice.substr(5), false);
        return;
    }
    // By default the sysop's terminal is the local screen, unless the caller
    // is on standard input and output, where that terminal is usually the
    // caller's; then, and when the door has no terminal at all, the local
    // screen is a socket that consoles attach to.
    bool automatic = choice.empty() || choice == "auto";
    if (choice == "tty" || (automatic && !stdio_link)) {
        if (TtyConsole* c = open_tty_console("/dev/tty")) {
            Plat.screen = c;
            Plat.keyboard = c;
            return;
        }
    }
    if (automatic) {
        use_socket_console(default_console_socket_pattern(program_directory()), true);
        return;
    }
    static NullConsole none;
    Plat.screen = &none;
    Plat.keyboard = &none;
}

}  // namespace

void platform_install_linux() {
    // Before the console opens: curses leaves signals alone that already
    // have handlers.
    install_signal_handlers();
    install_crash_handlers();
    Plat.open_link = open_linux_link;
    Plat.clock = linux_clock();
    install_console();
    Plat.process = linux_process_end();
    Plat.page_command = run_page_command;
}
