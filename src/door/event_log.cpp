// The host's event log. Several nodes append to the same file, so each line
// goes out as one write on a descriptor opened for appending: lines of
// different nodes never interleave, and none overwrites another.
#include "door/event_log.h"

#include <string>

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
}  // namespace

void log_fatal(const Text& text) {
    // A failing log write ends in the run-time error, which comes back here.
    static bool logging = false;
    if (logging || Plat.screen == nullptr || Plat.screen->shown()) return;
    logging = true;
    Text line = text;
    while (!line.empty() && (line[line.size() - 1] == '\r' || line[line.size() - 1] == '\n')) line.erase(line.size() - 1);
    if (Door.RecordsLoaded && !Door.Config.LogFileName().empty())
        log_event(line);
    else if (Plat.system_log != nullptr)
        Plat.system_log(line.view());
    logging = false;
}

void log_event(const Text& text) {
    if (!Door.RecordsLoaded || Door.Config.LogFileName().empty()) return;
    Door.FileMode = kOpenWriteOnly;
    Text name = expand_star_codes_for_file_name(Door.Config.LogFileName());
    // A log that is missing is not created: the line is lost, silently.
    DosFile log = DosFile::open_append(name.view());
    if (log.is_open()) {
        std::string line = log_line(text);
        if (log.write(line.data(), line.size()) != static_cast<long>(line.size())) run_time_error(kDiskWriteError);
        log.close();
    }
    Door.FileMode = Door.ShareFileMode;
}
