// vexochat.ini: key = value lines read into the configuration record the
// rest of the door reads, so the door runs the same with or without an RA
// host's CONFIG.RA.
#include "door/settings.h"

#include <algorithm>

#include "platform/dos_files.h"
#include "platform/user_dirs.h"

namespace {

using K = SettingsKey::Kind;

// Offsets of the configuration's fields, as RaConfig names them.
constexpr std::size_t kTextFilePath = 812, kSystemName = 1258, kSysopName = 1374, kLogFileName = 1410;
constexpr std::size_t kInactivityTimeout = 1479, kStatusBarColor = 1524, kStatusBarColor2 = 1525;
constexpr std::size_t kUserOnCodes = 1538, kExternalChatCommand = 2822, kSystemPath = 3027;

constexpr std::uint16_t kDefaultInactivity = 300;
constexpr std::uint8_t kDefaultBarColour = 15, kDefaultBarBackground = 1;

// A carriage return counts as blank because settings_apply splits at '\n' alone; with a CRLF file
// each line still ends in '\r', which trim then takes off.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Gives back a view into the caller's characters and copies nothing, so the result lasts only as
// long as the text it was cut from.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Changes ASCII letters alone ('A', 65, becomes 'a', 97); bytes above 127 stay as they are.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

std::string note(std::size_t line, const std::string& what) {
    return settings_file_name() + " line " + std::to_string(line) + ": " + what;
}

// A whole decimal number, nothing else; false otherwise or above `most`.
bool whole_number(std::string_view v, std::size_t most, long long& out) {
    // Ten digits reach at most 9999999999, so the sum below cannot overflow a long long. Leading
    // zeros count towards the ten.
    if (v.empty() || v.size() > 10) return false;
    long long n = 0;
    for (char c : v) {
        // A sign, a blank or a decimal point fails here too, and `out` keeps its old value on
        // every failure.
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n > static_cast<long long>(most)) return false;
    out = n;
    return true;
}

void set_text(RaConfig& config, std::size_t offset, std::size_t cap, std::string_view v) {
    config.set_text(offset, cap, Text(v.substr(0, cap)));
}

// A directory in DOS form without its trailing backslash, as CONFIG.RA
// holds its paths.
std::string without_backslash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
    // "C:\DOOR\" comes back as "C:\DOOR", while a lone "\" keeps its only character.
    return dir;
}

}  // namespace

const std::vector<SettingsKey>& settings_keys() {
    static const std::vector<SettingsKey> keys = {
        {"system_name", K::Text, kSystemName, 115},
        {"sysop_name", K::Text, kSysopName, 35},
        {"log_file", K::Text, kLogFileName, 68},
        {"inactivity_timeout", K::Number, kInactivityTimeout, 65535},
        {"status_colour", K::Number, kStatusBarColor, 15},
        {"status_background", K::Number, kStatusBarColor2, 15},
        {"text_path", K::Text, kTextFilePath, 80},
        {"system_path", K::Text, kSystemPath, 80},
        {"who_codes", K::YesNo, kUserOnCodes, 1},
        {"chat_command", K::Text, kExternalChatCommand, 204},
        {"console", K::Environment, 0, 0, "VEXOCHAT_CONSOLE"},
        {"link", K::Environment, 0, 0, "VEXOCHAT_LINK"},
        {"charset", K::Environment, 0, 0, "VEXOCHAT_CHARSET"},
        {"page_command", K::Environment, 0, 0, "VEXOCHAT_PAGE_COMMAND"},
    };
    return keys;
}

RaConfig settings_default_config(const SettingsDefaults& d) {
    RaConfig c;
    const std::string dir = without_backslash(d.ProgramDir);
    const std::string state = d.StateDir.empty() ? d.ProgramDir : d.StateDir;
    set_text(c, kSystemName, 115, d.SystemName);
    set_text(c, kSysopName, 35, d.SysopName.empty() ? std::string("Sysop") : d.SysopName);
    set_text(c, kLogFileName, 68, state + "vexochat.log");
    c.SetInactivityTimeout(kDefaultInactivity);
    c.SetStatusBarColor(kDefaultBarColour);
    c.SetStatusBarColor2(kDefaultBarBackground);
    set_text(c, kTextFilePath, 80, dir);
    set_text(c, kSystemPath, 80, without_backslash(state));
    c.SetUserOnCodes(1);
    return c;
}

namespace {

// One "key = value" line of the file, its key lower-cased and its value
// without the quotes around it.
struct SettingsLine {
    std::size_t number = 0;
    std::string key;
    std::string_view value;
    bool has_equals = false;
};

// Calls `each` for every line that is neither blank nor a comment.
template <typename Each>
void for_each_setting(std::string_view text, Each each) {
    std::size_t number = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim(text.substr(at, end - at));
        at = end + 1;
        ++number;
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
        SettingsLine s;
        s.number = number;
        std::size_t eq = line.find('=');
        if (eq != std::string_view::npos) {
            s.has_equals = true;
            s.key = lower(trim(line.substr(0, eq)));
            s.value = trim(line.substr(eq + 1));
            if (s.value.size() >= 2 && s.value.front() == '"' && s.value.back() == '"')
                s.value = s.value.substr(1, s.value.size() - 2);
        }
        each(s);
    }
}

