// The real clock: local time of day to the hundredth, and the waits, which
// sleep in poll on the line and the keyboard instead of spinning.
#include "platform/linux_clock.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace {

// What a wait wakes for besides its time.
enum Wake : unsigned {
    kWakeOnInput = 1,   // a received byte, or the line's end
    kWakeOnKeys = 2,    // the local keyboard
    kWakeOnOutput = 4,  // room to send, while output waits
};

class LinuxClock : public Clock {
public:
    // The door reads the time of day several times for every key; the
    // local date and time change only with the second, so the broken-down
    // time is worked out once a second and only the hundredths each time.
    ClockReading now() override {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        if (!have_second_ || ts.tv_sec != second_) {
            tm local{};
            localtime_r(&ts.tv_sec, &local);
            reading_.year = local.tm_year + 1900;
            reading_.month = local.tm_mon + 1;
            reading_.day = local.tm_mday;
            reading_.hour = local.tm_hour;
            reading_.minute = local.tm_min;
            reading_.second = local.tm_sec;
            second_ = ts.tv_sec;
            have_second_ = true;
        }
        ClockReading r = reading_;
        r.hundredths = static_cast<int>(ts.tv_nsec / 10000000L);
        return r;
    }

    std::int64_t monotonic_ms() override {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000L;
    }

    // Blocks until the line or the keyboard has something, or a millisecond
    // has passed, so an idle door does not spin; then moves the line's bytes.
    void give_away_slice() override { wait(1, kWakeOnInput | kWakeOnKeys | kWakeOnOutput); }
    void wait_for_input(int ms) override { wait(ms < 1 ? 1 : ms, kWakeOnInput | kWakeOnKeys | kWakeOnOutput); }
    void wait_for_output(int ms) override { wait(ms < 1 ? 1 : ms, kWakeOnOutput); }

    void pause_ms(int ms) override {
        platform_before_wait();
        if (ms <= 0) return;
        timespec left{ms / 1000, (ms % 1000) * 1000000L};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
        // What came meanwhile is looked at, as after any other wait.
        wait(0, kWakeOnInput | kWakeOnOutput, false);
    }

private:
    ClockReading reading_{};
    time_t second_ = 0;
    bool have_second_ = false;

    // A signal (the end of the session, a hang-up) cuts the poll short; the
    // caller of the wait looks at what it means.
    void wait(int ms, unsigned wake, bool before = true) {
        if (before) platform_before_wait();
        pollfd fds[5];
        nfds_t n = 0;
        int in_slot = -1, out_slot = -1;
        Link* link = Plat.link;
        if (link != nullptr) {
            int in = link->wait_fd();
            int out = link->output_pending() ? link->output_wait_fd() : -1;
            if (out < 0 && link->output_pending()) out = in;  // one descriptor both ways
            if (in >= 0) {
                // Without kWakeOnInput the line is still watched for its end:
                // POLLHUP and POLLERR come whatever is asked.
                short events = (wake & kWakeOnInput) ? POLLIN : 0;
                if (out == in && (wake & kWakeOnOutput)) events |= POLLOUT;
                in_slot = static_cast<int>(n);
                fds[n++] = pollfd{in, events, 0};
                if (out == in) out_slot = in_slot;
            }
            if (out >= 0 && out != in && (wake & kWakeOnOutput)) {
                out_slot = static_cast<int>(n);
                fds[n++] = pollfd{out, POLLOUT, 0};
            }
        }
        if (Plat.keyboard != nullptr && (wake & kWakeOnKeys)) {
            int fd = Plat.keyboard->wait_fd();
            if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
        }
        // A watched directory wakes the waits that a key would end.
        int watch_slot = -1;
        if (Plat.watch != nullptr && (wake & kWakeOnKeys)) {
            int fd = Plat.watch->wait_fd();
            if (fd >= 0) {
                watch_slot = static_cast<int>(n);
                fds[n++] = pollfd{fd, POLLIN, 0};
            }
        }
        // A signal ends every wait; its flag is looked at by the caller.
        int signal_slot = -1;
        if (int fd = signal_wake_fd(); fd >= 0) {
            signal_slot = static_cast<int>(n);
            fds[n++] = pollfd{fd, POLLIN, 0};
        }
        int r = poll(fds, n, ms);
        if (r > 0 && watch_slot >= 0 && fds[watch_slot].revents != 0) Plat.watch->take();
        if (r > 0 && signal_slot >= 0 && fds[signal_slot].revents != 0) take_signal_wake();
        if (link == nullptr) return;
        bool readable = false, writable = false;
        if (r > 0) {
            if (in_slot >= 0) readable = (fds[in_slot].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
            if (out_slot >= 0) writable = (fds[out_slot].revents & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)) != 0;
        }
        link->woke(readable, writable);
    }
};

}  // namespace

Clock* linux_clock() {
    static LinuxClock clock;
    return &clock;
}
