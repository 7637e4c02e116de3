// The door's own settings file, vexochat.ini: what the door needs of an RA
// host's CONFIG.RA, for hosts that have none.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/host_records.h"

// At most this much of the settings file is read.
constexpr std::size_t kSettingsReadLimit = 64 * 1024;

// The values a key left out takes.
struct SettingsDefaults {
    std::string SystemName;  // the drop file's BBS name
    std::string SysopName;   // DOOR.SYS's sysop, else "Sysop"
    std::string ProgramDir;  // DOS form, with its trailing backslash
    // Where the event log and the node files go: a directory every node of
    // the host can write (DOS form, trailing backslash); the program's
    // directory when empty.
    std::string StateDir;
};

// One key of the file and the field of the configuration it sets.
struct SettingsKey {
    const char* name;
    enum class Kind { Text, Number, YesNo, Environment } kind;
    std::size_t offset;  // in RaConfig
    std::size_t cap;     // most characters of a text; the largest number
    // Environment: the variable the key stands for when the environment
    // does not set it (the console, the link, the character set, the page
    // command, for hosts whose entries cannot set variables).
    const char* variable = nullptr;
};

const std::vector<SettingsKey>& settings_keys();

// The configuration for defaults alone.
RaConfig settings_default_config(const SettingsDefaults& defaults);
// Applies the "key = value" lines of a file to a configuration. A line that
// is blank or begins with # or ; is a comment; [sections] are ignored.
// Unknown keys, values that are not numbers where one belongs and texts
// cut to their field each leave a note naming the line; the rest of the
// file still applies.
void settings_apply(std::string_view text, RaConfig& config, std::vector<std::string>& notes);

// The system's settings file, which the package installs.
extern const char* const kSystemSettingsFile;
// The settings file: the one VEXOCHAT_CONFIG names; else vexochat.ini beside
// the program when it is there; else /etc/vexochat/vexochat.ini. One file is
// read, never several.
std::string settings_file_name();
// The variables the file's environment keys give, as (name, value), in the
// file's order; lines of other keys and bad lines are passed over.
std::vector<std::pair<std::string, std::string>> settings_environment(std::string_view text);
// Sets, from the settings file, every variable of its environment keys that
// the environment leaves unset. Called before anything reads them.
void apply_settings_environment();
// The configuration from the settings file over the defaults; a missing
// file gives the defaults. `notes` gets what the file got wrong, and a file
// VEXOCHAT_CONFIG names that cannot be read.
RaConfig load_settings(const SettingsDefaults& defaults, std::vector<std::string>& notes);
