// The run wrapper around another program, the routing of a command line to
// the program it runs, and the runner table's file.
#include "sysop/run_programs.h"

#include <array>

#include "base/ascii_case.h"
#include "base/kit_hooks.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/helpers.h"
#include "door/host_files.h"
#include "door/input.h"
#include "door/output.h"
#include "door/runtime_error.h"
#include "door/startup.h"
#include "platform/dos_files.h"
#include "platform/platform.h"
#include "platform/program_run.h"

namespace {

constexpr std::size_t kDosCommandTail = 127;
constexpr std::size_t kRunnerEntries = 20;
constexpr std::size_t kRunnerEntrySize = 80;
constexpr std::size_t kRunnerEntryText = 79;
constexpr int kDosPathNotFound = 3;

// A run of bytes of the line, with where each came from.
struct Piece {
    std::string bytes, from_caller;
    Piece substr(std::size_t pos, std::size_t n = std::string::npos) const {
        if (pos > bytes.size()) pos = bytes.size();
        return Piece{bytes.substr(pos, n), from_caller.substr(pos, n)};
    }
    bool any_from_caller() const { return from_caller.find('\1') != std::string::npos; }
};

// One argument for the program: NUL cannot travel in one and is dropped.
std::string argument(const std::string& bytes) {
    std::string out;
    for (char c : bytes)
        if (c != '\0') out.push_back(c);
    return out;
}

std::string shell_quoted(const std::string& bytes) {
    std::string out = "'";
    for (char c : bytes) {
        if (c == '\'') out += "'\\''";
        else if (c != '\0') out.push_back(c);
    }
    return out + "'";
}

// The sysop's text passes as shell syntax, but a backslash is DOS's path
// separator there, never an escape; the caller's bytes pass as data.
std::string for_shell(const Piece& p) {
    std::string out;
    std::size_t i = 0;
    while (i < p.bytes.size()) {
        std::size_t j = i;
        const char kind = p.from_caller[i];
        while (j < p.bytes.size() && p.from_caller[j] == kind) ++j;
        std::string run = p.bytes.substr(i, j - i);
        if (kind != 0) {
            out += shell_quoted(run);
        } else {
            for (char c : run) {
                if (c == '\\') out += "\\\\";
                else if (c != '\0') out.push_back(c);
            }
        }
        i = j;
    }
    return out;
}

// A program word written as a DOS path (a backslash or a drive letter) is
// found through the drive mapping; a bare name is looked up in PATH.
bool names_dos_path(const std::string& word) {
    return word.find('\\') != std::string::npos || (word.size() >= 2 && word[1] == ':');
}

std::string program_path(const Piece& word) {
    if (!word.any_from_caller() && names_dos_path(word.bytes)) return host_path(word.bytes);
    return argument(word.bytes);
}

}  // namespace

std::string command_interpreter() {
    std::string comspec = env_value("COMSPEC");
    if (!comspec.empty()) return comspec;
    std::string shell = env_value("SHELL");
    if (!shell.empty()) return shell;
    return "/bin/sh";
}

std::vector<std::string> command_argv(const StarExpansion& line, const std::string& interpreter) {
    if (line.bytes.empty()) return {interpreter};
    Piece whole{line.bytes, line.from_caller};
    std::size_t start = whole.bytes.find_first_not_of(' ');
    if (start == std::string::npos) start = whole.bytes.size();
    std::size_t end = whole.bytes.find(' ', start);
    if (end == std::string::npos) end = whole.bytes.size();
    Piece word = whole.substr(start, end - start);
    Piece args = whole.substr(end + 1);

    Text upper_word = case_upper(Text(word.bytes));
    if (upper_word.find(Text(".EXE")) != Text::npos || upper_word.find(Text(".COM")) != Text::npos) {
        args = args.substr(0, kDosCommandTail);
        std::vector<std::string> argv{program_path(word)};
        std::size_t i = 0;
        while (i < args.bytes.size()) {
            if (args.bytes[i] == ' ') {
                ++i;
                continue;
            }
            std::size_t j = args.bytes.find(' ', i);
            if (j == std::string::npos) j = args.bytes.size();
            argv.push_back(argument(args.bytes.substr(i, j - i)));
            i = j;
        }
        return argv;
    }

    // DOS gave the interpreter "/C ", the program word, a blank and the
    // arguments, cut to the command tail; the shell's -c gets the same
    // line without the "/C ".
    Piece tail{word.bytes + " " + args.bytes, word.from_caller + std::string(1, '\0') + args.from_caller};
    tail = tail.substr(0, kDosCommandTail - 3);
    Piece cut_word = tail.substr(0, word.bytes.size());
    std::string shell_line;
    if (cut_word.bytes.size() == word.bytes.size() && !word.any_from_caller() && names_dos_path(word.bytes))
        shell_line = shell_quoted(host_path(word.bytes));
    else
        shell_line = for_shell(cut_word);
    shell_line += for_shell(tail.substr(word.bytes.size()));
    return {interpreter, "-c", shell_line};
}

void run_external(const Text& command_line) {
    door_set_color(0, 7, 0);
    if (Door.BeforeRunHook != nullptr) Door.BeforeRunHook();
    write_exitinfo();
    const std::string directory = current_directory();
    console_set_window(1, 1, 80, 25);
    console_clear_window();
    console_present();
    Door.ReloadPending = true;

    // Whatever the door has gathered for the line goes out first.
    platform_before_wait();
    if (Plat.run_program != nullptr) Plat.run_program(command_argv(expand_star_codes_marked(command_line), command_interpreter()));

    if (Hooks.set_node_doing != nullptr) Hooks.set_node_doing(Door.ActivityText);
    Door.LastActivity = seconds_since_midnight();
    if (!directory.empty() && current_directory() != directory && !change_directory(directory))
        run_time_error(kDosPathNotFound);
    read_exitinfo();
    Door.LastActivity = seconds_since_midnight();
    fossil_start();
    door_clear();
    Door.LastActivity = seconds_since_midnight();
    console_set_window(1, 1, 80, 24);
    Door.LastActivity = seconds_since_midnight();
}

void write_runner_table() {
    std::array<std::uint8_t, kRunnerEntries * kRunnerEntrySize> bytes{};
    for (std::size_t k = 0; k < kRunnerEntries; ++k) {
        const Text& line = Door.RunnerTable[k];
        std::size_t n = line.size() < kRunnerEntryText ? line.size() : kRunnerEntryText;
        bytes[k * kRunnerEntrySize] = static_cast<std::uint8_t>(n);
        for (std::size_t i = 0; i < n; ++i) bytes[k * kRunnerEntrySize + 1 + i] = line[i];
    }
    Door.FileMode = Door.ShareFileMode;
    // Written beside the old file and renamed over it: a failure leaves
    // the old table whole, and the one in memory serves the session.
    dos_replace_file(host_file_name("QORRUN.CFG").view(), bytes.data(), bytes.size());
}

