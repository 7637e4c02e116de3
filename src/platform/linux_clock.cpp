// The real clock, its time slices and its pauses.
#include "platform/linux_clock.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace {

class LinuxClock : public Clock {
public:
    ClockReading now() override {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        tm local{};
        localtime_r(&ts.tv_sec, &local);
        ClockReading r;
        r.year = local.tm_year + 1900;
        r.month = local.tm_mon + 1;
        r.day = local.tm_mday;
        r.hour = local.tm_hour;
        r.minute = local.tm_min;
        r.second = local.tm_sec;
        r.hundredths = static_cast<int>(ts.tv_nsec / 10000000L);
        return r;
    }

    // Blocks until the line or the keyboard has something, or a millisecond
    // has passed, so an idle door does not spin; then moves the line's bytes.
    void give_away_slice() override { wait(1); }
    void wait_for_input(int ms) override { wait(ms < 1 ? 1 : ms); }

    void pause_ms(int ms) override {
        if (ms <= 0) return;
        timespec left{ms / 1000, (ms % 1000) * 1000000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }

private:
    void wait(int ms) {
        pollfd fds[2];
        nfds_t n = 0;
        if (Plat.link != nullptr) {
            int fd = Plat.link->wait_fd();
            if (fd >= 0) {
                short events = POLLIN;
                if (Plat.link->output_pending()) events |= POLLOUT;
                fds[n++] = pollfd{fd, events, 0};
            }
        }
        if (Plat.keyboard != nullptr) {
            int fd = Plat.keyboard->wait_fd();
            if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
        }
        poll(fds, n, ms);
        if (Plat.link != nullptr) Plat.link->pump();
    }
};

}  // namespace

Clock* linux_clock() {
    static LinuxClock clock;
    return &clock;
}
