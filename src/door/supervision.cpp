// Supervision of the session. There is no timer: every output and every
// wait for input calls door_poll, and every output ends with check_carrier.
#include "door/supervision.h"

#include <algorithm>

#include "base/kit_hooks.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/event_log.h"
#include "door/fossil.h"
#include "door/helpers.h"
#include "door/input.h"
#include "door/output.h"
#include "door/startup.h"
#include "platform/platform.h"

namespace {
constexpr std::int32_t kPollDivider = 50;
constexpr std::int32_t kBackspace = 8;
constexpr std::int32_t kGrantedMinutes = 30;
constexpr std::int32_t kLightRed = 12, kBlack = 0;
constexpr int kTimeUpPauseMs = 500;
constexpr int kStuffedNoticePauseMs = 30;
constexpr int kModemAttempts = 7;
constexpr std::uint8_t kAltHScan = 35;  // the host's hang-up key

// The time-up log line, the time-up screen line and the hang-up log line,
// enciphered.
const char kTimeUpLog[] = "\xC3\xE7\xB2\x8B\xE7\xC8\xB7\xB0\xC9\xB1\x80\xE9\xB7\x83\xC8\xFE\xEF\xE1\xE0\xD4";
const char kTimeUpScreen[] =
    "\xCB\xE7\xB5\xF4\x83\xD3\xB1\xAF\xAC\xAB\xE9\x9A\xE3\xBF\xF5\xBA\xEF\xD3\xDF\xBA\xD1\xA9\xEA\xAA\xD3\xE3";
const char kHangUpLog[] =
    "\xC3\xE7\xB2\x8B\xE7\xC8\xB7\xB0\xC9\xB1\x80\xE9\xAB\x8B\xCB\xFC\xA6\xFA\xF7\xD5\xE0\x9B\x93\x81\x9D\xB5";

std::int32_t read_sysop_key() { return Hooks.sysop_read_key != nullptr ? Hooks.sysop_read_key() : local_read_key(); }

void line_out(const Text& t) {
    console_write(t);
    console_write("\r\n");
}

// A pause that watches nothing; the screen is brought up to date first so
// the sysop sees what was just written.
void fixed_pause(int ms) {
    begin_wait_pass();
    console_present();
    Plat.clock->pause_ms(ms);
}

// Time is up: the sysop may still grant half an hour with Backspace, typed
// during the pause or before it; otherwise the caller is hung up.
void time_up() {
    log_event(decode_text(kTimeUpLog));
    Door.SupervisionOn = false;
    fossil_purge_input();
    fossil_purge_output();
    door_clear();
    door_writeln_color(kBlack, kLightRed, 0, decode_text(kTimeUpScreen));
    fixed_pause(kTimeUpPauseMs);
    while (local_key_pressed()) {
        if (read_sysop_key() != kBackspace) continue;
        give_time(kGrantedMinutes);
        while (local_key_pressed()) read_sysop_key();
        Door.SupervisionOn = true;
        return;
    }
    Door.TimeUpHangup = true;
    hang_up(0);
    door_exit(0);
}

void inactivity() {
    log_event("QOR-DOOR :  user inactivety whatchdoc");
    Door.SupervisionOn = false;
    fossil_purge_output();
    fossil_purge_input();
    hang_up(0);
    door_clear();
    door_writeln_color(kBlack, kLightRed, 0, "WAKE UP!");
    Door.SupervisionOn = true;
    door_exit(0);
}
}  // namespace

namespace {
// The checks of every 50th poll: the carrier, then (with the records) the
// time limit, the status bar, online messages and the idle count.
// Just past the next whole second, so that a wake then finds it begun.
constexpr std::int64_t kPastTheSecondMs = 2;

void note_next_second() {
    ClockReading r = Plat.clock->now();
    Door.NextSupervisionMs = Plat.clock->monotonic_ms() + (100 - r.hundredths) * 10 + kPastTheSecondMs;
}

void supervise() {
    Door.SupervisedAt = seconds_since_midnight();
    note_next_second();
    // A caller who hangs up while nothing is written is noticed here, not at
    // the next output, which in an idle chat may be minutes away.
    if (fossil_open()) check_carrier();
    if (!Door.SupervisionOn) return;
    // The time limit, the bar and the idle count live in the host records;
    // until those are loaded there is no limit to watch.
    if (!Door.RecordsLoaded) return;
    if (time_left() <= 0) {
        time_up();
        return;
    }
    if (Hooks.draw_status_bar != nullptr) Hooks.draw_status_bar(Door.ExitInfo.StatusPage());
    if (Hooks.check_node_messages != nullptr) Hooks.check_node_messages();
    Door.IdleSeconds = seconds_since_midnight() - Door.LastActivity;
    if (Door.IdleSeconds >= static_cast<std::int32_t>(Door.Config.InactivityTimeout())) inactivity();
}

}  // namespace

void door_end_if_asked() {
    if (termination_requested() && !Door.TerminationHandled) {
        Door.TerminationHandled = true;
        log_event("QOR-DOOR :  ended by the host");
        door_exit(0);
    }
    // A line already known to be gone ends the door at once, not at the
    // next counted check: hosts expect a door to go within a second.
    if (fossil_line_lost()) check_carrier();
}

