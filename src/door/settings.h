// The door's own settings file, vexochat.ini: what the door needs of an RA
// host's CONFIG.RA, for hosts that have none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/host_records.h"

// At most this much of the settings file is read.
constexpr std::size_t kSettingsReadLimit = 64 * 1024;

// The values a key left out takes.
struct SettingsDefaults {
    std::string SystemName;  // the drop file's BBS name
    std::string SysopName;   // DOOR.SYS's sysop, else "Sysop"
    std::string ProgramDir;  // DOS form, with its trailing backslash
};

// One key of the file and the field of the configuration it sets.
struct SettingsKey {
    const char* name;
    enum class Kind { Text, Number, YesNo } kind;
    std::size_t offset;  // in RaConfig
    std::size_t cap;     // most characters of a text; the largest number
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

// The settings file: VEXOCHAT_CONFIG, else vexochat.ini beside the program.
std::string settings_file_name();
// The configuration from the settings file over the defaults; a missing
// file gives the defaults. `notes` gets what the file got wrong, and a file
// VEXOCHAT_CONFIG names that cannot be read.
RaConfig load_settings(const SettingsDefaults& defaults, std::vector<std::string>& notes);
