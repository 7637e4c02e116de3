// The local screen and keyboard on a Unix socket, for a door whose machine
// has no terminal for the sysop: any number of consoles (vexochat-console)
// attach to it, each sees the same screen and types as the sysop, and with
// none attached the door runs as it would with no local screen.
//
// The socket is made only for its owner (mode 0600). A console first gets
// the whole screen, after that only the cells that change; one that falls
// more than a screen behind, sends what the door does not understand or
// hangs up is let go, and the door goes on. Keys are taken only while the
// type-ahead buffer has room, so a console typing faster than the door
// reads waits in its own socket.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console_protocol.h"
#include "platform/key_buffer.h"
#include "platform/platform.h"

class SocketConsole : public ScreenOutput, public TypeAheadKeyboard {
public:
    // A console that will listen at the path the pattern gives for the
    // node ("%N"), once the node is known; `announce` prints the path to
    // standard error then, unless standard error is the caller's line.
    SocketConsole(std::string pattern, bool announce);
    ~SocketConsole() override;

    // Listens at the path (a stale socket of a door that died there is
    // replaced). False and the reason in `error` when it cannot: the
    // directory is writable by others and not sticky, something else is at
    // the path, another door listens there, the path is too long.
    bool listen_at(const std::string& path, std::string& error);
    // Listens for the node. A socket that cannot be made leaves the door
    // without a local screen, the reason told to the sysop (the event log,
    // else the system log): the sysop's console never stops the chat.
    void node_known(int node) override;
    // The socket could not be made: nobody can attach.
    bool given_up() const { return given_up_; }

    void present(const std::uint8_t* cells, int cursor_col, int cursor_row) override;
    void beep() override;
    void tone_on(int hz) override;
    void tone_off() override;
    void page(int node, std::string_view name, std::string_view reason) override;
    // Somebody sees the screen while a console is attached.
    bool shown() override { return !clients_.empty(); }
    // Tells the consoles the door has ended, lets them go and removes the
    // socket; the final screen goes to standard error as the screenless
    // console leaves it.
    void close(const std::uint8_t* cells) override;

    bool key_ready() override;
    void flush() override;
    // The socket and the consoles in one descriptor; -1 while the
    // type-ahead buffer is full and nobody's output waits.
    int wait_fd() const override;

    const std::string& path() const { return path_; }
    // Whether close() writes the final screen to standard error: not when a
    // terminal beside the socket shows it already.
    void set_final_screen_to_stderr(bool on) { final_to_stderr_ = on; }
    int attached() const { return static_cast<int>(clients_.size()); }

    // The most consoles attached at once; more are let go at once.
    static constexpr int kMaxConsoles = 16;

private:
    struct Client {
        int fd = -1;
        ConsoleInputReader reader;
        std::string out;  // not yet taken by the socket
        bool want_write = false;
        bool dead = false;  // to be let go
    };

    void service();
    void accept_consoles();
    void read_console(Client& c);
    void send_to(Client& c, const std::string& bytes);
    void flush_output(Client& c);
    void watch(Client& c);
    void drop(std::size_t i);
    void drop_marked();
    void broadcast(const std::string& bytes);

    std::string pattern_;
    bool announce_ = false;
    std::string path_;
    unsigned long bound_dev_ = 0, bound_ino_ = 0;  // the socket file made
    int listen_fd_ = -1;
    int epoll_fd_ = -1;
    std::vector<Client> clients_;
    bool closed_ = false;
    bool given_up_ = false;
    bool final_to_stderr_ = true;

    std::array<std::uint8_t, kConsoleScreenBytes> shown_{};  // what the consoles have been sent
    int shown_col_ = 1, shown_row_ = 1;
    bool have_screen_ = false;

    std::vector<PcKey> decoded_;
    // The page going on, for consoles that attach while it runs, until a
    // console's key answers it.
    std::string page_news_;
    long long page_at_ns_ = 0;
    long long last_look_ns_ = 0;
    bool look_again_ = true;  // input was left unread at the last look
};

// The console socket's path from a VEXOCHAT_CONSOLE=unix: path: every "%N"
// becomes the node number.
std::string console_socket_path(const std::string& pattern, int node);

// Where a door puts its console socket when nothing says where: in
// $XDG_RUNTIME_DIR when it is set, else in the user's own directory under
// /tmp (console_socket_dir); "%N" stands for the node.
std::string default_console_socket_pattern();
