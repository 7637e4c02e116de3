// The kit's life cycle: its defaults, the command line, the driver's start
// and the one way out of the program.
#include "door/startup.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/ascii_case.h"
#include "base/kit_hooks.h"
#include "console/direct_video.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/drop_files.h"
#include "door/event_log.h"
#include "door/fossil.h"
#include "door/helpers.h"
#include "door/host_files.h"
#include "door/input.h"
#include "door/multitasker.h"
#include "door/settings.h"
#include "door/supervision.h"
#include "platform/platform.h"

namespace {

void no_hook() {}

void call_hook(Hook hook) {
    if (hook != nullptr) hook();
}

// The usage screen's ten lines, enciphered; an empty entry is an empty line.
const char* const kUsageLines[] = {
    "\xC4\xCD\x98\xC9\xE0\xEF\x99\x96\xC9\xA6\x80\xBD\xAB\x8F\x85\xE8\xBF\xF8\xF9\x81\xB8\x98\xD0\x9D\x97\xA7\x9B\xD5\xA8\xF0\xBC\x92\xCD\xF5\xB0\x81\xB4\x98\x8C\xCB\xB4\xD6\xFF\xA2\xBE\xB2\xC2\x85\x9F\x87\xFC\xD9\x8B\xC9\xE3\xAF\xAF\xA1\x96\xE4\xDD",
    "\xC7\xDB\x81\xC1\xC6\xBD\xD8\x94\x8C\xF3\xCF\xAA\xAB\x8B\xD1\xBB\xE0\xD6\xAC\x86\xE5\x8E\xD6\x8B\xCC\xE2\xDA\xA5\xF7\xE8\xB2\x94\x99\xAF\xFF\xB5\xE9\xF6\xD6\xCA\xA9\x92\xC8\xDD\xCE\xF1\xF6\xC7\xA3\xBB\xA8\xEB\xC6\xF2\xD5\xC3\x8E\x8D\xA0\xCD\x8E\xF4\xCE\xC2\xCA",
    "\xC1\xDF\x89\xD2\xC0\xEF\x9D\x91\xC9\xE9\xC5\xAE\xAA\x84\x85\xEC\xA6\xE0\xF8\xD5\xBA\xCB\xDC\x9D\xD2\xEF\xD9\xD5\xA2\xF6\xFD\x83\x84\xE5\xB7\x8B\xB4\x98\x89\xC5\xB5\x93\x96\xC3\xBC\x99\x8D\x87\x9D\xC6\xA7\x8F\xC9\xD6\xEE\xE0\xB0\xBD\xC5\xE4\xC6\xC6\x92\xB0\xE4\xF9\xF7\xFC\x97\xC6\x9A",
    "\xDD\xDA\xDA\x86\x83\xA7\xD8\x94\x8C\xF3\xCF\xAA\xAB\x8B\xD1\xBB\xE0\xD0\xAC\xB1\xDA\xA4\xE1\xDC\xC0\xEC\xA6\xAC\x98\xB4\xFD\xA2\xA2\xDE\x8D\xC0\x95\xE1\xB9\x84\xA9\x84\x8D\x97\xFB\xB4\xC4\x9A\xCF\x82\xE1\xC2\x8C\xC6\xF2\xE0\xB5\xB7\xDB\xB0\xF5\x80\xAF\xAC\xF9\xF5\xE1\xFC\xCC\xF5\x94\xA4\xB8\xE3\xAB",
    "",
    "\xB2\x88\xCF\xE4\x9F\xF4\x88\x87\x8C\xEF\x9E\xE9\xE3\x9E\xCD\xFE\xEF\xF7\xF1\x99\xF9\x8E\xC1\xC8\x81\xE2\x99\x9C\xA5\xFD\xFD\x95\x9D\xF4\xBA\x8A\xFD\x98\xDA\x84\xB5\x82\xCC\x91\xE7\xA2\x8D\x89\xCF\x8A\xE7\xD3\x88\xC9\xA6\xFC\xA2\xBD\x96\xF9\xC1\xC1",
    "\xB2\x88\xCF\xF6\x9F\xF7\x97\x90\x9D\xB5\x80\xE9\xE3\x9E\xCD\xFE\xEF\xE7\xF5\x87\xFC\x8A\xDF\xCF\x82\xAD\x87\x81\xE7\xB8\xBE\x89\x98\xFF\xAB\x8B\xA2\x98\x8C\xD6\xA9\x9B\x8D\xD2\xA8\xF1\x9D\xC8\x9C\x92\xE9\xC2\x9D\xD6\xA6\xEE\xE7\xA2\x8A\xF3\xCF\xC3\xC1\xE3\xF2\xE9\xF6\xF0\x9D\xC6",
    "",
    "",
    "\xB2\x88\xCF\xE8\x9F\xE9\x97\x86\x8C\xB5\x80\xE9\xE3\x9E\xCD\xFE\xEF\xFA\xFF\x91\xF0\xCB\xC7\x87\x9B\xB1\xD5\x91\xA4\xF7\xAF\xC6\x9F\xE4\xB1\x9D\xE6\xD7\x84",
    "\xB2\x88\xCF\xEA\x83\xA7\xD8\xC2\xC9\xAB\x80\xE9\xE3\x8B\x85\xF7\xA0\xF7\xF1\x99\xB5\x98\xD6\x9C\x81\xAB\x9A\x9B\xF1\xB8\xB3\x89\xCD\xFD\xB6\x80\xA3\x98\x9E\xCB\xE6\x97\x8D\x80\xF2\xBD\xC1\x8D\x9D\xC6\xE1\xC3\xC9\xCA\xF6\xEA\xA9\xAB\x81",
    "",
    "\xB2\x88\xCF\xF1\xF0\xCB\xB1\xA1\xAC\xAB\x80\xE9\xE3\x8D\xCC\xED\xAA\xB4\xE4\x9C\xF8\x8E\x93\x9C\x9E\xAB\x96\x90\xB8\xB8\xBC\x91\x8C\xE8\xFF\x9B\xA8\xDC\x8F\xD6\xE6\xA1\xC4\x8D\xF7\xBE\xDA\x9B\xCF\xDF\xBD\x90\x88\xCB\xE2\xAF\xAB\xAF\x91\xF5\xDC",
    "\xB2\x88\xCF\xF4\x83\xA7\xD8\xC2\xC9\xAB\x80\xE9\xE3\x9A\xC4\xFC\xAA\xB4\xFD\x9A\xF1\x8E\x93\xC7\x94\xAD\x80\x87\xBF\xF0\xFD\x96\x8C\xE3\xBE\x83\xA3\xCC\x8F\xD6\xEF\xCC\x8D\x97\xFB\xB4\x8D\x8B\x8E\x8A\xE4\xD5\x9B\x85\xF6\xEE\xA0\xAB\x96\xB0\xDA\xC7\x84\xB0\xE4\xE3\xF6\xF6\x82",
    "",
};

// Why the usage screen is shown, on a line below it; empty when help was
// asked for.
std::string usage_reason;

// What the command line and the drop file left out, in a sysop's words.
std::string missing_switch_reason() {
    const DropInfo& d = Door.Drop;
    if (!d.NamedFailure.empty()) return "/D names no drop file the door can read: " + d.NamedFailure;
    if (Door.BaudRate == -1)
        return "No /B<speed> given, and no drop file: " + missing_caller_reason();
    return "No /P<port> given (the serial port, counted from 1; /P0 for a local session)";
}

bool starts_with(const Text& t, const char* prefix) { return t.find(Text(prefix)) == 0; }

// The number of /B, /P or /N: the parameter with every occurrence of the
// switch removed, read as a decimal number. What is not a number reads as 0.
std::int32_t switch_number(const Text& param, const char* sw) {
    Text rest = param;
    Text pattern = sw;
    for (std::size_t at = rest.find(pattern); at != Text::npos; at = rest.find(pattern)) rest.erase(at, pattern.size());
    return parse_number(rest);
}

std::int16_t switch_number16(const Text& param, const char* sw) {
    std::int32_t n = switch_number(param, sw);
    return n < -32768 || n > 32767 ? 0 : static_cast<std::int16_t>(n);
}

// Tested in this order; a later parameter overrides an earlier one.
void read_switch(const Text& p) {
    for (const char* sw : {"/B", "-B"})
        if (starts_with(p, sw)) Door.BaudRate = switch_number(p, sw);
    for (const char* sw : {"/P", "-P"})
        if (starts_with(p, sw)) Door.ComPort = switch_number16(p, sw);
    for (const char* sw : {"/N", "-N"})
        if (starts_with(p, sw)) Door.NodeNumber = switch_number16(p, sw);
    for (const char* sw : {"/WSLICE", "-WSLICE"})
        if (starts_with(p, sw)) Door.WinSlice = true;
    // --help too, as Linux programs take it.
    for (const char* sw : {"/H", "-H", "/?", "-?", "--HELP"}) {
        if (starts_with(p, sw)) {
            call_hook(Door.UsageHook);
            return;
        }
    }
    for (const char* sw : {"-L", "/L"}) {
        if (starts_with(p, sw)) {
            Door.BaudRate = 0;
            Door.ComPort = 0;
        }
    }
}

}  // namespace

