// Where an installed door keeps what it makes, so that nothing lands beside
// the program: the console sockets in the user's runtime directory, the
// event log and the files the nodes share in a state directory every node
// of the host can write, and a standard PATH for a scrubbed environment.
#pragma once

#include <string>
#include <vector>

// The directory of the user's own under /tmp that stands in for
// $XDG_RUNTIME_DIR when a host gives none: "/tmp/vexochat-<uid>".
std::string private_tmp_dir();

// Makes the directory (mode 0700) when it is missing and checks it: a real
// directory (no symbolic link), owned by the user the door runs as. One the
// user owns with wider permissions is narrowed to 0700. False, with the
// reason in `error`, when it cannot be made or someone else owns it.
bool ensure_private_dir(const std::string& path, std::string& error);

// The directory console sockets go to by default, with its trailing slash:
// $XDG_RUNTIME_DIR when it is an absolute path, else private_tmp_dir().
std::string console_socket_dir();

// What the state directory is chosen from.
struct StateDirSources {
    std::string xdg_state_home;  // $XDG_STATE_HOME
    std::string home;            // $HOME, else the user's home in the password file
    bool shared_dir_usable = false;  // /var/lib/vexochat exists and the user may write it
};
// The system's shared directory, made by the package for a group of BBS users.
extern const char* const kSharedStateDir;
// The candidates in the order they are tried: $XDG_STATE_HOME/vexochat when
// it is set (a sysop's own choice), /var/lib/vexochat when usable,
// $HOME/.local/state/vexochat, and the private directory under /tmp last.
// Relative values are passed over.
std::vector<std::string> state_dir_candidates(const StateDirSources& sources);
// The first candidate for this process of at most `longest` characters that
// is (or is made) a directory the user may write, with its trailing slash;
// empty when none is. `tried` gets a reason for each one passed over.
std::string choose_state_dir(std::size_t longest, std::vector<std::string>& tried);

// The directory exists and this process may write into it.
bool writable_directory(const std::string& path);

// A standard PATH for a process whose host passed none, so that the shell,
// the transfer programs and the page command are found.
extern const char* const kStandardPath;
void ensure_standard_path();

// Sets an environment variable unless it is already set (the environment
// wins over the settings file).
void set_env_default(const std::string& name, const std::string& value);
