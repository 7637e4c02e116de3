// Running other programs: how a command line is routed to the program it
// runs, the caller's data quoted for the shell, the caller record written
// before and read after, the directory put back, and the runner table's file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chat/chat_host_files.h"
#include "chat/chat_state.h"
#include "codes/star_codes.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/host_files.h"
#include "door/startup.h"
#include "fakes/fake_platform.h"
#include "platform/dos_files.h"
#include "sysop/run_programs.h"

namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// A line as the expansion gives it: the parts in [brackets] came from a
// caller's record.
StarExpansion marked(const std::string& written) {
    // Bytes and marks grow in step, one mark for each byte, so a mark's index is its byte's index.
    StarExpansion e;
    bool caller = false;
    for (char c : written) {
        // The brackets only switch the mark and are dropped, so a test line can't hold a literal
        // bracket.
        if (c == '[' || c == ']') {
            caller = c == '[';
            continue;
        }
        e.bytes.push_back(c);
        e.from_caller.push_back(caller ? 1 : 0);
    }
    return e;
}

// The name becomes the end of the test's name, so it has to be unique and made of letters and
// digits.
struct RouteCase {
    const char* name;
    std::string line;
    Argv expected;
};

class Route : public ::testing::TestWithParam<RouteCase> {};

// The interpreter is passed in as a fixed word, so COMSPEC and SHELL of the machine play no part
// here.
TEST_P(Route, ToTheProgramItRuns) {
    EXPECT_EQ(command_argv(marked(GetParam().line), "/bin/sh"), GetParam().expected);
}

// With "echo " in front the line is 129 bytes, over the shell limit of 124; what is kept is "echo
// " and 119 of these letters.
const std::string k124(124, 'a');

