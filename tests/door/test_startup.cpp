/*
 * Checks how a door session starts and how it ends, against the fixture's fake line, clock,
 * keyboard and screen. A test prepares the fakes and the shared Door and Console state, then runs
 * start() with a command line, and reads the outcome from those same objects. Where the code under
 * test ends the program, the call is wrapped in exit_code_of, which yields the exit code so the
 * test can go on and look at the screen left behind. Hooks are replaced by small counting
 * functions, whose counters a test must set to zero before it relies on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "console/direct_video.h"
#include "door/door_fixture.h"
#include "door/helpers.h"
#include "door/runtime_error.h"
#include "door/startup.h"

namespace {

using door_test::DoorSession;

// A global because the hook is a plain function without arguments. It outlives a test case, so
// each case resets it.
int usage_calls = 0;
// Returns, where the door's own usage screen ends the program. The start therefore goes on, and
// the cases can check what the rest of the command line did.
void count_usage() { ++usage_calls; }

// Splits at white space, so an empty string gives no parameters at all.
std::vector<std::string> split(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

struct CommandLineCase {
    const char* name;
    const char* params;
    // -1 in baud or port means that no switch set it; 0 in either makes the session local.
    std::int32_t baud;
    std::int16_t port;
    std::int16_t node;
    bool local;
    bool wslice;
    int usage;           // times the usage hook was called
    // One less than the port for a remote session, so /P4 gives 3; 0xFFFF for a local one.
    int port_index;      // the driver's port index; -1: not checked
};

// Lets GoogleTest name the case in a failure instead of dumping the struct's bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public DoorSession, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, SwitchesDecideTheSession) {
    const CommandLineCase& c = GetParam();
    usage_calls = 0;
    // Must be in place before start(), which calls the hook while it reads the command line.
    Door.UsageHook = count_usage;
    start(split(c.params));
    EXPECT_EQ(Door.BaudRate, c.baud);
    EXPECT_EQ(Door.ComPort, c.port);
    EXPECT_EQ(Door.NodeNumber, c.node);
    EXPECT_EQ(Door.LocalMode, c.local);
    EXPECT_EQ(Door.WinSlice, c.wslice);
    EXPECT_EQ(usage_calls, c.usage);
    EXPECT_EQ(Door.FossilPort, Door.ComPort);
    if (c.port_index >= 0) {
        EXPECT_EQ(Door.FossilPortIndex, c.port_index);
    }
    // A local session opens no line; a remote one opens it once.
    EXPECT_EQ(fake.link_opened, c.local ? 0 : 1);
    EXPECT_EQ(Plat.link != nullptr, !c.local);
    // The window ends at row 24, which keeps row 25 free for the status bar.
    EXPECT_EQ(Console.win_top, 1);
    EXPECT_EQ(Console.win_bottom, 24);
    EXPECT_EQ(Console.win_left, 1);
    EXPECT_EQ(Console.win_right, 80);
}

// Switches act from left to right, so a later one overrides an earlier: "/L /B2400 /P1" is remote,
// "/B2400 /P1 /l" local. "/BAUD" is read as /B with "AUD", which is no number, giving speed 0 and
// a local session. In "/n3/N" both "/N" are taken out and 3 remains. "X/B300" is no switch, so the
// speed stays -1. The usage hook runs once for a missing speed and once for a missing port, hence
// twice for an empty command line.
INSTANTIATE_TEST_SUITE_P(
    DoorStart, CommandLine,
    ::testing::Values(
        CommandLineCase{"SpeedPortNode", "/b38400 /p1 /n2", 38400, 1, 2, false, false, 0, 0},
        CommandLineCase{"DashesAndPort4", "-B19200 -P4", 19200, 4, 0, false, false, 0, 3},
        CommandLineCase{"LocalSwitch", "-L", 0, 0, 0, true, false, 0, 0xFFFF},
        CommandLineCase{"LocalWord", "/LOCAL /N3", 0, 0, 3, true, false, 0, 0xFFFF},
        CommandLineCase{"SpeedZero", "/B0 /P1", 0, 1, 0, true, false, 0, 0xFFFF},
        CommandLineCase{"PortZero", "/B2400 /P0", 2400, 0, 0, true, false, 0, 0xFFFF},
        CommandLineCase{"LastPortWins", "/P1 /B2400 /P2", 2400, 2, 0, false, false, 0, 1},
        CommandLineCase{"LaterSwitchesBeatLocal", "/L /B2400 /P1", 2400, 1, 0, false, false, 0, 0},
        CommandLineCase{"LocalBeatsEarlierSwitches", "/B2400 /P1 /l", 0, 0, 0, true, false, 0, 0xFFFF},
        CommandLineCase{"WsliceLowerCase", "/wslice -L", 0, 0, 0, true, true, 0, -1},
        CommandLineCase{"WsliceDash", "/B300 -WSLICE /P1", 300, 1, 0, false, true, 0, 0},
        CommandLineCase{"BaudWordMatchesB", "/BAUD /P1", 0, 1, 0, true, false, 0, -1},
        CommandLineCase{"SwitchOnlyAtStart", "X/B300 /P1 X-L", -1, 1, 0, false, false, 1, -1},
        CommandLineCase{"EveryOccurrenceRemoved", "/n3/N -L", 0, 0, 3, true, false, 0, -1},
        CommandLineCase{"NegativeNode", "-L /N-5", 0, 0, -5, true, false, 0, -1},
        CommandLineCase{"UnknownParametersIgnored", "/B1200 CHAT /P1 /R", 1200, 1, 0, false, false, 0, 0},
        CommandLineCase{"NoPortCallsUsage", "/B2400", 2400, -1, 0, false, false, 1, -1},
        CommandLineCase{"NothingCallsUsageTwice", "", -1, -1, 0, false, false, 2, -1},
        CommandLineCase{"HelpThenGoesOn", "/B2400 -? /P1", 2400, 1, 0, false, false, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A command line that lacks the port is a start that failed: the usage
// screen, the reason below it, exit code 2.
TEST_F(DoorSession, UsageScreenOnMissingPortSaysWhyAndEndsWithCodeTwo) {
    // Here the usage screen itself runs, not the counting hook, so the start ends inside it.
    int code = exit_code_of([&] { start({"/B2400"}); });
    EXPECT_EQ(code, 2);
    // Four lines, a blank one, two, two blank, two, one blank, two, one blank.
    const bool text_row[15] = {true, true, true, true, false, true, true, false, false,
                               true, true, false, true, true, false};
    for (int row = 1; row <= 15; ++row) {
        bool blank = screen_row(row) == std::string(80, ' ');
        // Rows count from 1 and the array from 0. The row's text is printed on failure, since a
        // shifted layout is hard to tell from a number alone.
        EXPECT_EQ(!blank, text_row[row - 1]) << "row " << row << ": " << screen_row(row);
    }
    // The reason stands directly below the fifteen rows of the usage screen and takes a single
    // row.
    EXPECT_EQ(screen_row(16).substr(0, 18), "No /P<port> given ");
    EXPECT_EQ(screen_row(17), std::string(80, ' '));
    EXPECT_NE(screen_row(1).find("VexoChat"), std::string::npos);
    EXPECT_NE(screen_row(2).find("vexochat /B<speed> /P<port> [/N<node>] [/L] [/WSLICE] [/R]"), std::string::npos);
    EXPECT_NE(screen_row(4).find("vexochat /D<"), std::string::npos);
    EXPECT_EQ(screen_attr(1, 1), 15);
    // The usage screen is the local console's only.
    EXPECT_TRUE(fake.link.tx.empty());
    // The command line is judged before the line is opened, so a caller's line is not touched by a
    // start that fails here.
    EXPECT_EQ(fake.link_opened, 0);
}

TEST_F(DoorSession, DoubleDashHelpIsTheHelpSwitch) {
    int code = exit_code_of([&] { start({"--help"}); });
    // Help that was asked for is no failure: code 0, against 2 when the same screen appears for a
    // missing port.
    EXPECT_EQ(code, 0);
    EXPECT_NE(screen_row(1).find("VexoChat"), std::string::npos);
}

TEST_F(DoorSession, HelpSwitchStopsTheCommandLineWhereItStands) {
    int code = exit_code_of([&] { start({"/B2400", "/H", "/P1"}); });
    EXPECT_EQ(code, 0);
    // The speed stood before /H and had already been taken over.
    EXPECT_EQ(Door.BaudRate, 2400);
    EXPECT_EQ(Door.ComPort, -1);  // the parameter after /H was never read
    EXPECT_NE(screen_row(1).find("VexoChat"), std::string::npos);
}

class DriverFailure : public DoorSession {
protected:
    void SetUp() override {
        DoorSession::SetUp();
        // Cleared after the base SetUp and before any start(), so opening the line fails in each
        // test of this class.
        fake.link_opens = false;
    }
};

TEST_F(DriverFailure, MessageThenAWaitOfOneAndAHalfSeconds) {
    // The fake clock counts in hundredths of a second, so the wait of one and a half seconds is
    // 150; the upper limit of 160 leaves room for the steps of the waiting loop.
    std::int64_t t0 = fake.clock.now_hundredths;
    int code = exit_code_of([&] { start({"/B2400", "/P1"}); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(screen_row(1).substr(0, 22), "\xFE Error initing fossil");
    EXPECT_EQ(screen_row(2).substr(0, 46), "The line to the caller (port 1) cannot be open");
    EXPECT_GE(fake.clock.now_hundredths - t0, 150);
    EXPECT_LT(fake.clock.now_hundredths - t0, 160);
    EXPECT_GT(fake.clock.slices, 0);  // the wait gave the processor away
    EXPECT_EQ(Console.cur_row, 3);    // the reason ended with a line end
}

TEST_F(DriverFailure, KeyCutsTheWaitShort) {
    // Typed ahead, so the key is already there when the wait begins. The message must still
    // appear; only the wait is dropped.
    fake.keyboard.type("x");
    std::int64_t t0 = fake.clock.now_hundredths;
    int code = exit_code_of([&] { start({"/B2400", "/P1"}); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(screen_row(1).substr(0, 22), "\xFE Error initing fossil");
    EXPECT_LT(fake.clock.now_hundredths - t0, 5);
}

TEST_F(DriverFailure, LocalSessionNeedsNoDriver) {
    // Speed 0 makes the session local despite the port, so the line that cannot be opened is not
    // asked for and no message is drawn.
    start({"/B0", "/P1"});
    EXPECT_TRUE(Door.LocalMode);
    EXPECT_EQ(screen_row(1), std::string(80, ' '));
}

TEST_F(DoorSession, RemoteStartWithoutCarrierEndsAtOnce) {
    // The line opens, but nobody is on it. This ends with code 0, as a lost caller does, and not
    // with the 1 of a line that cannot be opened.
    fake.link.carrier_present = false;
    int code = exit_code_of([&] { start({"/B2400", "/P2", "/N4"}); });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Door.CarrierLost);
    EXPECT_EQ(screen_row(1).substr(0, 20), "\xFE Error Carrier Lost");
    EXPECT_EQ(screen_row(2).substr(0, 8), "\xFE Port 2");
}

TEST_F(DoorSession, StartTakesTheClock) {
    fake.clock.set_time(10, 20, 30, 45);
    // A leftover value, so the zero checked below can only come from the start.
    Door.IdleSeconds = 99;
    start({"-L"});
    // Seconds since midnight: 36000 + 1200 + 30 = 37230. The 45 hundredths are dropped.
    EXPECT_EQ(Door.LastActivity, 10 * 3600 + 20 * 60 + 30);
    EXPECT_EQ(Door.SessionStart, Door.LastActivity);
    EXPECT_EQ(Door.IdleSeconds, 0);
}

TEST_F(DoorSession, StartMovesAndClearsNothing) {
    console_write("abc");
    start({"-L"});
    EXPECT_EQ(screen_row(1).substr(0, 3), "abc");
    // The cursor stays just behind the three characters written before the start.
    EXPECT_EQ(Console.cur_col, 4);
    EXPECT_EQ(Console.cur_row, 1);
}

int exit_hook_calls = 0;
void counting_exit_hook() { ++exit_hook_calls; }
// Leaves through door_exit from inside the exit hook, to check that an exit already under way does
// not call the hook again and recurse without end.
void exit_hook_that_exits() {
    ++exit_hook_calls;
    door_exit(3);
}

TEST_F(DoorSession, ExitClearsRow25AndCallsTheHook) {
    start({"-L"});
    // Row 25 lies outside the window of rows 1 to 24, so the exit has to clean it separately.
    write_at(1, 25, 14, 1, "status bar");
    exit_hook_calls = 0;
    Door.ExitHook = counting_exit_hook;
    EXPECT_EQ(exit_code_of([] { door_exit(0); }), 0);
    EXPECT_EQ(exit_hook_calls, 1);
    EXPECT_EQ(screen_row(25), std::string(80, ' '));
    // The attribute is checked as well as the text, because blanks in the bar's colours would
    // still show as a bar. ASSERT stops at the first wrong column instead of reporting all 80.
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(screen_attr(col, 25), 0x07) << col;
}

TEST_F(DoorSession, ExitHandsOnItsCode) {
    // No start() comes before this, so an exit must also work when no session was begun.
    EXPECT_EQ(exit_code_of([] { door_exit(7); }), 7);
}

TEST_F(DoorSession, ExitDuringExitGoesStraightToTheEnd) {
    start({"-L"});
    exit_hook_calls = 0;
    Door.ExitHook = exit_hook_that_exits;
    // The code of the inner exit, 3, replaces the 0 of the outer one.
    EXPECT_EQ(exit_code_of([] { door_exit(0); }), 3);
    EXPECT_EQ(exit_hook_calls, 1);
}

// The node's activity file goes only when the records are loaded.
class ExitActivityFile : public DoorSession, public ::testing::WithParamInterface<bool> {};

TEST_P(ExitActivityFile, DeletedOnlyWithRecords) {
    const bool loaded = GetParam();
    std::filesystem::path dir = door_test::make_temp_dir("exit");
    // The extension is the node number, matching /N3 below.
    std::filesystem::path file = dir / "USERDOES.3";
    std::ofstream(file) << "chatting";
    start({"-L", "/N3"});
    // The exit has to put the missing backslash between directory and file name itself, or it
    // would look for a different file.
    Door.Config.set_text(3027, 80, Text(door_test::dos_name(dir)));  // SystemPath, without a trailing backslash
    Door.RecordsLoaded = loaded;
    EXPECT_EQ(exit_code_of([] { door_exit(0); }), 0);
    EXPECT_EQ(std::filesystem::exists(file), !loaded);
    // Holds in both cases: the exit leaves the flag cleared whether or not it was set.
    EXPECT_FALSE(Door.RecordsLoaded);
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(DoorExit, ExitActivityFile, ::testing::Bool());

TEST_F(DoorSession, RunTimeErrorReportsAtTheCursorAndEndsWithItsNumber) {
    start({"-L"});
    write_at(1, 25, 14, 1, "status bar");
    // Placed below the cursor's row, to show that the error report clears what is under it.
    write_at(1, 5, 7, 0, "below the cursor");
    console_write("abc");
    exit_hook_calls = 0;
    Door.ExitHook = counting_exit_hook;
    // The error number is also the exit code.
    EXPECT_EQ(exit_code_of([] { run_time_error(103); }), 103);
    // The report begins right behind "abc", without moving to a new line first, and ends with one
    // line end.
    EXPECT_EQ(screen_row(1).substr(0, 20), "abcRuntime error 103");
    EXPECT_EQ(Console.cur_row, 2);
    // Not the kit's exit: no hook. The report is the last thing left: the
    // rows below it go, the status bar with them.
    EXPECT_EQ(exit_hook_calls, 0);
    EXPECT_EQ(screen_row(5), std::string(80, ' '));
    EXPECT_EQ(screen_row(25), std::string(80, ' '));
}

TEST_F(DoorSession, KitInitGivesEveryDefault) {
    // Every field set here gets a value other than its default, so the checks after kit_init()
    // fail if it skips one. A new default needs a line in both halves.
    Door.RemoteFg = 3;
    Door.RemoteBg = 4;
    Door.CodesEnabled = false;
    Door.SupervisionOn = false;
    Door.RecordsLoaded = true;
    Door.CarrierLost = true;
    Door.HaltOnCarrierLoss = false;
    Door.ShareFileMode = 1;
    Door.FileMode = 2;
    Door.LocalKeysFirst = 2;
    Door.WinSlice = true;
    Door.PollCount = 17;
    Door.FullColourMode = true;
    Door.TimeUpHangup = true;
    Door.ReloadPending = true;
    Door.ActivityText = "chatting";
    Door.UsageHook = nullptr;
    kit_init();
    // -1 stands for colours not yet known; with them the first colour change has to send
    // foreground and background in full.
    EXPECT_EQ(Door.RemoteFg, -1);
    EXPECT_EQ(Door.RemoteBg, -1);
    EXPECT_TRUE(Door.CodesEnabled);
    EXPECT_TRUE(Door.SupervisionOn);
    EXPECT_FALSE(Door.RecordsLoaded);
    EXPECT_FALSE(Door.CarrierLost);
    EXPECT_TRUE(Door.HaltOnCarrierLoss);
    EXPECT_EQ(Door.ShareFileMode, 66);
    EXPECT_EQ(Door.FileMode, 66);
    EXPECT_EQ(Door.LocalKeysFirst, 1);
    EXPECT_FALSE(Door.WinSlice);
    EXPECT_EQ(Door.PollCount, 0);
    EXPECT_FALSE(Door.FullColourMode);
    EXPECT_FALSE(Door.TimeUpHangup);
    EXPECT_FALSE(Door.ReloadPending);
    EXPECT_TRUE(Door.ActivityText.empty());
    EXPECT_EQ(Door.UsageHook, &usage_screen);
    // For these three hooks it is only checked that one is installed, not which.
    EXPECT_NE(Door.ExitHook, nullptr);
    EXPECT_NE(Door.CarrierLostHook, nullptr);
    EXPECT_NE(Door.BeforeRunHook, nullptr);
    // This platform answers the environment probes as plain DOS.
    EXPECT_EQ(Door.MultitaskerKind, 0);
}

}  // namespace
