#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "door/event_log.h"
#include "door/records_fixture.h"

namespace {

using door_test::read_file;
using door_test::RecordsSession;
using door_test::write_file;

// One call of log_event: node and clock go in with text, and line is the exact run of bytes that
// must be added, line end included.
struct LineCase {
    const char* name;
    std::int16_t node;
    int month, day, hour, minute, second;
    std::string text;
    std::string line;
};

// gtest finds this by argument-dependent lookup and prints the case's name in a failure instead of
// the struct's raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class EventLogLine : public RecordsSession, public ::testing::WithParamInterface<LineCase> {};

TEST_P(EventLogLine, IsAppendedInTheHostsForm) {
    const LineCase& c = GetParam();
    load_records();
    make_log();
    // A line already in the file shows that the log is appended to, not truncated, and that both
    // programs' lines share one form.
    write_file(dir / "EVENTS.LOG", "> 04-Mar 23:00:00 RA02 the host's own line\r\n");
    Door.NodeNumber = c.node;
    fake.clock.month = c.month;
    fake.clock.day = c.day;
    // The 99 hundredths must neither appear in the line nor round the seconds up: 14:07:09.99 is
    // still logged as 14:07:09.
    fake.clock.set_time(c.hour, c.minute, c.second, 99);
    log_event(Text(c.text));
    EXPECT_EQ(log_text(), "> 04-Mar 23:00:00 RA02 the host's own line\r\n" + c.line);
    // The log call must leave the file mode at the shared one, since Door.FileMode is global and
    // later opens would inherit a change.
    EXPECT_EQ(Door.FileMode, Door.ShareFileMode);
}

// The cases cover zero padding, an empty text, which still leaves the blank after the node, and a
// text of 255 characters. With 23 characters in front and the line end behind, that last line is
// 280 bytes, so it outgrows a 255-character string and must still arrive uncut.
INSTANTIATE_TEST_SUITE_P(
    Lines, EventLogLine,
    ::testing::Values(
        LineCase{"NodeOne", 1, 3, 5, 14, 7, 9, "VexoChat Started!", "> 05-Mar 14:07:09 RA01 VexoChat Started!\r\n"},
        LineCase{"NodeZero", 0, 1, 1, 0, 0, 0, "x", "> 01-Jan 00:00:00 RA00 x\r\n"},
        LineCase{"NodeThree", 3, 6, 7, 9, 7, 3, "QOR-DOOR :  sysop", "> 07-Jun 09:07:03 RA03 QOR-DOOR :  sysop\r\n"},
        LineCase{"NodeTwelve", 12, 12, 31, 23, 59, 59, "Dec", "> 31-Dec 23:59:59 RA12 Dec\r\n"},
        LineCase{"EmptyTextEndsInTheBlank", 3, 3, 5, 14, 7, 9, "", "> 05-Mar 14:07:09 RA03 \r\n"},
        LineCase{"LongestText", 7, 3, 5, 14, 7, 9, std::string(255, 'z'),
                 "> 05-Mar 14:07:09 RA07 " + std::string(255, 'z') + "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Either lack is enough to stop the logging. First the log is named but the records count as not
// loaded, then the records are back but the name is empty.
TEST_F(RecordsSession, NothingIsLoggedWithoutRecordsOrLogName) {
    load_records();
    make_log();
    Door.RecordsLoaded = false;
    log_event("before the records");
    EXPECT_EQ(log_text(), "");
    Door.RecordsLoaded = true;
    Door.Config.SetLogFileName(Text());
    log_event("no log named");
    EXPECT_EQ(log_text(), "");
}

// The logger writes only to a log that already exists, so a wrong name leaves no stray file
// behind. The other tests must therefore create their log first.
TEST_F(RecordsSession, AMissingLogIsNotCreated) {
    load_records();
    Door.Config.SetLogFileName(Text(door_test::dos_name(dir / "NOLOG.LOG")));
    log_event("lost");
    EXPECT_FALSE(std::filesystem::exists(dir / "NOLOG.LOG"));
    // A log in a directory that does not exist is skipped the same way.
    Door.Config.SetLogFileName(Text(door_test::dos_name(dir / "none" / "EVENTS.LOG")));
    log_event("lost too");
    EXPECT_FALSE(std::filesystem::exists(dir / "none"));
    // The file mode must also be back at the shared one when the log could not be opened.
    EXPECT_EQ(Door.FileMode, Door.ShareFileMode);
}

TEST_F(RecordsSession, AFailedWriteEndsTheProgramWithTheDiskError) {
    load_records();
    // The DOS-style name leads to the Linux device /dev/full, which can be opened but fails writes
    // as a full disk would. This reaches the write error, not the silent skip of a log that cannot
    // be opened.
    Door.Config.SetLogFileName("\\dev\\full");
    EXPECT_EQ(exit_code_of([] { log_event("no room"); }), 101);
    EXPECT_EQ(screen_row(1).substr(0, 17), "Runtime error 101");
}

// Plat.system_log takes a plain function, which cannot capture, so the lines are collected in a
// global that the test has to clear first.
std::vector<std::string> system_lines;
void record_system_line(std::string_view line) { system_lines.emplace_back(line); }

// A fatal message goes to the event log when the door knows it, to the
// system's log otherwise, whether a local screen shows it or not: the
// sysop may have been away from the screen.
TEST_F(RecordsSession, FatalMessagesReachTheSysopInTheLog) {
    system_lines.clear();
    Plat.system_log = record_system_line;
    load_records();
    make_log();
    log_fatal("\xFE shown on the screen\r\n");
    fake.screen.visible = false;
    log_fatal("\xFE Error in the log\r\n");
    EXPECT_NE(log_text().find(" \xFE shown on the screen\r\n"), std::string::npos) << log_text();
    EXPECT_NE(log_text().find(" \xFE Error in the log\r\n"), std::string::npos) << log_text();
    EXPECT_TRUE(system_lines.empty());
    Door.RecordsLoaded = false;
    log_fatal("Runtime error 2\r\n");
    EXPECT_EQ(system_lines, std::vector<std::string>{"Runtime error 2"});
    EXPECT_EQ(log_text().find("Runtime error"), std::string::npos);
    Plat.system_log = nullptr;
}

// What the platform tells the sysop before the log is known waits for it;
// a log that never comes sends it to the system's log.
TEST_F(RecordsSession, NoticesWaitForTheLog) {
    system_lines.clear();
    Plat.system_log = record_system_line;
    make_log();
    log_notice("no local console: the reason");
    EXPECT_TRUE(system_lines.empty());
    load_records();
    flush_notices();
    EXPECT_NE(log_text().find(" QOR-DOOR :  no local console: the reason\r\n"), std::string::npos) << log_text();
    log_notice("a second one");
    EXPECT_NE(log_text().find(" QOR-DOOR :  a second one\r\n"), std::string::npos) << log_text();
    Door.RecordsLoaded = false;
    log_notice("before any log");
    flush_notices();
    EXPECT_EQ(system_lines, std::vector<std::string>{"before any log"});
    Plat.system_log = nullptr;
}

// The run-time error of a log that cannot be written does not go round.
TEST_F(RecordsSession, AFailedFatalLineEndsWithTheDiskError) {
    load_records();
    // With the screen hidden the fatal text goes to the event log, where the write fails while a
    // fatal message is already being handled.
    fake.screen.visible = false;
    Door.Config.SetLogFileName("\\dev\\full");
    EXPECT_EQ(exit_code_of([] { log_fatal("\xFE gone"); }), 101);
}

// Star codes in the log's name; the caller's names cannot move the log out
// of the directory the sysop named, onto another drive, or into a further
// star code that brings a path of its own.
struct NameCase {
    const char* name;
    std::string first, last;
    std::string pattern;   // the log name below the scratch directory
    std::string expected;  // the file the line must reach
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class EventLogName : public RecordsSession, public ::testing::WithParamInterface<NameCase> {};

TEST_P(EventLogName, StaysWhereTheSysopPointedIt) {
    const NameCase& c = GetParam();
    load_records();
    // A value with a path of its own, for the case whose first name is *C. Were that name expanded
    // again, the line would land in logs/x/EVIL.LOG, one of the decoys.
    setenv("COMSPEC", "\\x\\EVIL", 1);
    Door.NodeNumber = 3;
    Door.UserFirstName = Text(c.first);
    Door.UserLastName = Text(c.last);
    std::filesystem::create_directories(dir / "logs" / "x");
    // Every file a careless expansion could reach exists, empty, so that a
    // line sent to any of them would be seen.
    const char* decoys[] = {"x.LOG", "logs/x.LOG", "logs/x/.LOG", "logs/x/EVIL.LOG", "logs/EVIL.LOG"};
    for (const char* d : decoys) {
        std::filesystem::create_directories((dir / d).parent_path());
        write_file(dir / d, "");
    }
    // The expected file and its directory must exist beforehand, since a missing log is skipped
    // without a word. The DotsAlone case needs the directory logs/__ for this.
    std::filesystem::create_directories((dir / "logs" / c.expected).parent_path());
    write_file(dir / "logs" / c.expected, "");
    Door.Config.SetLogFileName(Text(door_test::dos_name(dir) + "\\logs\\" + c.pattern));
    log_event("here");
    // The environment belongs to the whole process, so the variable is removed before the checks
    // and does not reach later tests.
    unsetenv("COMSPEC");
    EXPECT_NE(read_file(dir / "logs" / c.expected).find(" RA03 here\r\n"), std::string::npos);
    for (const char* d : decoys) {
        if (std::filesystem::path("logs") / c.expected == d) continue;
        EXPECT_EQ(read_file(dir / d), "") << d;
    }
}

// Colon, slash, backslash and star from a caller's name each become an underscore, so C:\x gives
// C__x. Dots stay when other characters follow, as in .._x, but a name of dots alone becomes __,
// because logs/../x.LOG would step up to the decoy x.LOG.
INSTANTIATE_TEST_SUITE_P(
    Names, EventLogName,
    ::testing::Values(NameCase{"NodeNumber", "Jan", "", "NODE*N.LOG", "NODE3.LOG"},
                      NameCase{"FirstNameLowerCaseCode", "Jan", "", "*f.LOG", "Jan.LOG"},
                      NameCase{"ParentDirectory", "../x", "", "*F.LOG", ".._x.LOG"},
                      NameCase{"DriveAndBackslash", "C:\\x", "", "*F.LOG", "C__x.LOG"},
                      NameCase{"SlashInLastName", "Jan", "x/", "*L.LOG", "x_.LOG"},
                      NameCase{"DotsAlone", "..", "", "*F\\x.LOG", "__/x.LOG"},
                      NameCase{"StarCodeInName", "*C", "", "*F.LOG", "_C.LOG"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two nodes appending to one log at the same moment: every line arrives
// whole, none is lost, and each node's lines keep their order.
TEST_F(RecordsSession, TwoWritersNeverInterleave) {
    load_records();
    std::filesystem::path log = make_log();
    constexpr int kLines = 1000;
    pid_t children[2];
    for (int w = 0; w < 2; ++w) {
        // Both children inherit the loaded records, the log's name and the fake clock, so their
        // lines differ only in node and text.
        children[w] = fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            int status = 0;
            // An exception must not leave the child, or it would unwind into the test runner's
            // copy there. It becomes exit status 1 for the parent to see.
            try {
                Door.NodeNumber = static_cast<std::int16_t>(w + 1);
                for (int i = 0; i < kLines; ++i) {
                    std::string text = "writer " + std::to_string(w) + " line " + std::to_string(i) + " " +
                                       std::string(150, static_cast<char>('a' + w));
                    log_event(Text(text));
                }
            } catch (...) {
                status = 1;
            }
            // Ends the child at once, without destructors or exit handlers, so it neither runs the
            // fixture's clean-up on the shared directory nor goes on with the test.
            _exit(status);
        }
    }
    // Both writers must have ended before the log is read, or the counts would be taken from an
    // unfinished file.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream in(read_file(log));
    std::string line;
    int next[2] = {0, 0};
    int total = 0;
    while (std::getline(in, line)) {
        ++total;
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r') << total;
        line.pop_back();
        // A line without RA01 counts as the second writer's. A torn line may be put down to the
        // wrong writer, but it then fails the full comparison below.
        int w = line.find(" RA01 ") != std::string::npos ? 0 : 1;
        // next[w] is the number this writer's next line must carry, so a lost, doubled or swapped
        // line fails here.
        std::string want = "> 05-Mar 12:00:00 RA0" + std::to_string(w + 1) + " writer " + std::to_string(w) +
                           " line " + std::to_string(next[w]) + " " + std::string(150, static_cast<char>('a' + w));
        ASSERT_EQ(line, want) << "line " << total;
        ++next[w];
    }
    // Lines missing from the end of a writer's run leave no gap to notice, so the totals are
    // checked too.
    EXPECT_EQ(next[0], kLines);
    EXPECT_EQ(next[1], kLines);
}

}  // namespace