void kit_init() {
    // The record's own defaults are the kit's; only the hooks, which name
    // the kit's procedures, are filled here. It is made again where it
    // lives: a temporary of it would take 21 kB of fresh stack at start.
    std::destroy_at(&Door);
    std::construct_at(&Door);
    Door.ExitHook = no_hook;
    Door.UsageHook = usage_screen;
    Door.CarrierLostHook = no_hook;
    Door.BeforeRunHook = no_hook;
    // The saved-screen stack starts empty; the status bar's, the online
    // messages' and the node chat's own state start clear with DoorState.
    Console.stack_depth = 0;
    detect_multitasker();
    // What the platform must tell the sysop goes into the event log.
    Plat.notice = log_notice;
}

void door_start(int argc, const char* const* argv) {
    // The settings file may name the console, the line, the character set
    // and the page command for hosts whose entries cannot set variables.
    apply_settings_environment();
    Door.BaudRate = -1;
    Door.FossilPort = -1;
    Door.NodeNumber = 0;
    Door.ComPort = -1;
    Door.LocalMode = false;

    // /D names the drop file or its directory, as given: a Linux path keeps
    // its case.
    std::string drop_where;
    bool drop_named = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        read_switch(case_upper(Text(argv[i])));
        std::string_view p = argv[i];
        if (p.size() >= 2 && (p[0] == '/' || p[0] == '-') && (p[1] == 'D' || p[1] == 'd')) {
            drop_where = std::string(p.substr(2));
            drop_named = !drop_where.empty();
        }
    }
    probe_drop_file(drop_where, drop_named, Door.Drop);
    apply_drop_switches();
    // The platform chooses the line and the local console from what the
    // host said, where the environment leaves them open.
    if (Plat.host_line_known != nullptr) {
        HostLine line;
        line.known = drop_session();
        // /L, or a speed or port of 0, makes the session local whatever
        // the file says.
        line.comm_type = Door.BaudRate == 0 || Door.ComPort == 0 ? 0 : Door.Drop.CommType;
        line.handle = Door.Drop.Handle;
        Plat.host_line_known(line);
    }

    if (Door.BaudRate == -1 || Door.ComPort == -1) usage_reason = missing_switch_reason();
    if (Door.BaudRate == -1) call_hook(Door.UsageHook);
    if (Door.ComPort == -1) call_hook(Door.UsageHook);
    usage_reason.clear();
    if (Door.BaudRate == 0) Door.LocalMode = true;
    if (Door.ComPort == 0) Door.LocalMode = true;

    Door.IdleSeconds = 0;
    Door.LastActivity = seconds_since_midnight();
    Door.SessionStart = Door.LastActivity;

    // A local screen named for the node opens before the line does, so the
    // sysop can watch a door that waits for its caller.
    if (Plat.screen != nullptr) Plat.screen->node_known(Door.NodeNumber);

    Door.FossilPort = Door.ComPort;
    fossil_start();
    check_carrier();
    fossil_settle_charset();

    // Row 25 is the status bar's.
    console_set_window(1, 1, kScreenCols, kScreenRows - 1);
}

