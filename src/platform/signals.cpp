// The signal handlers and the flags they leave for the session.
#include "platform/signals.h"

#include <csignal>

#include "platform/platform.h"

namespace {

// The handlers only store to these, since little else is allowed inside a signal handler; nothing
// here sets them back to 0, so a request stays visible until somebody polls for it.
volatile std::sig_atomic_t termination_flag = 0;
volatile std::sig_atomic_t hangup_flag = 0;

void on_termination(int) { termination_flag = 1; }
void on_hangup(int) { hangup_flag = 1; }

void handle(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // Restarts many interrupted system calls, but poll and epoll_wait still return EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

}  // namespace

void install_signal_handlers() {
    handle(SIGTERM, on_termination);
    handle(SIGINT, on_termination);
    handle(SIGHUP, on_hangup);
    handle(SIGPIPE, SIG_IGN);
}

bool termination_requested() { return termination_flag != 0; }

bool hangup_signalled() { return hangup_flag != 0; }
