// The doors' console sockets as their clients find them: the patterns, the
// directory look-up for each node's socket, connecting with the peer's
// user, and the count of consoles a door has accepted.
#include "platform/console_sockets.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/dos_files.h"
#include "platform/socket_console.h"
#include "platform/user_dirs.h"

// A door started by a host with a scrubbed environment has no
// XDG_RUNTIME_DIR and uses the user's directory under /tmp; one started
// from a login has the runtime directory, which a shell of the same user
// may lack: both are looked at, and the program's own directory, where
// doors of older versions put their sockets.
std::vector<std::string> console_socket_patterns() {
    std::vector<std::string> out;
    auto add = [&](const std::string& p) {
        for (const std::string& o : out)
            if (o == p) return;
        out.push_back(p);
    };
    std::string choice = env_value("VEXOCHAT_CONSOLE");
    if (choice.rfind("unix:", 0) == 0) add(choice.substr(5));
    add(default_console_socket_pattern());
    std::string run_user = "/run/user/" + std::to_string(static_cast<unsigned long>(geteuid())) + "/";
    struct stat st{};
    if (stat(run_user.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) add(run_user + "vexochat-node%N.sock");
    add(private_tmp_dir() + "vexochat-node%N.sock");
    add(executable_dir() + "vexochat-node%N.sock");
    return out;
}

bool is_socket_file(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

namespace {

void add_socket(std::vector<ConsoleSocketFile>& out, int node, const std::string& path) {
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return;
    for (const ConsoleSocketFile& s : out)
        if (s.path == path) return;
    out.push_back(ConsoleSocketFile{node, path, static_cast<unsigned>(st.st_uid)});
}

void find_for_pattern(const std::string& pattern, std::vector<ConsoleSocketFile>& out) {
    auto at = pattern.find("%N");
    if (at == std::string::npos) {
        add_socket(out, 0, pattern);
        return;
    }
    auto slash = pattern.rfind('/', at);
    std::string dir = slash == std::string::npos ? "." : pattern.substr(0, slash == 0 ? 1 : slash);
    std::string name_pattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    auto name_at = name_pattern.find("%N");
    if (name_at == std::string::npos) return;  // "%N" names a directory: not looked through
    std::string before = name_pattern.substr(0, name_at), after = name_pattern.substr(name_at + 2);
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() <= before.size() + after.size() || name.compare(0, before.size(), before) != 0 ||
            name.compare(name.size() - after.size(), after.size(), after) != 0)
            continue;
        std::string digits = name.substr(before.size(), name.size() - before.size() - after.size());
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        add_socket(out, std::atoi(digits.c_str()), (dir == "/" ? "" : dir) + "/" + name);
    }
    closedir(d);
}

}  // namespace

std::vector<ConsoleSocketFile> find_console_sockets(const std::vector<std::string>& patterns) {
    std::vector<ConsoleSocketFile> out;
    for (const std::string& p : patterns) find_for_pattern(p, out);
    return out;
}

std::string console_socket_of_node(const std::vector<std::string>& patterns, int node, std::string& tried) {
    std::string first;
    for (const std::string& p : patterns) {
        std::string path = console_socket_path(p, node);
        if (first.empty()) first = path;
        if (!tried.empty()) tried += ", ";
        tried += path;
        if (is_socket_file(path)) return path;
    }
    return first;
}

int connect_console_socket(const std::string& path, int& error) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) {
        error = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(a.sun_path, path.data(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        error = errno;
        close(fd);
        return -1;
    }
    return fd;
}

bool socket_peer_user(int fd, unsigned& uid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    uid = cred.uid;
    return true;
}

unsigned current_user() { return static_cast<unsigned>(geteuid()); }

int count_socket_connections(std::string_view table, const std::string& path) {
    // Each line: Num RefCount Protocol Flags Type St Inode Path. A socket a
    // listener accepted carries the listener's path and the state 03
    // (connected); the listener itself is 01, its clients have no path.
    int count = 0;
    bool header = true;
    while (!table.empty()) {
        std::size_t end = table.find('\n');
        std::string line(table.substr(0, end));
        table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
        if (header) {
            header = false;
            continue;
        }
        char state[8] = {};
        int used = 0;
        if (std::sscanf(line.c_str(), "%*s %*s %*s %*s %*s %7s %*s %n", state, &used) != 1 || used == 0) continue;
        // The path runs to the line's end, spaces and all.
        if (std::strcmp(state, "03") == 0 && line.compare(static_cast<std::size_t>(used), std::string::npos, path) == 0)
            ++count;
    }
    return count;
}

int console_socket_connections(const std::string& path) {
    FILE* f = std::fopen("/proc/net/unix", "re");
    if (f == nullptr) return -1;
    std::string table;
    char buf[16384];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) table.append(buf, n);
    std::fclose(f);
    return count_socket_connections(table, path);
}
