// Both sysop's consoles as one: output to each, keys from either, and one
// descriptor to wait on that wakes for either.
#include "platform/tee_console.h"

#include <sys/epoll.h>
#include <unistd.h>

TeeConsole::TeeConsole(TtyConsole* tty, SocketConsole* socket) : tty_(tty), socket_(socket) {
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    // The terminal shows the final screen itself.
    socket_->set_final_screen_to_stderr(false);
}

TeeConsole::~TeeConsole() {
    if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

void TeeConsole::present(const std::uint8_t* cells, int cursor_col, int cursor_row) {
    tty_->present(cells, cursor_col, cursor_row);
    socket_->present(cells, cursor_col, cursor_row);
}

void TeeConsole::beep() {
    tty_->beep();
    socket_->beep();
}

void TeeConsole::tone_on(int hz) {
    tty_->tone_on(hz);
    socket_->tone_on(hz);
}

void TeeConsole::tone_off() {
    tty_->tone_off();
    socket_->tone_off();
}

void TeeConsole::close(const std::uint8_t* cells) {
    socket_->close(cells);
    tty_->close(cells);
}

void TeeConsole::node_known(int node) { socket_->node_known(node); }

void TeeConsole::page(int node, std::string_view name, std::string_view reason) {
    tty_->page(node, name, reason);
    socket_->page(node, name, reason);
}

bool TeeConsole::shown() { return tty_->shown() || socket_->shown(); }

int TeeConsole::hand_over() { return tty_->hand_over(); }

void TeeConsole::take_back() { tty_->take_back(); }

bool TeeConsole::key_ready() {
    if (reading_ != nullptr) return reading_->key_ready();
    // Both are asked, so that each keeps its own input moving.
    bool tty = tty_->key_ready();
    bool socket = socket_->key_ready();
    return tty || socket;
}

std::uint8_t TeeConsole::read_key() {
    LocalKeyboard* side = reading_;
    if (side == nullptr) side = tty_->key_ready() ? static_cast<LocalKeyboard*>(tty_) : socket_;
    std::uint8_t b = side->read_key();
    // A 0 is followed by its scan code from the same side.
    reading_ = (reading_ == nullptr && b == 0) ? side : nullptr;
    return b;
}

void TeeConsole::flush() {
    reading_ = nullptr;
    tty_->flush();
    socket_->flush();
}

void TeeConsole::stuff_key(std::uint8_t ch, std::uint8_t scan) { tty_->stuff_key(ch, scan); }

bool TeeConsole::scroll_lock() { return tty_->scroll_lock(); }

int TeeConsole::wait_fd() const {
    if (epoll_fd_ < 0) return tty_->wait_fd();
    const int now[2] = {tty_->wait_fd(), socket_->wait_fd()};
    for (int i = 0; i < 2; ++i) {
        if (now[i] == watched_[i]) continue;
        if (watched_[i] >= 0) epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, watched_[i], nullptr);
        watched_[i] = -1;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = now[i];
        if (now[i] >= 0 && epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, now[i], &ev) == 0) watched_[i] = now[i];
    }
    return watched_[0] < 0 && watched_[1] < 0 ? -1 : epoll_fd_;
}
