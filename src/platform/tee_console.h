// The sysop's console on the door's own terminal and on a console socket at
// once, for a session a host started while the door's terminal is not the
// caller's line: the sysop may sit at that terminal or attach from
// anywhere else, and both see the same screen and type as the sysop.
#pragma once

#include "platform/platform.h"
#include "platform/socket_console.h"
#include "platform/tty_console.h"

class TeeConsole : public ScreenOutput, public LocalKeyboard {
public:
    TeeConsole(TtyConsole* tty, SocketConsole* socket);
    ~TeeConsole() override;

    void present(const std::uint8_t* cells, int cursor_col, int cursor_row) override;
    void beep() override;
    void tone_on(int hz) override;
    void tone_off() override;
    // The terminal keeps the final screen; the socket's consoles are let go.
    void close(const std::uint8_t* cells) override;
    void node_known(int node) override;
    void page(int node, std::string_view name, std::string_view reason) override;
    bool shown() override;
    int hand_over() override;
    void take_back() override;

    bool key_ready() override;
    // A key's two bytes (0 and the scan code) come from the same side.
    std::uint8_t read_key() override;
    void flush() override;
    void stuff_key(std::uint8_t ch, std::uint8_t scan) override;
    bool scroll_lock() override;
    // One descriptor for both sides: a set of their own descriptors.
    int wait_fd() const override;

private:
    TtyConsole* tty_;
    SocketConsole* socket_;
    LocalKeyboard* reading_ = nullptr;  // the side whose scan code is still to come
    int epoll_fd_ = -1;
    mutable int watched_[2] = {-1, -1};
};
