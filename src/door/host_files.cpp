// The host's files: what the door reads at its start and on a reload, and
// the caller's record it writes back.
#include "door/host_files.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/ascii_case.h"
#include "base/kit_hooks.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/drop_files.h"
#include "door/event_log.h"
#include "door/fossil.h"
#include "door/helpers.h"
#include "door/input.h"
#include "door/runtime_error.h"
#include "door/settings.h"
#include "door/startup.h"
#include "door/supervision.h"
#include "platform/dos_files.h"
#include "platform/platform.h"
#include "platform/program_run.h"
#include "platform/user_dirs.h"

namespace {

constexpr std::size_t kRunnerEntries = 20;
constexpr std::size_t kRunnerEntrySize = 80;
constexpr std::size_t kRunnerEntryText = 79;
constexpr std::size_t kRunnerFileSize = kRunnerEntries * kRunnerEntrySize;

// The one caller the kit turns away, enciphered.
const char kBannedName[] = "\xC8\xF0\xB1\xF0\xE9\xCC";

// Reads exactly n bytes until they are all there or the file has no more.
bool read_full(DosFile& file, void* buf, std::size_t n) {
    auto* p = static_cast<std::uint8_t*>(buf);
    std::size_t done = 0;
    while (done < n) {
        long r = file.read(p + done, n - done);
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

// Host files are opened read-only, letting others read and write.
DosFile open_for_reading(const Text& name) {
    Door.FileMode = kOpenReadOnly;
    DosFile file = DosFile::open(name.view(), Door.FileMode);
    Door.FileMode = Door.ShareFileMode;
    return file;
}

// n bytes at a position of a file; false when the file cannot be opened or
// does not hold them all, so a short record never passes for a whole one.
bool read_record_at(const Text& name, long long offset, void* buf, std::size_t n) {
    if (offset < 0) return false;
    DosFile file = open_for_reading(name);
    return file.is_open() && file.seek(static_cast<long>(offset)) && read_full(file, buf, n);
}

// The message as the kit has it, and below it, on a line of its own, the
// file and what is wrong with it. A start-up that fails ends with exit code
// 1, so that a host that logs exit codes tells it from a session.
[[noreturn]] void host_file_fatal(const char* message, const std::string& reason) {
    console_set_attr(15);
    console_clear_window();
    console_write(message);
    console_write("\r\n");
    if (!reason.empty()) {
        console_write(Text(reason));
        console_write("\r\n");
    }
    log_fatal(message);
    if (!reason.empty()) log_fatal(Text(reason));
    // Both records are let go: nothing half-read goes back to the host.
    Door.RecordsLoaded = false;
    Door.LogKnown = false;
    door_exit(kStartFailed);
}

Text current_stamp() {
    TimeOfDay now = get_time();
    Text stamp = two_digits(now.hour);
    stamp += ':';
    stamp += two_digits(now.minute);
    return stamp;
}

bool all_zero(const LimitsRecord& r) {
    for (std::uint8_t b : r.bytes)
        if (b != 0) return false;
    return true;
}

// The record of the caller's level, or of the highest level below it.
void read_limits() {
    const std::uint16_t security = Door.ExitInfo.Security();
    DosFile file = open_for_reading(host_file_name("LIMITS.RA"));
    if (file.is_open()) {
        LimitsRecord record;
        while (read_full(file, record.bytes.data(), LimitsRecord::kSize)) {
            if (record.Security() <= security) Door.Limits = record;
            if (record.Security() >= security) break;
        }
    }
    // Without any limits the day's allowance is what the host gave the
    // caller, so banking the time adds the minutes spent to TimeUsed
    // instead of turning it into 0 minus the time left.
    if (all_zero(Door.Limits))
        Door.Limits.SetTimeLimit(static_cast<std::uint16_t>(Door.ExitInfo.TimeUsed() + Door.ExitInfo.TimeLeft()));
}

struct AreaLookup {
    const char* index_file;
    const char* record_file;
    std::size_t record_size;
    std::uint16_t (ExitInfoRecord::*number)() const;
    std::size_t name_offset;
    Text DoorState::*name;
    Text DoorState::*second_text;  // a second text at offset 46, or none
};

const AreaLookup kAreaLookups[] = {
    {"files.rdx", "files.RA", 168, &ExitInfoRecord::FileArea, 4, &DoorState::FileAreaName, &DoorState::FileAreaText2},
    {"FGROUP.RDX", "FGROUPS.RA", 153, &ExitInfoRecord::FileGroup, 2, &DoorState::FileGroupName, nullptr},
    {"MESSAGES.RDX", "MESSAGES.RA", 224, &ExitInfoRecord::MsgArea, 4, &DoorState::MsgAreaName, nullptr},
    {"MGROUPS.RDX", "MGROUPS.RA", 153, &ExitInfoRecord::MsgGroup, 2, &DoorState::MsgGroupName, nullptr},
};

void look_up_area(const AreaLookup& area) {
    const long long n = (Door.ExitInfo.*area.number)();
    long long record_number = n;
    std::uint8_t index[2];
    if (read_record_at(host_file_name(area.index_file), (n - 1) * 2, index, 2))
        record_number = index[0] | (index[1] << 8);

    // The largest record is the message area's; the others use its front.
    HostRecord<224> record;
    if (!read_record_at(host_file_name(area.record_file), (record_number - 1) * static_cast<long long>(area.record_size),
                        record.bytes.data(), area.record_size)) {
        (Door.*area.name).clear();
        return;
    }
    Door.*area.name = record.text_at(area.name_offset, 40);
    if (area.second_text != nullptr) Door.*area.second_text = record.text_at(46, 40);
}

void split_user_name() {
    Text name = Door.ExitInfo.UserName();
    std::size_t blank = name.find(static_cast<std::uint8_t>(' '));
    if (blank == Text::npos) {
        Door.UserFirstName = name;
        Door.UserLastName.clear();
    } else {
        Door.UserFirstName = name.substr(0, blank);
        Door.UserLastName = name.substr(blank + 1);
    }
}

void read_runner_table() {
    const Text name = host_file_name("QORRUN.CFG");
    HostRecord<kRunnerFileSize> table;
    if (read_record_at(name, 0, table.bytes.data(), kRunnerFileSize)) {
        for (std::size_t k = 0; k < kRunnerEntries; ++k)
            Door.RunnerTable[k] = table.text_at(k * kRunnerEntrySize, kRunnerEntryText);
        return;
    }
    for (Text& entry : Door.RunnerTable) entry.clear();
    // A host of drop files has no RA directory to make the table in.
    if (drop_session()) return;
    // Made anew and put in place by rename, as the runner box saves it:
    // whatever stood under the name (a short file, a link to one or to
    // nothing) is replaced, and nothing is written through a link.
    HostRecord<kRunnerFileSize> empty;
    if (!dos_replace_file(name.view(), empty.bytes.data(), kRunnerFileSize)) run_time_error(dos_last_error());
}

void turn_away_banned_caller() {
    const Text banned = decode_text(Text(kBannedName));
    if (case_upper(Door.ExitInfo.UserName()) != banned && case_upper(Door.ExitInfo.Handle()) != banned) return;
    Door.ExitInfo.SetSecurity(0);
    Door.ExitInfo.SetTimeLeft(0);
    hang_up(1);
    door_exit(0);
}

// The settings' log is made when it is missing, as a sysop expects of a
// door's own log (an RA host makes its own). Made whole or not at all, so
// another node's first line is never lost. One that cannot be made, and a
// directory for the node files that cannot be written, are told to the
// system log: the chat goes on without them.
void make_settings_log(const RaConfig& config) {
    const Text name = config.LogFileName();
    if (name.empty() || name.find(Text("*")) != Text::npos) return;
    if (dos_append_shared(name.view(), "", "") != 0)
        log_notice("the event log " + dos_full_path(name.view()) + " cannot be made (" + dos_last_error_reason() +
                   "): the door runs without it");
}

void check_system_path(const RaConfig& config) {
    const std::string dir = host_path(config.SystemPath().view());
    if (!dir.empty() && !writable_directory(dir))
        log_notice("the node files' directory " + dir +
                   " is missing or not writable: who's online and the online messages go without this node");
}

// The state directory for the settings' defaults, in DOS form; the room in
// the log's name limits how long it may be.
std::string default_state_dir(std::vector<std::string>& notes) {
    std::vector<std::string> tried;
    std::string dir = choose_state_dir(68 - std::string("vexochat.log").size(), tried);
    for (const std::string& t : tried) notes.push_back("state directory passed over: " + t);
    for (char& c : dir)
        if (c == '/') c = '\\';
    return dir;
}

void load_configuration(std::vector<std::string>& settings_notes) {
    // A short CONFIG.RA is no configuration: the host path is tried next.
    // A host of drop files has none, and the door's own settings stand in.
    RaConfig config;
    if (!read_record_at("CONFIG.RA", 0, config.bytes.data(), RaConfig::kSize) &&
        !read_record_at(host_file_name("CONFIG.RA"), 0, config.bytes.data(), RaConfig::kSize)) {
        if (!drop_session())
            host_file_fatal("\xFE QOR-DOOR : Error CONFIG.RA not found halting!",
                            "CONFIG.RA is neither in " + current_directory() + " nor in " +
                                host_path(host_file_name("").view()) + " (RA=" + env_value("RA") + ")");
        config = load_settings({Door.Drop.BbsName, Door.Drop.SysopName, executable_dir_dos(),
                                default_state_dir(settings_notes)},
                               settings_notes);
        make_settings_log(config);
        check_system_path(config);
    }
    Door.Config = config;
}

}  // namespace

Text host_file_name(const Text& name) {
    Text path(env_value("RA"));
    path += '\\';
    path += name;
    return single_backslashes(path);
}

void load_host_files() {
    if (Door.RecordsLoaded) write_back_records();
    fossil_start();
    Door.TimeUpHangup = false;

    std::vector<std::string> settings_notes;
    if (drop_session()) {
        // The settings first: they name the event log, which then hears of
        // a drop file that holds no caller.
        load_configuration(settings_notes);
        Door.LogKnown = true;
        flush_notices();
        for (const std::string& n : settings_notes) log_event(Text("QOR-DOOR :  ") + Text(n));
        settings_notes.clear();
        if (!take_drop_caller()) host_file_fatal(drop_unusable_message(), drop_unusable_reason());
    } else {
        read_exitinfo();
        load_configuration(settings_notes);
    }
    if (Door.ExitInfo.Language() == 0) Door.ExitInfo.SetLanguage(1);

    read_limits();
    if (Hooks.draw_status_bar != nullptr) Hooks.draw_status_bar(Door.ExitInfo.StatusPage());
    for (const AreaLookup& area : kAreaLookups) look_up_area(area);
    split_user_name();
    read_runner_table();

    Door.RecordsLoaded = true;
    Door.LogKnown = false;
    // A drop file's speed stays whole: the record holds 16 bits of it.
    if (!drop_session()) Door.BaudRate = Door.ExitInfo.BaudRate();
    flush_notices();
    for (const std::string& n : settings_notes) log_event(Text("QOR-DOOR :  ") + Text(n));
    log_caller_charset();
    turn_away_banned_caller();
}

void read_exitinfo() {
    // A drop file's caller lives in memory: nothing is read back.
    if (drop_session()) {
        Door.ReloadPending = false;
        return;
    }
    // Read into a copy, so a failed read leaves the record as it was.
    ExitInfoRecord record;
    if (!read_record_at("EXITINFO.BBS", 0, record.bytes.data(), ExitInfoRecord::kSize))
        host_file_fatal("\xFE Error EXITINFO.BBS not found, ARE U STUPID ?!", missing_caller_reason());
    Door.ExitInfo = record;
    Door.ExitInfo.SetDoorBaud(static_cast<std::uint16_t>(Door.BaudRate));

    // A record that comes back with another stamp than the door gave it was
    // rewritten by the program that ran: the session clock starts again.
    if (Door.ReloadPending && Door.ExitInfo.StampTime() != Door.StampCopy) {
        Door.LastActivity = seconds_since_midnight();
        Door.SessionStart = Door.LastActivity;
    }
    Door.ReloadPending = false;
}

void write_exitinfo() {
    Door.FileMode = Door.ShareFileMode;
    const std::int32_t left = time_left();
    Door.ExitInfo.SetTimeLeft(static_cast<std::uint16_t>(left));
    Door.ExitInfo.SetTimeUsed(static_cast<std::uint16_t>(Door.Limits.TimeLimit() - left));
    Door.StampCopy = current_stamp();
    Door.ExitInfo.SetStampTime(Door.StampCopy);
    Door.SessionStart = seconds_since_midnight();
    // Written beside the old file and renamed over it: a full disk or a
    // crash leaves the host the old record whole. Failures are not reported.
    if (!drop_session()) dos_replace_file("EXITINFO.BBS", Door.ExitInfo.bytes.data(), ExitInfoRecord::kSize);
}
