// The directories an installed door writes to and their checks: the private
// runtime directory under /tmp, the state directory chosen from the user's
// environment, and the defaults a scrubbed environment lacks.
#include "platform/user_dirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos_files.h"

const char* const kSharedStateDir = "/var/lib/vexochat/";
const char* const kStandardPath = "/usr/local/bin:/usr/bin:/bin";

namespace {

std::string with_slash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

std::string without_slash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// Makes every missing directory on the way, each for the user alone.
bool make_directories(const std::string& path, std::string& error) {
    dos_forget_lookups();
    std::string dir = without_slash(path);
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/') continue;
        std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

std::string home_directory() {
    std::string home = env_value("HOME");
    if (!home.empty() && home[0] == '/') return home;
    // A daemon's environment may have lost HOME; the password file knows it.
    if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return std::string();
}

}  // namespace

std::string private_tmp_dir() { return "/tmp/vexochat-" + std::to_string(static_cast<unsigned long>(geteuid())) + "/"; }

bool ensure_private_dir(const std::string& path, std::string& error) {
    dos_forget_lookups();
    const std::string dir = without_slash(path);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    struct stat st{};
    if (lstat(dir.c_str(), &st) != 0) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = dir + " is not a directory (a link or a file stands there); the door leaves it alone";
        return false;
    }
    if (st.st_uid != geteuid()) {
        error = dir + " belongs to user " + std::to_string(static_cast<unsigned long>(st.st_uid)) +
                ", not to this one; the door will not use it";
        return false;
    }
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) {
        error = dir + " is open to others and cannot be closed: " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string console_socket_dir() {
    std::string runtime = env_value("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime[0] == '/') return with_slash(runtime);
    return private_tmp_dir();
}

std::vector<std::string> state_dir_candidates(const StateDirSources& s) {
    std::vector<std::string> out;
    if (!s.xdg_state_home.empty() && s.xdg_state_home[0] == '/') out.push_back(with_slash(s.xdg_state_home) + "vexochat/");
    if (s.shared_dir_usable) out.push_back(kSharedStateDir);
    if (!s.home.empty() && s.home[0] == '/') out.push_back(with_slash(s.home) + ".local/state/vexochat/");
    out.push_back(private_tmp_dir());
    return out;
}

bool writable_directory(const std::string& path) {
    struct stat st{};
    const std::string dir = without_slash(path);
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string choose_state_dir(std::size_t longest, std::vector<std::string>& tried) {
    StateDirSources s;
    s.xdg_state_home = env_value("XDG_STATE_HOME");
    s.home = home_directory();
    s.shared_dir_usable = writable_directory(kSharedStateDir);
    for (const std::string& dir : state_dir_candidates(s)) {
        if (dir.size() > longest) {
            tried.push_back(dir + " is longer than the " + std::to_string(longest) + " characters a path may have");
            continue;
        }
        std::string error;
        bool ok = dir == private_tmp_dir() ? ensure_private_dir(dir, error) : make_directories(dir, error);
        if (ok && writable_directory(dir)) return dir;
        tried.push_back(error.empty() ? dir + " is not writable" : error);
    }
    return std::string();
}

void ensure_standard_path() {
    const char* path = std::getenv("PATH");
    if (path == nullptr || *path == '\0') setenv("PATH", kStandardPath, 1);
}

void set_env_default(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 0); }