// The shell limit of 124 counts the line before quoting. In the last case "echo ", 110 letters and
// a blank make 116 bytes, so 8 bytes of caller data fit, "Bob; rm ", and the closing quote is
// added after the cut. A quote inside caller data closes the quoted word, stands escaped and opens
// it again. A sysop's backslash is doubled so that the shell gives one back. An EXE or COM gets no
// shell, so its arguments need no quoting.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Route,
    ::testing::Values(
        RouteCase{"EmptyIsAnInteractiveShell", "", {"/bin/sh"}},
        RouteCase{"DirGoesThroughTheInterpreter", "DIR /W", {"/bin/sh", "-c", "DIR /W"}},
        RouteCase{"AnExeRunsDirectlySplitAtBlanks", "TOOL.EXE A  B", {"TOOL.EXE", "A", "B"}},
        RouteCase{"LowerCaseExeToo", "tool.exe a", {"tool.exe", "a"}},
        RouteCase{"AComRunsDirectly", "X.COM", {"X.COM"}},
        RouteCase{"LeadingBlanksSkipped", "   echo hi", {"/bin/sh", "-c", "echo hi"}},
        RouteCase{"CallerDataIsQuoted", "echo [Bob; touch /tmp/x]", {"/bin/sh", "-c", "echo 'Bob; touch /tmp/x'"}},
        RouteCase{"AQuoteInCallerDataIsQuoted", "echo [O'Neil]", {"/bin/sh", "-c", "echo 'O'\\''Neil'"}},
        RouteCase{"CallerDollarsAndBackquotes", "echo [$(id)`id`]", {"/bin/sh", "-c", "echo '$(id)`id`'"}},
        RouteCase{"SysopBackslashesStayBackslashes", "copy a\\b", {"/bin/sh", "-c", "copy a\\\\b"}},
        RouteCase{"ExeArgumentsAreCallerBytesAsTheyAre", "T.EXE [Bob;x]", {"T.EXE", "Bob;x"}},
        RouteCase{"TheShellLineIsCutAsDosCutItsTail", "echo " + k124, {"/bin/sh", "-c", ("echo " + k124).substr(0, 124)}},
        RouteCase{"ExeArgumentsCutAt127", "T.EXE " + std::string(130, 'b'), {"T.EXE", std::string(127, 'b')}},
        RouteCase{"ACutInsideCallerDataStaysQuoted", "echo " + std::string(110, 'a') + " [Bob; rm -rf /x]",
                  {"/bin/sh", "-c", "echo " + std::string(110, 'a') + " 'Bob; rm '"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A program word written as a DOS path is found through the drive mapping
// and given to the shell as one word.
TEST(RouteDosPath, GoesThroughTheDriveMapping) {
    // The process id in the name keeps test programs that run at the same time out of each other's
    // directory.
    const fs::path dir = fs::temp_directory_path() / ("vexo-route-" + std::to_string(getpid()));
    fs::create_directories(dir / "ra");
    // The names on disk are in lower case while the command line asks for them in upper case, so
    // the mapping has to find them whatever the case.
    std::ofstream(dir / "ra" / "zdown.bat") << "#!/bin/sh\n";
    setenv("VEXOCHAT_DRIVE_D", dir.c_str(), 1);
    EXPECT_EQ(command_argv(marked("D:\\RA\\ZDOWN.BAT 1 19200"), "/bin/sh"),
              (Argv{"/bin/sh", "-c", "'" + (dir / "ra" / "zdown.bat").string() + "' 1 19200"}));
    // With no arguments the blank that follows the program word is still there, hence the blank
    // after the closing quote.
    EXPECT_EQ(command_argv(marked("D:\\RA\\ZDOWN.BAT"), "/bin/sh")[2], "'" + (dir / "ra" / "zdown.bat").string() + "' ");
    // The environment belongs to the whole process; a drive left set would reach the tests that
    // run later.
    unsetenv("VEXOCHAT_DRIVE_D");
    fs::remove_all(dir);
}

TEST(Interpreter, ComspecThenShellThenBinSh) {
    // Both values are kept before the test changes them. The checks are EXPECT, not ASSERT, so a
    // mismatch still reaches the lines that put them back.
    const std::string comspec = env_value("COMSPEC"), shell = env_value("SHELL");
    setenv("COMSPEC", "/x/comspec", 1);
    setenv("SHELL", "/x/shell", 1);
    EXPECT_EQ(command_interpreter(), "/x/comspec");
    unsetenv("COMSPEC");
    EXPECT_EQ(command_interpreter(), "/x/shell");
    unsetenv("SHELL");
    EXPECT_EQ(command_interpreter(), "/bin/sh");
    // Both variables are unset by now. One that was empty before is left unset.
    if (!comspec.empty()) setenv("COMSPEC", comspec.c_str(), 1);
    if (!shell.empty()) setenv("SHELL", shell.c_str(), 1);
}

// ---- The run wrapper, on a loaded session ----

struct Seen {
    // What the other program saw while it ran. A level of -1 means that it never ran or found no
    // whole record.
    Argv argv;
    int security_on_disk = -1;
    std::string directory;
} seen;

// A file that can't be opened reads as an empty string, so callers check the size before they
// trust the contents.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The name is relative: the record is looked for in whatever directory the process is in when this
// is called.
int security_in_file() {
    std::string bytes = read_file("EXITINFO.BBS");
    // The copy below takes exactly kSize bytes, so a shorter file must leave here first.
    if (bytes.size() < ExitInfoRecord::kSize) return -1;
    ExitInfoRecord r;
    std::copy(bytes.begin(), bytes.begin() + ExitInfoRecord::kSize, r.bytes.begin());
    return r.Security();
}

// Stands for the other program: it sees the record, rewrites it with a new
// level, and leaves the door in another directory.
int other_program(const Argv& argv) {
    seen.argv = argv;
    // The level is read before the record is rewritten, so it is the one the door wrote and not
    // the 99 set below.
    seen.security_on_disk = security_in_file();
    seen.directory = fs::current_path().string();
    std::string bytes = read_file("EXITINFO.BBS");
    ExitInfoRecord r;
    std::copy(bytes.begin(), bytes.begin() + ExitInfoRecord::kSize, r.bytes.begin());
    r.SetSecurity(99);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // control goes back to the door that reads the record.
    std::ofstream("EXITINFO.BBS", std::ios::binary).write(reinterpret_cast<const char*>(r.bytes.data()), ExitInfoRecord::kSize);
    // This comes last because the record's name is relative to the directory the door was in.
    if (chdir("/") != 0) return 1;
    return 0;
}

class RunExternal : public ::testing::Test {
protected:
    FakePlatform plat;
    std::string home;

    // Builds a running session on node 3 and port 1. The program hook is set after the startup, so
    // the tests run other_program whatever the startup leaves there.
    void SetUp() override {
        home = fs::current_path().string();
        write_chat_host_files();
        plat.link.carrier_present = true;
        console_reset();
        kit_init();
        Chat = ChatState{};
        // The count passed below is 4, without the closing null pointer.
        const char* argv[] = {"vexochat", "/B38400", "/P1", "/N3", nullptr};
        chat_startup(4, argv);
        Plat.run_program = other_program;
        seen = Seen{};
    }
    // Puts the directory back even when the code under test did not; other_program leaves the
    // process in the root, and the next test finds its files by relative names.
    void TearDown() override { fs::current_path(home); }
};

// Level 42 goes out through the file and 99 comes back through it, so the two numbers show both
// directions. The name holds a semicolon to show that only the caller's part of the line is
// quoted.
TEST_F(RunExternal, RecordWrittenBeforeReadAfterDirectoryPutBack) {
    Door.ExitInfo.SetSecurity(42);
    Door.UserFirstName = "Bob;";
    Door.BaudRate = 38400;
    run_external("ZUP.BAT *P *B *N *F");
    EXPECT_EQ(seen.argv, (Argv{command_interpreter(), "-c", "ZUP.BAT 1 38400 3 'Bob;'"}));
    EXPECT_EQ(seen.security_on_disk, 42);
    EXPECT_EQ(seen.directory, home);
    EXPECT_EQ(Door.ExitInfo.Security(), 99);
    EXPECT_EQ(fs::current_path().string(), home);
    EXPECT_EQ(Console.win_bottom, 24);
}

// ---- The runner table's file ----

TEST_F(RunExternal, RunnerTableWrittenWholeAndReadBack) {
    // The first and the last slot are filled and the rest left empty, so a wrong entry size or
    // count shows at either end.
    for (auto& line : Door.RunnerTable) line.clear();
    Door.RunnerTable[0] = "ZDOWN.BAT *N";
    Door.RunnerTable[19] = Text(std::string(79, 'z'));
    write_runner_table();
    const std::string bytes = read_file(host_path(host_file_name("QORRUN.CFG").str()));
    // Twenty entries of 80 bytes, a length byte and 79 characters. It is an ASSERT because substr
    // throws when its start lies past the end of a short file.
    ASSERT_EQ(bytes.size(), 1600u);
    // The length byte is 0x0C, 12, for the 12 characters of the line; entry 19 begins at 19 * 80 =
    // 1520 and its length is 0x4F, 79.
    EXPECT_EQ(bytes.substr(0, 13), std::string("\x0C" "ZDOWN.BAT *N"));
    EXPECT_EQ(bytes.substr(1520, 80), std::string("\x4F") + std::string(79, 'z'));
    // Cleared again, so that what is compared below can only have come from the file.
    for (auto& line : Door.RunnerTable) line.clear();
    load_host_files();
    EXPECT_EQ(Door.RunnerTable[0], Text("ZDOWN.BAT *N"));
    EXPECT_EQ(Door.RunnerTable[19], Text(std::string(79, 'z')));
    EXPECT_TRUE(Door.RunnerTable[5].empty());
}

// A table file longer than 20 entries, of random bytes: each entry is read
// as its length byte says, cut at 79, and the table written back is whole.
TEST_F(RunExternal, ARandomLongRunnerTableIsReadAndWrittenBackWhole) {
    // The 2000 bytes make 25 entries, five more than the table holds.
    const std::string name = host_path(host_file_name("QORRUN.CFG").str());
    std::string bytes(2000, '\0');
    // A fixed seed gives the same bytes on every run. The product wraps at 32 bits, which is well
    // defined for an unsigned type.
    std::uint32_t seed = 12345;
    for (char& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<char>(seed >> 24);
    }
    std::ofstream(name, std::ios::binary) << bytes;
    load_host_files();
    for (std::size_t k = 0; k < 20; ++k) {
        // The cast matters where char is signed: a length byte of 200 would be negative there.
        // Here it counts as 200 and is cut to 79.
        const std::size_t n = std::min<std::size_t>(static_cast<std::uint8_t>(bytes[k * 80]), 79);
        EXPECT_EQ(Door.RunnerTable[k].str(), bytes.substr(k * 80 + 1, n)) << "entry " << k + 1;
    }
    // The write has to shorten the file from 2000 bytes to 1600, and to store the cut length
    // instead of the one it read.
    write_runner_table();
    const std::string written = read_file(name);
    ASSERT_EQ(written.size(), 1600u);
    for (std::size_t k = 0; k < 20; ++k) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::uint8_t>(bytes[k * 80]), 79);
        EXPECT_EQ(static_cast<std::uint8_t>(written[k * 80]), n);
        EXPECT_EQ(written.substr(k * 80 + 1, n), bytes.substr(k * 80 + 1, n));
    }
}

// ---- Star codes marked by where they came from ----

TEST_F(RunExternal, CallerDataIsMarkedAndNeverTurnsIntoACode) {
    // The name itself looks like two codes; expanding it a second time would put the speed and the
    // node number in its place.
    Door.UserFirstName = "*B*N";
    StarExpansion e = expand_star_codes_marked("x *F *n");
    EXPECT_EQ(e.bytes, "x *B*N 3");
    // Two bytes of the sysop's text, four of the name, then the blank and the node number, which
    // is not the caller's data. The length 8 is given because the literal holds zero bytes.
    EXPECT_EQ(e.from_caller, std::string("\0\0\1\1\1\1\0\0", 8));
}

}  // namespace
