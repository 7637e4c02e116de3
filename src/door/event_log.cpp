// The host's event log. Several nodes append to the same file, so each line
// goes out as one write on a descriptor opened for appending: lines of
// different nodes never interleave, and none overwrites another.
#include "door/event_log.h"

#include <string>
#include <string_view>
#include <vector>

#include "door/door_state.h"
#include "door/helpers.h"
#include "door/runtime_error.h"
#include "platform/dos_files.h"
#include "platform/platform.h"
#include "codes/star_codes.h"

namespace {
constexpr int kDiskWriteError = 101;

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void append_view(std::string& out, const Text& t) { out.append(t.view()); }

// "> DD-Mon HH:MM:SS RAnn text" and the line end, from one clock reading.
std::string log_line(const Text& text) {
    ClockReading now = Plat.clock->now();
    int month = now.month >= 1 && now.month <= 12 ? now.month : 1;
    std::string line = "> ";
    append_view(line, two_digits(now.day));
    line += '-';
    line += kMonths[month - 1];
    line += ' ';
    append_view(line, two_digits(now.hour));
    line += ':';
    append_view(line, two_digits(now.minute));
    line += ':';
    append_view(line, two_digits(now.second));
    line += " RA";
    append_view(line, two_digits(Door.NodeNumber));
    line += ' ';
    append_view(line, text);
    line += "\r\n";
    return line;
}

// Notices that came before the event log was known, in their order.
std::vector<std::string>& held_notices() {
    static std::vector<std::string> held;
    return held;
}

bool log_known() { return (Door.RecordsLoaded || Door.LogKnown) && !Door.Config.LogFileName().empty(); }

// One line into the event log; false when there is none to take it.
bool append_to_log(const Text& text) {
    if (!log_known()) return false;
    Door.FileMode = kOpenWriteOnly;
    Text name = expand_star_codes_for_file_name(Door.Config.LogFileName());
    // A log that is missing is not created: the line is lost, silently.
    DosFile log = DosFile::open_append(name.view());
    bool written = false;
    if (log.is_open()) {
        std::string line = log_line(text);
        if (log.write(line.data(), line.size()) != static_cast<long>(line.size())) run_time_error(kDiskWriteError);
        log.close();
        written = true;
    }
    Door.FileMode = Door.ShareFileMode;
    return written;
}

void to_system_log(const Text& text) {
    if (Plat.system_log != nullptr) Plat.system_log(text.view());
}

Text without_line_end(const Text& text) {
    Text line = text;
    while (!line.empty() && (line[line.size() - 1] == '\r' || line[line.size() - 1] == '\n')) line.erase(line.size() - 1);
    return line;
}

}  // namespace

void log_fatal(const Text& text) {
    // A failing log write ends in the run-time error, which comes back here.
    // The flag falls again however this ends, the run-time error's exit
    // included where an exit returns (a session run again in one process).
    static bool logging = false;
    if (logging) return;
    struct Guard {
        ~Guard() { logging = false; }
    } guard;
    logging = true;
    // Notices held back come first: they often say why the door failed.
    flush_notices();
    const Text line = without_line_end(text);
    if (!append_to_log(line)) to_system_log(line);
}

void log_notice(std::string_view text) {
    if (Plat.stderr_notice != nullptr) Plat.stderr_notice(without_line_end(Text(text)).view());
    held_notices().emplace_back(without_line_end(Text(text)).view());
    if (log_known()) flush_notices();
}

void flush_notices() {
    std::vector<std::string> held;
    held.swap(held_notices());
    for (const std::string& n : held)
        if (!append_to_log(Text("QOR-DOOR :  ") + Text(n))) to_system_log(Text(n));
}

void log_event(const Text& text) { append_to_log(text); }
