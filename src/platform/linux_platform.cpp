// The Linux pieces put together: signals, the link opener, the clock, the
// process end, and the choice of the sysop's console.
#include "platform/linux_platform.h"

#include <fcntl.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/cp437.h"
#include "platform/directory_watch.h"
#include "platform/dos_files.h"
#include "platform/link_kinds.h"
#include "platform/linux_clock.h"
#include "platform/linux_link.h"
#include "platform/linux_process.h"
#include "platform/null_console.h"
#include "platform/program_run.h"
#include "platform/page_command.h"
#include "platform/signals.h"
#include "platform/socket_console.h"
#include "platform/tee_console.h"
#include "platform/tty_console.h"
#include "platform/user_dirs.h"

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

// A descriptor that is the controlling terminal of the door's session: the
// terminal /dev/tty opens.
bool is_controlling_terminal(int fd) { return fd >= 0 && isatty(fd) && tcgetsid(fd) >= 0; }

// Whether the terminal the door was started on carries the link itself.
bool terminal_is_link(const LinkSetting& link) {
    switch (link.kind) {
        case LinkKind::Stdio: return is_controlling_terminal(STDIN_FILENO) || is_controlling_terminal(STDOUT_FILENO);
        case LinkKind::Descriptor: return is_controlling_terminal(link.fd);
        case LinkKind::Serial: {
            int fd = ::open(link.path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            bool is = is_controlling_terminal(fd);
            if (fd >= 0) ::close(fd);
            return is;
        }
        default: return false;
    }
}

void system_log(std::string_view line) {
    std::string text;
    for (unsigned char c : line) {
        if (c >= 32 && c < 127) text += static_cast<char>(c);
        else if (c >= 128) append_utf8(text, cp437_glyph(c));
    }
    openlog("vexochat", LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", text.c_str());
}

}  // namespace

ConsoleKind choose_console(std::string_view wanted, const LinkSetting& link, bool terminal_carries_link,
                           bool host_started) {
    if (wanted == "none") return ConsoleKind::None;
    if (wanted.substr(0, 5) == "unix:") return ConsoleKind::Socket;
    // A word the door does not know counts as auto.
    bool automatic = wanted != "tty";
    // The sysop's screen drawn into the caller's terminal would be a mess
    // for the caller and no screen for the sysop.
    if (terminal_carries_link) return automatic ? ConsoleKind::Socket : ConsoleKind::Refused;
    if (wanted == "tty" || link.local) return ConsoleKind::Tty;
    // A host's door: its terminal may be one nobody sees (a host that hands
    // over a socket still gives the door a pty), so the socket is offered
    // and the terminal drawn on as well.
    if (host_started) return ConsoleKind::Both;
    // On standard input and output the door's terminal is usually the
    // caller's, even where it is not the terminal the door was started on.
    return link.kind == LinkKind::Stdio ? ConsoleKind::Socket : ConsoleKind::Tty;
}

namespace {

NullConsole no_console;

// The terminal console, or nullptr; where the system lacks what it needs,
// the sysop is told why the terminal stays dark.
TtyConsole* open_terminal_console() {
    TtyConsole* tty = open_tty_console("/dev/tty");
    if (tty == nullptr && !tty_console_unavailable().empty())
        sysop_notice("no local console on the terminal: " + tty_console_unavailable());
    return tty;
}

void install_console() {
    LinkSetting link = chosen_link_setting(-1);
    std::string wanted = env_value("VEXOCHAT_CONSOLE");
    ConsoleKind kind =
        choose_console(wanted, link, !link.local && terminal_is_link(link), current_host_line().known);
    if (kind == ConsoleKind::Refused) {
        sysop_notice("VEXOCHAT_CONSOLE=tty refused: the terminal is the caller's line; the door runs without a local console");
    }
    if (kind == ConsoleKind::Both) {
        auto* socket = new SocketConsole(default_console_socket_pattern(), true);
        if (TtyConsole* tty = open_terminal_console()) {
            auto* both = new TeeConsole(tty, socket);
            Plat.screen = both;
            Plat.keyboard = both;
        } else {
            Plat.screen = socket;
            Plat.keyboard = socket;
        }
        return;
    }
    if (kind == ConsoleKind::Tty) {
        if (TtyConsole* c = open_terminal_console()) {
            Plat.screen = c;
            Plat.keyboard = c;
            return;
        }
        // A door with no terminal at all: its screen goes on a socket.
        if (wanted != "tty") kind = ConsoleKind::Socket;
    }
    if (kind == ConsoleKind::Socket) {
        // The socket itself is made once the node is known.
        bool named = wanted.substr(0, 5) == "unix:";
        auto* c = new SocketConsole(named ? wanted.substr(5) : default_console_socket_pattern(), !named);
        Plat.screen = c;
        Plat.keyboard = c;
        return;
    }
    Plat.screen = &no_console;
    Plat.keyboard = &no_console;
}

// Stands in for the console until the line is known: the first use before
// then chooses from the environment alone.
class PendingConsole : public ScreenOutput, public LocalKeyboard {
public:
    void present(const std::uint8_t* cells, int col, int row) override { screen()->present(cells, col, row); }
    void beep() override { screen()->beep(); }
    void tone_on(int hz) override { screen()->tone_on(hz); }
    void tone_off() override { screen()->tone_off(); }
    void close(const std::uint8_t* cells) override { screen()->close(cells); }
    bool shown() override { return screen()->shown(); }
    int hand_over() override { return screen()->hand_over(); }
    void take_back() override { screen()->take_back(); }
    void node_known(int node) override { screen()->node_known(node); }
    void page(int node, std::string_view name, std::string_view reason) override { screen()->page(node, name, reason); }
    bool key_ready() override { return keyboard()->key_ready(); }
    std::uint8_t read_key() override { return keyboard()->read_key(); }
    void flush() override { keyboard()->flush(); }
    void stuff_key(std::uint8_t ch, std::uint8_t scan) override { keyboard()->stuff_key(ch, scan); }
    bool scroll_lock() override { return keyboard()->scroll_lock(); }
    int wait_fd() const override { return chosen_keyboard_ != nullptr ? chosen_keyboard_->wait_fd() : -1; }

    // Chooses once; a screen or keyboard that a tool put in meanwhile is kept.
    void choose() {
        if (chosen_screen_ != nullptr) return;
        ScreenOutput* screen_now = Plat.screen;
        LocalKeyboard* keyboard_now = Plat.keyboard;
        install_console();
        chosen_screen_ = Plat.screen;
        chosen_keyboard_ = Plat.keyboard;
        if (screen_now != this) Plat.screen = screen_now;
        if (keyboard_now != this) Plat.keyboard = keyboard_now;
    }

private:
    ScreenOutput* screen() {
        choose();
        return chosen_screen_;
    }
    LocalKeyboard* keyboard() {
        choose();
        return chosen_keyboard_;
    }
    ScreenOutput* chosen_screen_ = nullptr;
    LocalKeyboard* chosen_keyboard_ = nullptr;
};

PendingConsole pending_console;

void on_host_line(const HostLine& line) {
    set_host_line(line);
    pending_console.choose();
}

}  // namespace

namespace {

void notice_on_stderr(std::string_view line) {
    if (stderr_is_callers_line()) return;
    std::string text = "vexochat: ";
    for (unsigned char c : line) {
        if (c >= 128) append_utf8(text, cp437_glyph(c));
        else text += static_cast<char>(c);
    }
    text += '\n';
    ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}

}  // namespace

void sysop_notice(std::string_view line) {
    // The kit puts it into the event log, once it knows it, and on
    // standard error.
    if (Plat.notice != nullptr) {
        Plat.notice(line);
        return;
    }
    system_log(line);
    notice_on_stderr(line);
}

void platform_install_linux() {
    // First of all: which descriptors the host passed, before the door
    // opens its own.
    note_inherited_descriptors();
    // A host that scrubs the environment passes no PATH: the shell, the
    // transfer programs and the page command are still found.
    ensure_standard_path();
    // Before the console opens: curses leaves signals alone that already
    // have handlers.
    install_signal_handlers();
    install_crash_handlers();
    Plat.open_link = open_linux_link;
    Plat.host_line_known = on_host_line;
    Plat.system_log = system_log;
    Plat.stderr_notice = notice_on_stderr;
    Plat.clock = linux_clock();
    Plat.screen = &pending_console;
    Plat.keyboard = &pending_console;
    Plat.process = linux_process_end();
    Plat.run_program = linux_run_program;
    Plat.page_command = run_page_command;
    Plat.watch_directory = linux_watch_directory;
}
