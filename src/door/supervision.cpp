// Supervision of the session. There is no timer: every output and every
// wait for input calls door_poll, and every output ends with check_carrier.
#include "door/supervision.h"

#include "console/local_console.h"
#include "door/door_state.h"
#include "door/fossil.h"
#include "door/startup.h"
#include "platform/platform.h"

namespace {
constexpr std::int32_t kPollDivider = 50;

void line_out(const Text& t) {
    console_write(t);
    console_write("\r\n");
}
}  // namespace

void door_poll() {
    if (termination_requested() && !Door.TerminationHandled) {
        Door.TerminationHandled = true;
        door_exit(0);
    }
    Door.PollCount += 1;
    if (Door.PollCount < kPollDivider) return;
    Door.PollCount = 0;
    // A caller who hangs up while nobody types is noticed here, not at the
    // next output, which in an idle chat may be minutes away.
    if (fossil_open()) check_carrier();
    if (!Door.SupervisionOn) return;
    // The checks of every 50th call (the time limit, the status bar, online
    // messages, the inactivity watchdog) work on the host records and run
    // here once those are loaded.
}

bool check_carrier() {
    bool carrier = fossil_carrier();
    if (Door.LocalMode || carrier) return carrier;
    if (Door.InCarrierLoss) return false;
    struct Handling {
        Handling() { Door.InCarrierLoss = true; }
        ~Handling() { Door.InCarrierLoss = false; }
    } handling;
    // With the records loaded the node's activity file tells the other nodes
    // of the loss here.
    if (Door.CarrierLostHook != nullptr) Door.CarrierLostHook();
    Door.CarrierLost = true;
    if (!Door.HaltOnCarrierLoss) {
        Door.LocalMode = true;
        return false;
    }
    console_set_attr(15);
    console_clear_window();
    line_out("\xFE Error Carrier Lost");
    line_out(Text("\xFE Port ") + number_text(Door.ComPort));
    line_out(Text("\xFE Speed ") + number_text(Door.BaudRate));
    line_out(Text("\xFE Node ") + number_text(Door.NodeNumber));
    door_exit(0);
}
