// The signal handlers and the flags they leave for the session.
#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/platform.h"

namespace {

// The handlers only store to these, since little else is allowed inside a signal handler; nothing
// here sets them back to 0, so a request stays visible until somebody polls for it.
volatile std::sig_atomic_t termination_flag = 0;
volatile std::sig_atomic_t hangup_flag = 0;

// A signal that lands between a wait's look at the flags and its poll
// would leave the door asleep until the wait's end (half a minute in a quiet
// chat): the handler also writes a byte to this pipe, which every wait
// watches.
int wake_pipe[2] = {-1, -1};
constexpr int kWakePipeFloor = 200;

void wake_waits() {
    if (wake_pipe[1] < 0) return;
    int saved = errno;
    char b = 1;
    ssize_t r = write(wake_pipe[1], &b, 1);  // a full pipe already wakes
    (void)r;
    errno = saved;
}

void on_termination(int) {
    termination_flag = 1;
    wake_waits();
}
void on_hangup(int) {
    hangup_flag = 1;
    wake_waits();
}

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
    if (wake_pipe[0] < 0) {
        if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
            wake_pipe[0] = wake_pipe[1] = -1;
        } else {
            // Out of the way of the low numbers: a drop file names the
            // caller's socket by its descriptor, and the door's own
            // descriptors keep the numbers they had.
            for (int& fd : wake_pipe) {
                int high = fcntl(fd, F_DUPFD_CLOEXEC, kWakePipeFloor);
                if (high >= 0) {
                    close(fd);
                    fd = high;
                }
            }
        }
    }
    handle(SIGTERM, on_termination);
    handle(SIGINT, on_termination);
    handle(SIGHUP, on_hangup);
    handle(SIGPIPE, SIG_IGN);
}

bool termination_requested() { return termination_flag != 0; }

bool hangup_signalled() { return hangup_flag != 0; }

int signal_wake_fd() { return wake_pipe[0]; }

void take_signal_wake() {
    if (wake_pipe[0] < 0) return;
    char buf[64];
    while (read(wake_pipe[0], buf, sizeof buf) > 0) {
    }
}
