// Starting the sysop's page command: its words, its environment, and a
// process of its own that the door neither waits for nor leaves as a zombie.
#include "platform/page_command.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/null_console.h"

namespace {

enum class WordState { Between, Plain, Single, Double };

// In the grandchild, after the fork (the door has one thread, so the
// strings may still be built here).
[[noreturn]] void exec_command(const std::vector<std::string>& words, const PageDetails& page, bool quiet_stderr) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) signal(sig, SIG_DFL);
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        if (quiet_stderr) dup2(null_fd, STDERR_FILENO);
    }
    // The caller's line and the console socket stay the door's.
    closefrom(3);
    setenv("VEXOCHAT_PAGE_NAME", utf8_of_cp437(page.name).c_str(), 1);
    setenv("VEXOCHAT_PAGE_NODE", std::to_string(page.node).c_str(), 1);
    setenv("VEXOCHAT_PAGE_REASON", utf8_of_cp437(page.reason).c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

}  // namespace

std::vector<std::string> split_command_words(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    WordState state = WordState::Between;
    for (std::size_t i = 0; i < command.size(); ++i) {
        char c = command[i];
        switch (state) {
            case WordState::Between:
            case WordState::Plain:
                if (c == ' ' || c == '\t' || c == '\n') {
                    if (state == WordState::Plain) words.push_back(word);
                    word.clear();
                    state = WordState::Between;
                } else if (c == '\'') {
                    state = WordState::Single;
                } else if (c == '"') {
                    state = WordState::Double;
                } else if (c == '\\' && i + 1 < command.size()) {
                    word += command[++i];
                    state = WordState::Plain;
                } else {
                    word += c;
                    state = WordState::Plain;
                }
                break;
            case WordState::Single:
                if (c == '\'') state = WordState::Plain;
                else word += c;
                break;
            case WordState::Double:
                if (c == '"') state = WordState::Plain;
                else if (c == '\\' && i + 1 < command.size()) word += command[++i];
                else word += c;
                break;
        }
    }
    if (state != WordState::Between) words.push_back(word);
    return words;
}

bool start_page_command(const std::string& command, const PageDetails& page) {
    std::vector<std::string> words = split_command_words(command);
    if (words.empty()) return false;
    bool quiet_stderr = stderr_is_callers_line();
    // The child starts the command as a grandchild and ends at once, so the
    // command is nobody's to wait for and leaves no zombie behind.
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0) exec_command(words, page, quiet_stderr);
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void run_page_command(const PageDetails& page) {
    std::string command = env_value("VEXOCHAT_PAGE_COMMAND");
    if (!command.empty()) start_page_command(command, page);
}