const SettingsKey* find_key(const std::string& key) {
    const auto& keys = settings_keys();
    auto k = std::find_if(keys.begin(), keys.end(), [&](const SettingsKey& s) { return key == s.name; });
    return k == keys.end() ? nullptr : &*k;
}

}  // namespace

void settings_apply(std::string_view text, RaConfig& config, std::vector<std::string>& notes) {
    for_each_setting(text, [&](const SettingsLine& l) {
        if (!l.has_equals) {
            notes.push_back(note(l.number, "no '=' in the line"));
            return;
        }
        const std::string& key = l.key;
        std::string_view value = l.value;
        const SettingsKey* k = find_key(key);
        if (k == nullptr) {
            notes.push_back(note(l.number, "unknown key " + key));
            return;
        }
        switch (k->kind) {
        case K::Text:
            if (value.size() > k->cap) notes.push_back(note(l.number, key + " cut to " + std::to_string(k->cap)));
            set_text(config, k->offset, k->cap, value);
            break;
        case K::Number: {
            long long n = 0;
            if (!whole_number(value, k->cap, n)) {
                notes.push_back(note(l.number, key + " is not a number from 0 to " + std::to_string(k->cap)));
                break;
            }
            if (k->cap <= 255)
                config.set_byte(k->offset, static_cast<std::uint8_t>(n));
            else
                config.set_word(k->offset, static_cast<std::uint16_t>(n));
            break;
        }
        case K::YesNo: {
            const std::string v = lower(value);
            if (v == "yes" || v == "1" || v == "on" || v == "true")
                config.set_byte(k->offset, 1);
            else if (v == "no" || v == "0" || v == "off" || v == "false")
                config.set_byte(k->offset, 0);
            else
                notes.push_back(note(l.number, key + " is not yes or no"));
            break;
        }
        case K::Environment:
            // Taken before the door chose its line and console.
            break;
        }
    });
}

std::vector<std::pair<std::string, std::string>> settings_environment(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    for_each_setting(text, [&](const SettingsLine& l) {
        const SettingsKey* k = l.has_equals ? find_key(l.key) : nullptr;
        // A NUL would end the variable early: such a value is no setting.
        if (k != nullptr && k->kind == K::Environment && l.value.find('\0') == std::string_view::npos)
            out.emplace_back(k->variable, std::string(l.value));
    });
    return out;
}

const char* const kSystemSettingsFile = "/etc/vexochat/vexochat.ini";

std::string settings_file_name() {
    std::string named = env_value("VEXOCHAT_CONFIG");
    if (!named.empty()) return named;
    std::string beside = executable_dir_dos() + "vexochat.ini";
    // The system's file is where the package puts it, spelt so: /etc, a
    // long directory, is not read to match other spellings.
    if (dos_find(beside) || !path_exists_as_spelt(kSystemSettingsFile)) return beside;
    return kSystemSettingsFile;
}

namespace {

// The file's text, at most kSettingsReadLimit of it. False when it cannot
// be opened; `missing` tells whether it is simply not there.
bool read_settings_text(const std::string& name, std::string& text, bool& missing) {
    DosFile file = DosFile::open(name, kOpenReadOnly);
    missing = !file.is_open() && !dos_find(name);
    if (!file.is_open()) return false;
    char buf[4096];
    while (text.size() < kSettingsReadLimit) {
        long r = file.read(buf, std::min(sizeof buf, kSettingsReadLimit - text.size()));
        if (r <= 0) break;
        text.append(buf, static_cast<std::size_t>(r));
    }
    return true;
}

}  // namespace

void apply_settings_environment() {
    std::string text;
    bool missing = false;
    if (!read_settings_text(settings_file_name(), text, missing)) return;
    for (const auto& [name, value] : settings_environment(text)) set_env_default(name, value);
}

RaConfig load_settings(const SettingsDefaults& defaults, std::vector<std::string>& notes) {
    RaConfig config = settings_default_config(defaults);
    const std::string name = settings_file_name();
    std::string text;
    bool missing = false;
    if (!read_settings_text(name, text, missing)) {
        // Beside the program the file is optional; one named on purpose, or
        // one that is there but may not be read, is not.
        if (!missing)
            notes.push_back(name + " cannot be read (" + dos_last_error_reason() + "): the defaults stand");
        else if (!env_value("VEXOCHAT_CONFIG").empty())
            notes.push_back(name + " cannot be read: the defaults stand");
        return config;
    }
    settings_apply(text, config, notes);
    return config;
}