void fossil_start() {
    if (Door.LocalMode) {
        fossil_init(0);
        return;
    }
    if (fossil_init(static_cast<std::uint8_t>(Door.FossilPort))) return;
    console_write("\xFE Error initing fossil\r\n");
    const Text reason = Text("The line to the caller (port ") + number_text(Door.FossilPort) +
                        Text(") cannot be opened: see VEXOCHAT_LINK");
    console_write(reason + Text("\r\n"));
    log_fatal("\xFE Error initing fossil");
    log_fatal(reason);
    door_wait(150);
    write_back_records();
    door_exit(kStartFailed);
}

[[noreturn]] void door_exit(std::uint8_t code) {
    if (Door.Exiting) {
        // An end from inside the ending: the status bar still goes, so that
        // the last report stays on the screen the sysop is left with.
        write_at(1, kScreenRows, 7, 0, Text(kScreenCols, ' '));
        Plat.process->end(code);
    }
    Door.Exiting = true;
    call_hook(Door.ExitHook);
    // What the platform told before the log was known goes somewhere now.
    flush_notices();
    if (Door.RecordsLoaded) {
        Text activity = add_backslash(Door.Config.SystemPath());
        activity += "USERDOES.";
        activity += number_text(Door.NodeNumber);
        erase_file(activity);
    }
    if (Hooks.sign_off_node != nullptr) Hooks.sign_off_node();
    // DOOR32.SYS and DOOR.SYS go nowhere back: the time used is logged.
    if (Door.RecordsLoaded && drop_session())
        log_event(Text("QOR-DOOR :  Time used ") + number_text(drop_minutes_used()) + Text(" min, ") +
                  number_text(time_left()) + Text(" min left"));
    write_back_records();
    write_at(1, kScreenRows, 7, 0, Text(kScreenCols, ' '));
    // The last texts still reach the caller, unless the line has stalled.
    fossil_finish_output();
    Plat.process->end(code);
    std::abort();  // the process end does not come back
}

void write_back_records() {
    if (!Door.RecordsLoaded) return;
    write_exitinfo();
    // Both records are let go; they stay in the door's record as bytes, but
    // nothing reads them until the next load.
    Door.RecordsLoaded = false;
}

[[noreturn]] void usage_screen() {
    console_set_attr(15);
    console_clear_window();
    for (const char* line : kUsageLines) {
        console_write(decode_text(Text(line)));
        console_write("\r\n");
    }
    // Asked for, the screen is an answer; otherwise the start has failed,
    // and the sysop learns why there and in the log.
    // Taken, not copied: a session started again in the same process (the
    // tests do) begins with no reason left over.
    std::string reason;
    reason.swap(usage_reason);
    if (!reason.empty()) {
        console_write(Text(reason));
        console_write("\r\n");
        log_fatal(Text(reason));
    }
    write_back_records();
    door_exit(reason.empty() ? 0 : kUsageExit);
}