PassCount Passes;

void door_poll_checks() {
    // supervise_when_due asks for the end itself.
    if (Door.SuperviseByClock) {
        if (Passes.polled == Passes.pass) return;
        Passes.polled = Passes.pass;
        supervise_when_due();
        return;
    }
    door_end_if_asked();
    Door.PollCount += 1;
    if (Door.PollCount < kPollDivider) return;
    Door.PollCount = 0;
    supervise();
}

// Everything the checks look at moves in whole seconds of the clock (the
// minutes left, the idle count, the bar's count and clock), so a door that
// sleeps has them checked once in each second it wakes in.
void supervise_when_due() {
    door_end_if_asked();
    if (Plat.clock->monotonic_ms() < Door.NextSupervisionMs) return;
    if (seconds_since_midnight() == Door.SupervisedAt) {
        note_next_second();
        return;
    }
    Door.PollCount = 0;
    supervise();
}

std::int32_t supervision_due_in_ms() {
    if (seconds_since_midnight() != Door.SupervisedAt) return 0;
    std::int64_t left = Door.NextSupervisionMs - Plat.clock->monotonic_ms();
    return left < 0 ? 0 : static_cast<std::int32_t>(left);
}

namespace {
// The longest a door with nobody to draw for sleeps between its checks.
constexpr std::int64_t kQuietSeconds = 30;

// Seconds until a check can act when nobody is drawn for: the bar and its
// clock show nowhere, a node message, the line's end and a signal wake the
// door themselves, so only the time limit and the idle limit are left. 1
// when something has to be looked at every second.
std::int64_t quiet_seconds() {
    if (!Door.RecordsLoaded || !Door.SupervisionOn || Door.CarrierLost) return 1;
    if (Plat.screen == nullptr || Plat.screen->shown()) return 1;
    if (!Door.LocalMode && (Plat.link == nullptr || !Plat.link->end_wakes())) return 1;
    bool messages_told = Door.NodeMessagesOff || (Plat.watch != nullptr && Plat.watch->working());
    if (!messages_told) return 1;
    const std::int64_t now = seconds_since_midnight();
    std::int64_t secs = kQuietSeconds;
    const std::int64_t idle_at = static_cast<std::int64_t>(Door.LastActivity) + Door.Config.InactivityTimeout();
    secs = std::min(secs, idle_at - now);
    // time_left() reaches 0 once the minutes since SessionStart reach TimeLeft.
    const std::int64_t left = static_cast<std::int16_t>(Door.ExitInfo.TimeLeft());
    secs = std::min(secs, Door.SessionStart + left * 60 - now);
    return secs < 1 ? 1 : secs;
}
}  // namespace

std::int32_t quiet_supervision_due_in_ms() {
    const std::int32_t due = supervision_due_in_ms();
    if (due == 0) return 0;
    return static_cast<std::int32_t>(due + (quiet_seconds() - 1) * 1000);
}

bool check_carrier() {
    bool carrier = fossil_carrier();
    if (Door.LocalMode || carrier) return carrier;
    if (Door.InCarrierLoss) return false;
    struct Handling {
        Handling() { Door.InCarrierLoss = true; }
        ~Handling() { Door.InCarrierLoss = false; }
    } handling;
    // Written before CarrierLost is set, which stops every further write.
    if (Door.RecordsLoaded && Hooks.set_node_doing != nullptr) Hooks.set_node_doing("QOR-DOOR, USER LOST CARRIER!");
    // The caller hung up, or the host did (end of input, a hang-up signal).
    if (!Door.HungUp) log_event("QOR-DOOR :  user lost carrier");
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

bool hang_up(std::int32_t quiet) {
    if (quiet == 0) log_event(decode_text(kHangUpLog));
    if (Door.LocalMode) {
        if (Door.RecordsLoaded) {
            // The write-back releases the records, after which door_exit
            // would no longer know the node's activity file: it goes now.
            if (Hooks.node_activity_file_name != nullptr) erase_file(Hooks.node_activity_file_name());
            write_back_records();
            flush_local_keys();
            if (quiet == 0) {
                console_clear_window();
                line_out("ALT-H STUFFED IN KEYBOARD BUFFER");
                line_out("THIS MAY NOT WORK ON EVERY PC/RA VERSION");
                fixed_pause(kStuffedNoticePauseMs);
            }
            // Found by the host when it gets control again.
            stuff_key(0, kAltHScan);
        }
        door_exit(0);
    }
    fossil_purge_input();
    fossil_purge_output();
    // A line without a modem (a pty, a socket) ends here: nothing is
    // there to hear the commands below.
    Door.HungUp = true;
    fossil_set_dtr(false);
    wait_plain(30);
    fossil_set_dtr(true);
    if (fossil_carrier()) {
        for (int attempt = 0; attempt < kModemAttempts; ++attempt) {
            fossil_purge_input();
            fossil_purge_output();
            wait_plain(50);
            door_write("+++");
            wait_plain(150);
            door_write("ATH0\r\n");
            wait_plain(150);
            if (!fossil_carrier()) break;
        }
    }
    return !fossil_carrier();
}
