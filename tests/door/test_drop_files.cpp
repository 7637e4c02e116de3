// DOOR32.SYS and DOOR.SYS as hosts write them: the lines, the values hosts
// really put in them, the file found by /D or in the current directory,
// and the switches it supplies.
#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/drop_files.h"
#include "door/door_state.h"
#include "door/records_fixture.h"
#include "door/settings.h"
#include "door/host_files.h"
#include "door/input.h"
#include "door/startup.h"
#include "console/local_console.h"

namespace {

namespace fs = std::filesystem;
using door_test::write_file;

// Lines joined with an end of line, the last one included.
std::string lines(const std::vector<std::string>& ls, const std::string& eol = "\r\n") {
    std::string out;
    for (const std::string& l : ls) out += l + eol;
    return out;
}

// An ENiGMA-style DOOR32.SYS: telnet, no handle, 115200, a fixed 546 minutes.
const std::vector<std::string> kDoor32 = {"2",   "-1",  "115200", "Vexo Test Board", "7", "Jan Jansen",
                                          "jj",  "30",  "546",    "1",               "3"};

// A 52-line DOOR.SYS.
std::vector<std::string> door_sys_lines() {
    std::vector<std::string> l(52, "");
    l[0] = "COM1:";
    l[1] = "38400";
    l[2] = "8";
    l[3] = "2";
    l[4] = "38400";
    l[9] = "Marta Kowalski";
    l[10] = "Krakow, PL";
    l[11] = "123-456-7890";
    l[12] = "555-0000";
    l[13] = "SECRET";
    l[14] = "55";
    l[15] = "318";
    l[16] = "12/20/26";
    // These two lines give the same time, 3600 seconds and 60 minutes, so the plain test can't
    // show which of them was read. The quirk table blanks the minutes to check the seconds on
    // their own.
    l[17] = "3600";
    l[18] = "60";
    l[19] = "GR";
    l[20] = "25";
    l[25] = "12";
    l[27] = "4";
    l[28] = "9";
    l[31] = "07/06/1970";
    l[34] = "Sam Sysop";
    l[35] = "marta";
    l[49] = "Likes long chats";
    return l;
}

TEST(DropFileLines, EndsOfLineAndALastLineWithoutOne) {
    // CR LF, a bare LF and a last line with no end at all must give the same three lines, with no
    // CR left on the first.
    EXPECT_EQ(drop_file_lines("a\r\nb\nc", 10), (std::vector<std::string>{"a", "b", "c"}));
    // An empty line in the middle keeps its place, since later fields are found by line number,
    // while the end of line after "b" doesn't start a fourth line.
    EXPECT_EQ(drop_file_lines("a\n\nb\n", 10), (std::vector<std::string>{"a", "", "b"}));
    // The second argument bounds the number of lines: the third is dropped, not joined to the
    // second.
    EXPECT_EQ(drop_file_lines("a\nb\nc\n", 2), (std::vector<std::string>{"a", "b"}));
    // An overlong line is cut to 255 characters.
    EXPECT_EQ(drop_file_lines(std::string(1000, 'x') + "\nb", 10)[0].size(), 255u);
    EXPECT_TRUE(drop_file_lines("", 10).empty());
}

TEST(DropNumber, WhatHostsWrite) {
    // A line without a leading number gives no value, which differs from 0. Text after the digits
    // is ignored, so "38400 BPS" is 38400, and numbers too big for 32 bits are held at 2147483647
    // or its negative instead of wrapping.
    struct Case {
        const char* line;
        std::optional<long long> value;
    } cases[] = {
        {"115200", 115200}, {" 42 ", 42},          {"-1", -1},        {"+7", 7},          {"38400 BPS", 38400},
        {"", std::nullopt}, {"abc", std::nullopt}, {"-", std::nullopt}, {"99999999999999999999", 2147483647LL},
        {"-99999999999", -2147483647LL},
    };
    for (const Case& c : cases) EXPECT_EQ(drop_number(c.line), c.value) << c.line;
}

TEST(Door32, EveryLineRead) {
    DropInfo info;
    drop_info_from(parse_door32(lines(kDoor32)), DropKind::Door32, info);
    EXPECT_EQ(info.CommType, 2);
    EXPECT_EQ(info.Handle, -1);
    EXPECT_EQ(info.Baud, 115200);
    EXPECT_EQ(info.Node, 3);
    EXPECT_EQ(info.BbsName, "Vexo Test Board");
    EXPECT_TRUE(info.Usable);
    const ExitInfoRecord& r = info.Caller;
    EXPECT_EQ(r.UserName().str(), "Jan Jansen");
    EXPECT_EQ(r.Handle().str(), "jj");
    EXPECT_EQ(r.Security(), 30);
    EXPECT_EQ(r.TimeLeft(), 546);
    // The record's field is 16 bits wide, so 115200 is held at 65535. The true speed is kept only
    // in info.Baud, which is why both are checked.
    EXPECT_EQ(r.BaudRate(), 65535);
    EXPECT_EQ(r.RecordNumber(), 7);
    EXPECT_EQ(r.Attribute1() & 0x08, 0x08);
    EXPECT_EQ(r.Language(), 1);
}

TEST(DoorSys, EveryLineRead) {
    DropInfo info;
    drop_info_from(parse_door_sys(lines(door_sys_lines(), "\n")), DropKind::DoorSys, info);
    EXPECT_EQ(info.CommType, 1);
    // No line of this file supplies a handle, so it stays at -1, the value for none.
    EXPECT_EQ(info.Handle, -1);
    EXPECT_EQ(info.Baud, 38400);
    EXPECT_EQ(info.Node, 2);
    EXPECT_EQ(info.SysopName, "Sam Sysop");
    const ExitInfoRecord& r = info.Caller;
    EXPECT_EQ(r.UserName().str(), "Marta Kowalski");
    EXPECT_EQ(r.Handle().str(), "marta");
    EXPECT_EQ(r.Location().str(), "Krakow, PL");
    EXPECT_EQ(r.VoicePhone().str(), "123-456-7890");
    EXPECT_EQ(r.DataPhone().str(), "555-0000");
    EXPECT_EQ(r.Security(), 55);
    EXPECT_EQ(r.NoCalls(), 318);
    // Dates change form on the way into the record: slashes become dashes, and the birth date
    // below also loses its century, 07/06/1970 becoming 07-06-70.
    EXPECT_EQ(r.LastDate().str(), "12-20-26");
    EXPECT_EQ(r.TimeLeft(), 60);
    EXPECT_EQ(r.ScreenLength(), 25);
    EXPECT_EQ(r.RecordNumber(), 12);
    EXPECT_EQ(r.Uploads(), 4);
    EXPECT_EQ(r.Downloads(), 9);
    EXPECT_EQ(r.BirthDate().str(), "07-06-70");
    EXPECT_EQ(r.Comment().str(), "Likes long chats");
    EXPECT_EQ(r.BaudRate(), 38400);
    EXPECT_EQ(r.Attribute1() & 0x08, 0x08);
    // The password line is never taken.
    EXPECT_EQ(r.Password().str(), "");
}

class DropProbe : public door_test::RecordsSession {};

// The base class has already made the scratch directory the current one, so a start without
// switches finds the file there. Speed, port, node and remote mode must then all come from the
// file.
TEST_F(DropProbe, LowerCaseDoor32InTheCurrentDirectorySuppliesTheSwitches) {
    write_file(dir / "door32.sys", lines(kDoor32, "\n"));
    start({});
    EXPECT_EQ(Door.Drop.Kind, DropKind::Door32);
    EXPECT_EQ(Door.BaudRate, 115200);
    EXPECT_EQ(Door.ComPort, 1);
    EXPECT_EQ(Door.NodeNumber, 3);
    EXPECT_FALSE(Door.LocalMode);
}

TEST_F(DropProbe, TheSwitchNamesTheDirectoryOrTheFile) {
    fs::create_directories(dir / "Node1");
    write_file(dir / "Node1" / "DOOR.SYS", lines(door_sys_lines()));
    start({"/D" + (dir / "Node1").string()});
    EXPECT_EQ(Door.Drop.Kind, DropKind::DoorSys);
    EXPECT_EQ(Door.NodeNumber, 2);

    // The second start needs a kit as at program start, or what the first start found could be
    // mistaken for its result.
    kit_init();
    // The name says nothing about the format. A file with a name of its own is taken here as a
    // DOOR32.SYS, and its path is kept as given.
    write_file(dir / "Node1" / "mydrop", lines(kDoor32));
    start({"-d" + (dir / "Node1" / "mydrop").string()});
    EXPECT_EQ(Door.Drop.Kind, DropKind::Door32);
    EXPECT_EQ(Door.Drop.Path, (dir / "Node1" / "mydrop").string());
}

}  // namespace

namespace {

// Every line of each file missing (the file cut before it), empty,
// overlong, not a number, negative or NUL bytes: the file is read without
// harm, every value stays in its field's range, and the caller is there as
// long as one of the name lines is.
struct LineDamage {
    const char* name;
    const char* text;  // nullptr: the file ends before the line
};

// The name selects the damage in damaged(), not the text: "overlong" and "NUL bytes" build their
// own bytes and their text isn't used. A new row needs either a text that isn't null or a branch
// there, because the last branch assigns the text to a string.
const LineDamage kLineDamages[] = {
    {"missing", nullptr},   {"empty", ""},     {"overlong", nullptr}, {"not a number", "abc"},
    {"negative", "-5"},     {"NUL bytes", ""},
};

std::string damaged(std::vector<std::string> ls, std::size_t line, std::size_t damage, const std::string& eol) {
    const LineDamage& d = kLineDamages[damage];
    const std::string name = d.name;
    if (name == "missing") ls.resize(line - 1);
    else if (name == "overlong") ls[line - 1] = std::string(100000, '7');
    else if (name == "NUL bytes") ls[line - 1] = std::string("\0\0\0", 3);
    else ls[line - 1] = d.text;
    return lines(ls, eol);
}

// Checks what must hold whatever the damage was, so it names no expected values. A handle may be
// -1, for none, but nothing lower, and "-5" in the node or speed line must not come through as a
// negative number.
void expect_in_range(const DropInfo& info, const std::string& what) {
    const ExitInfoRecord& r = info.Caller;
    EXPECT_LE(r.TimeLeft(), 32767) << what;
    EXPECT_GE(info.Node, 0) << what;
    EXPECT_GE(info.Handle, -1) << what;
    EXPECT_GE(info.Baud, 0) << what;
    EXPECT_GE(r.RecordNumber(), 0) << what;
    // Control bytes must not reach the caller's texts, where they could end up on the screen or in
    // the log. Anything from the blank (32) up passes.
    for (const Text& t : {r.UserName(), r.Handle(), r.Location(), r.Comment(), r.VoicePhone(), r.DataPhone()})
        for (std::size_t i = 0; i < t.size(); ++i) EXPECT_GE(t[i], 32) << what;
}

TEST(Door32, EveryLineDamagedInEveryWay) {
    for (std::size_t line = 1; line <= kDoor32.size(); ++line) {
        for (std::size_t d = 0; d < std::size(kLineDamages); ++d) {
            // Both ends of line are tried, which makes 11 lines × 6 kinds of damage × 2 ends, 132
            // files in all.
            for (const char* eol : {"\r\n", "\n"}) {
                const std::string what = "line " + std::to_string(line) + " " + kLineDamages[d].name;
                DropInfo info;
                drop_info_from(parse_door32(damaged(kDoor32, line, d, eol)), DropKind::Door32, info);
                expect_in_range(info, what);
                // Cutting the file at the real name takes the alias with it.
                const bool names_gone = std::string(kLineDamages[d].name) == "missing" && line <= 6;
                EXPECT_EQ(info.Usable, !names_gone) << what;
                if (line == 6 && !names_gone && std::string(kLineDamages[d].name) != "overlong" &&
                    std::string(kLineDamages[d].name) != "not a number" && std::string(kLineDamages[d].name) != "negative") {
                    EXPECT_EQ(info.Caller.UserName().str(), "jj") << what;
                }
            }
        }
    }
}

TEST(DoorSys, EveryLineDamagedInEveryWay) {
    const std::vector<std::string> base = door_sys_lines();
    for (std::size_t line = 1; line <= base.size(); ++line) {
        for (std::size_t d = 0; d < std::size(kLineDamages); ++d) {
            const std::string what = "line " + std::to_string(line) + " " + kLineDamages[d].name;
            DropInfo info;
            drop_info_from(parse_door_sys(damaged(base, line, d, "\r\n")), DropKind::DoorSys, info);
            expect_in_range(info, what);
            EXPECT_EQ(info.Usable, !(std::string(kLineDamages[d].name) == "missing" && line <= 10)) << what;
        }
    }
}

// Values as the hosts really write them.
struct Quirk {
    const char* name;
    std::function<void(std::vector<std::string>& door32, std::vector<std::string>& door_sys)> edit;
    std::function<void(const DropInfo& door32, const DropInfo& door_sys)> check;
};

// The unit of the DOOR32.SYS time is told by its size: 1440, a whole day, stays in minutes, while
// 3600 is too much for a day and becomes 3600 / 60 = 60 minutes. Any change to that bound has to
// keep both cases right.
const Quirk kQuirks[] = {
    {"time left in seconds (a WWIV habit)", [](auto& a, auto&) { a[8] = "3600"; },
     [](const DropInfo& a, const DropInfo&) { EXPECT_EQ(a.Caller.TimeLeft(), 60); }},
    {"a whole day in minutes is still minutes", [](auto& a, auto&) { a[8] = "1440"; },
     [](const DropInfo& a, const DropInfo&) { EXPECT_EQ(a.Caller.TimeLeft(), 1440); }},
    {"fixed 546 and 256 minutes", [](auto& a, auto& b) { a[8] = "546"; b[17] = "15360"; b[18] = "256"; },
     [](const DropInfo& a, const DropInfo& b) {
         // 546 must not be taken for seconds, which would leave about 9 minutes. In the DOOR.SYS
         // both lines agree, as 15360 seconds is 256 × 60.
         EXPECT_EQ(a.Caller.TimeLeft(), 546);
         EXPECT_EQ(b.Caller.TimeLeft(), 256);
     }},
    {"seconds alone when the minutes line is blank", [](auto&, auto& b) { b[17] = "1830"; b[18] = ""; },
     [](const DropInfo&, const DropInfo& b) { EXPECT_EQ(b.Caller.TimeLeft(), 30); }},
    {"negative time left is none", [](auto& a, auto&) { a[8] = "-20"; },
     [](const DropInfo& a, const DropInfo&) { EXPECT_EQ(a.Caller.TimeLeft(), 0); }},
    {"huge time left is held to the field", [](auto& a, auto&) { a[8] = "999999999999"; },
     [](const DropInfo& a, const DropInfo&) { EXPECT_EQ(a.Caller.TimeLeft(), 32767); }},
    {"a blank alias is the name", [](auto& a, auto& b) { a[6] = "  "; b[35] = ""; },
     [](const DropInfo& a, const DropInfo& b) {
         // Two blanks count as no alias, just like the empty line in the DOOR.SYS.
         EXPECT_EQ(a.Caller.Handle().str(), "Jan Jansen");
         EXPECT_EQ(b.Caller.Handle().str(), "Marta Kowalski");
     }},
    {"a blank name is the alias", [](auto& a, auto&) { a[5] = ""; },
     [](const DropInfo& a, const DropInfo&) { EXPECT_EQ(a.Caller.UserName().str(), "jj"); }},
    {"no name at all is no caller", [](auto& a, auto& b) { a[5] = a[6] = ""; b[9] = b[35] = ""; },
     [](const DropInfo& a, const DropInfo& b) {
         EXPECT_FALSE(a.Usable);
         EXPECT_FALSE(b.Usable);
     }},
    {"baud above 16 bits kept whole", [](auto& a, auto& b) { a[2] = "921600"; b[1] = "115200"; },
     [](const DropInfo& a, const DropInfo& b) {
         EXPECT_EQ(a.Baud, 921600);
         EXPECT_EQ(b.Baud, 115200);
         // Info keeps the whole speed, while both 16-bit record fields stop at 65535. Without the
         // limit 921600 would wrap to 4096.
         EXPECT_EQ(a.Caller.BaudRate(), 65535);
         EXPECT_EQ(b.Caller.DoorBaud(), 65535);
     }},
    {"a local caller", [](auto& a, auto& b) { a[0] = "0"; b[0] = "COM0:"; },
     [](const DropInfo& a, const DropInfo& b) {
         EXPECT_EQ(a.CommType, 0);
         EXPECT_EQ(b.CommType, 0);
         // The speed line still says 115200 here, but a local caller has no line, so the record
         // gets 0.
         EXPECT_EQ(a.Caller.BaudRate(), 0);
     }},
    {"a socket handle", [](auto& a, auto&) { a[1] = "5"; },
     [](const DropInfo& a, const DropInfo&) { EXPECT_EQ(a.Handle, 5); }},
    {"names with control bytes and blanks around", [](auto& a, auto&) { a[5] = " Jan\x1B[2J Jansen\t"; },
     [](const DropInfo& a, const DropInfo&) { EXPECT_EQ(a.Caller.UserName().str(), "Jan[2J Jansen"); }},
    {"ASCII emulation and Avatar", [](auto& a, auto& b) { a[9] = "2"; b[19] = "NG"; },
     [](const DropInfo& a, const DropInfo& b) {
         EXPECT_EQ(a.Caller.Attribute2() & 0x02, 0x02);
         EXPECT_EQ(b.Caller.Attribute1() & 0x08, 0);
     }},
    {"the 31-line DOOR.SYS followed by blank lines", [](auto&, auto& b) {
         for (std::size_t i = 31; i < b.size(); ++i) b[i] = "";
     },
     [](const DropInfo&, const DropInfo& b) {
         EXPECT_EQ(b.Caller.UserName().str(), "Marta Kowalski");
         EXPECT_EQ(b.Caller.Handle().str(), "Marta Kowalski");
         EXPECT_EQ(b.SysopName, "");
         EXPECT_EQ(b.Caller.TimeLeft(), 60);
     }},
    {"dates with four-digit years and garbage", [](auto&, auto& b) { b[16] = "1/2/2026"; b[31] = "someday, maybe"; },
     [](const DropInfo&, const DropInfo& b) {
         // Day and month are padded to two digits and the year is cut to its last two.
         EXPECT_EQ(b.Caller.LastDate().str(), "01-02-26");
         // Text that is no date is not refused, only cut to the eight characters of the field.
         EXPECT_EQ(b.Caller.BirthDate().str(), "someday,");
     }},
};

TEST(DropFileQuirks, ValuesAsHostsWriteThem) {
    for (const Quirk& q : kQuirks) {
        SCOPED_TRACE(q.name);
        // Copies are made anew for each quirk, so one edit can't leak into the next case.
        std::vector<std::string> a = kDoor32, b = door_sys_lines();
        q.edit(a, b);
        DropInfo door32, door_sys;
        drop_info_from(parse_door32(lines(a, "\n")), DropKind::Door32, door32);
        drop_info_from(parse_door_sys(lines(b, "\r\n")), DropKind::DoorSys, door_sys);
        q.check(door32, door_sys);
    }
}

}  // namespace

namespace {

// A host of drop files: the door's current directory holds what the host
// wrote, the settings file sits beside it and RA is not set.
class DropSession : public door_test::RecordsSession {
protected:
    // An optional keeps a variable that was not set apart from one set to an empty string, so
    // TearDown can put back either state.
    std::optional<std::string> old_ra, old_config;

    void SetUp() override {
        // Must come first: it creates dir, which the lines below use, and makes it the current
        // directory.
        RecordsSession::SetUp();
        if (const char* v = std::getenv("RA")) old_ra = v;
        if (const char* v = std::getenv("VEXOCHAT_CONFIG")) old_config = v;
        // With RA set, the door could find a host's real files outside the scratch directory.
        unsetenv("RA");
        setenv("VEXOCHAT_CONFIG", (dir / "vexochat.ini").c_str(), 1);
        write_file(dir / "vexochat.ini", "log_file = " + (dir / "door.log").string() + "\n");
    }

    void TearDown() override {
        // The environment belongs to the whole test program, so later tests would see what is left
        // here. RA needs no else branch: SetUp removed it and no test of this class sets it.
        if (old_ra) setenv("RA", old_ra->c_str(), 1);
        if (old_config)
            setenv("VEXOCHAT_CONFIG", old_config->c_str(), 1);
        else
            unsetenv("VEXOCHAT_CONFIG");
        RecordsSession::TearDown();
    }

    // Gives -1 when the load came back and the door can go on, and 1 when it ended the program
    // with an error. Tests that go on to read the records assert -1 first.
    int load() {
        return exit_code_after([&] { load_host_files(); });
    }

    int end() {
        return exit_code_after([&] { door_exit(0); });
    }

    // A set, because a directory is listed in no fixed order and two snapshots must compare equal
    // when the same names are there.
    std::set<std::string> names() {
        std::set<std::string> n;
        for (const auto& e : fs::directory_iterator(dir)) n.insert(e.path().filename().string());
        return n;
    }

    // The clock counts hundredths of a second, so a minute is 60 × 100 = 6000.
    void minutes_pass(int minutes) { fake.clock.now_hundredths += minutes * 6000; }
};

TEST_F(DropSession, Door32CallerAndTheSettingsDefaults) {
    write_file(dir / "door32.sys", lines(kDoor32, "\n"));
    start({"-L"});
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(Door.ExitInfo.UserName().str(), "Jan Jansen");
    EXPECT_EQ(Door.ExitInfo.BaudRate(), 0);  // -L: a local session
    EXPECT_EQ(Door.UserFirstName.str(), "Jan");
    EXPECT_EQ(Door.Config.SystemName().str(), "Vexo Test Board");
    // A DOOR32.SYS has no line for the sysop and the settings file names none, so the default
    // stands.
    EXPECT_EQ(Door.Config.SysopName().str(), "Sysop");
    EXPECT_EQ(Door.Config.InactivityTimeout(), 300);
    EXPECT_EQ(time_left(), 546);
    // The log named by the settings is made when missing.
    EXPECT_TRUE(fs::exists(dir / "door.log"));
}

TEST_F(DropSession, TheSettingsFileAndWhatItGotWrongInTheLog) {
    write_file(dir / "door32.sys", lines(kDoor32));
    write_file(dir / "vexochat.ini", "log_file = " + (dir / "door.log").string() +
                                         "\nsysop_name = Sam Sysop\ncolour = 3\ninactivity_timeout = 90\n");
    start({});
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(Door.Config.SysopName().str(), "Sam Sysop");
    EXPECT_EQ(Door.Config.InactivityTimeout(), 90);
    const std::string log = door_test::read_file(dir / "door.log");
    EXPECT_NE(log.find("RA03 QOR-DOOR :  " + (dir / "vexochat.ini").string() + " line 3: unknown key colour\r\n"),
              std::string::npos)
        << log;
}

TEST_F(DropSession, ASettingsFileNamedButMissingIsNoted) {
    setenv("VEXOCHAT_CONFIG", (dir / "missing.ini").c_str(), 1);
    std::vector<std::string> notes;
    // Called directly, without a start, so the notes can be checked before they become log lines.
    // The board name passed in has to survive the missing file.
    const RaConfig loaded = load_settings({"Board", "", "\\opt\\", ""}, notes);
    EXPECT_EQ(loaded.SystemName().str(), "Board");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], (dir / "missing.ini").string() + " cannot be read: the defaults stand");
}

TEST_F(DropSession, NothingGoesBackButTheTimeUsedInTheLog) {
    const std::string original = lines(kDoor32, "\n");
    write_file(dir / "door32.sys", original);
    start({});
    ASSERT_EQ(load(), -1);
    // Taken after the load, because the load itself creates door.log. From here on no new file may
    // appear, even though write_exitinfo runs.
    const std::set<std::string> before = names();
    minutes_pass(7);
    write_exitinfo();  // as the sysop keys and the program runner do
    minutes_pass(3);
    EXPECT_EQ(end(), 0);
    EXPECT_EQ(door_test::read_file(dir / "door32.sys"), original);
    EXPECT_EQ(names(), before);
    const std::string log = door_test::read_file(dir / "door.log");
    // 7 + 3 minutes were used, which leaves 546 - 10 = 536.
    EXPECT_NE(log.find("RA03 QOR-DOOR :  Time used 10 min, 536 min left\r\n"), std::string::npos) << log;
}

TEST_F(DropSession, AReloadKeepsTheTimeBanked) {
    write_file(dir / "DOOR32.SYS", lines(kDoor32));
    start({});
    ASSERT_EQ(load(), -1);
    minutes_pass(10);
    ASSERT_EQ(load(), -1);
    // The file still says 546 at the second load. The ten minutes already used must be taken off
    // again, or each reload would give the caller his time back.
    EXPECT_EQ(time_left(), 536);
}

TEST_F(DropSession, DoorSysSpeedNodeAndSysop) {
    std::vector<std::string> l = door_sys_lines();
    l[1] = "115200";
    write_file(dir / "door.sys", lines(l, "\n"));
    start({"/N5"});
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(Door.Drop.Kind, DropKind::DoorSys);
    EXPECT_EQ(Door.BaudRate, 115200);  // whole, for the door and its codes
    EXPECT_EQ(Door.ExitInfo.BaudRate(), 65535);
    // The file says node 2, and /N5 overrides it.
    EXPECT_EQ(Door.NodeNumber, 5);  // the command line wins
    EXPECT_EQ(Door.Config.SysopName().str(), "Sam Sysop");
    EXPECT_EQ(Door.Config.SystemName().str(), "");
}

TEST_F(DropSession, NodeZeroTakesTheSwitchElseOne) {
    std::vector<std::string> a = kDoor32;
    a[10] = "0";
    write_file(dir / "door32.sys", lines(a));
    start({"/N4"});
    EXPECT_EQ(Door.NodeNumber, 4);
    kit_init();
    start({});
    EXPECT_EQ(Door.NodeNumber, 1);
}

TEST_F(DropSession, Door32BeforeDoorSys) {
    write_file(dir / "DOOR.SYS", lines(door_sys_lines()));
    write_file(dir / "door32.sys", lines(kDoor32));
    start({});
    EXPECT_EQ(Door.Drop.Kind, DropKind::Door32);
}

TEST_F(DropSession, AnRaExitInfoComesFirstAnotherHostsIsPassedOver) {
    write_file(dir / "door32.sys", lines(kDoor32));
    // Both EXITINFO.BBS files in this test hold only zeros, so the size alone decides: a file of
    // exactly kSize bytes is RA's, and the one of 1024 bytes is passed over in favour of
    // door32.sys.
    write_file(dir / "EXITINFO.BBS", std::string(ExitInfoRecord::kSize, '\0'));
    start({"-L"});
    EXPECT_EQ(Door.Drop.Kind, DropKind::ExitInfo);
    // RA's rules then: no CONFIG.RA is fatal, whatever the settings say.
    EXPECT_EQ(load(), 1);
    EXPECT_EQ(screen_row(1).substr(0, 20), "\xFE QOR-DOOR : Error C");

    kit_init();
    write_file(dir / "EXITINFO.BBS", std::string(1024, '\0'));  // a QuickBBS-style record
    start({});
    EXPECT_EQ(Door.Drop.Kind, DropKind::Door32);
}

TEST_F(DropSession, ConfigRaWhenThereIsOne) {
    write_file(dir / "door32.sys", lines(kDoor32));
    RaConfig config;
    config.SetSystemName("From CONFIG.RA");
    write_file(dir / "CONFIG.RA", std::string(reinterpret_cast<const char*>(config.bytes.data()), RaConfig::kSize));
    start({});
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(Door.Config.SystemName().str(), "From CONFIG.RA");
}

TEST_F(DropSession, AnEndlessFileIsReadOnlyAsFarAsTheBound) {
    // This device gives NUL bytes without end and without a line break, so a reader that waits for
    // the end of the file or of a line would not come back.
    start({"/D/dev/zero"});
    EXPECT_EQ(Door.Drop.Kind, DropKind::Door32);
    EXPECT_EQ(load(), 1);
    const std::string message = "\xFE Error DOOR32.SYS holds no caller";
    EXPECT_EQ(screen_row(1).substr(0, message.size()), message);
    // The two blanks at the end show that the message stops there and nothing follows it on the
    // row.
    EXPECT_EQ(screen_row(2).substr(0, 35), "/dev/zero: no name in line 6 or 7  ");
    // The settings were read first, so the event log has both lines.
    const std::string log = door_test::read_file(dir / "door.log");
    EXPECT_NE(log.find(message), std::string::npos) << log;
    EXPECT_NE(log.find("/dev/zero: no name in line 6 or 7\r\n"), std::string::npos) << log;
}

TEST_F(DropSession, NothingFoundIsTheOldMessage) {
    start({"-L"});
    EXPECT_EQ(Door.Drop.Kind, DropKind::None);
    EXPECT_EQ(load(), 1);
    EXPECT_EQ(screen_row(1).substr(0, 35), "\xFE Error EXITINFO.BBS not found, ARE");
    // The message is longer than a row and wraps, so the rows are joined before the search.
    std::string below = screen_row(2) + screen_row(3) + screen_row(4) + screen_row(5);
    EXPECT_NE(below.find("EXITINFO.BBS: No such file or directory; no drop file either ("), std::string::npos) << below;
    EXPECT_NE(below.find("DOOR32.SYS"), std::string::npos) << below;
}

// A drop file from long before the door started belongs to an earlier call
// (a host hook that writes none leaves the last door's): none of it is
// taken, and the start fails with the age on the line below.
TEST_F(DropSession, AnEarlierCallsDropFileIsNotRead) {
    write_file(dir / "door32.sys", lines(kDoor32));
    // Sets the file's time back by 30 minutes on the file system's clock, as the fake clock has no
    // say in file times. Thirty minutes counts as stale, the two minutes further down do not.
    fs::last_write_time(dir / "door32.sys", fs::file_time_type::clock::now() - std::chrono::minutes(30));
    start({"/R"});
    EXPECT_TRUE(Door.Drop.Stale);
    EXPECT_EQ(load(), 1);
    EXPECT_EQ(screen_row(1).substr(0, 34), "\xFE Error DOOR32.SYS holds no caller");
    std::string below = screen_row(2) + screen_row(3) + screen_row(4);
    // The number itself is left out of the search, so a slow run that rounds to another minute
    // doesn't fail the test.
    EXPECT_NE(below.find(" minutes before the door started: an earlier call's, not read"), std::string::npos) << below;

    // Written within the last minutes: this call's.
    kit_init();
    console_reset();
    fs::last_write_time(dir / "door32.sys", fs::file_time_type::clock::now() - std::chrono::minutes(2));
    start({"/R"});
    EXPECT_FALSE(Door.Drop.Stale);
    EXPECT_EQ(load(), -1);
    write_back_records();
}

// Files with no caller in them end the start with a message naming the
// file; huge ones are read only as far as needed.
struct NoCallerCase {
    const char* name;
    const char* file;
    std::function<void(const fs::path&)> write;
    const char* message;  // nullptr: the caller is there
};

const NoCallerCase kNoCallerCases[] = {
    {"empty", "door32.sys", [](const fs::path& p) { write_file(p, ""); }, "\xFE Error DOOR32.SYS holds no caller"},
    {"binary", "door32.sys",
     [](const fs::path& p) {
         std::string b;
         // Steps of 7 modulo 32 go through all values from 0 to 31 in every 32 bytes. The file
         // thus has plenty of line ends, but no byte that could be part of a name.
         for (int i = 0; i < 4096; ++i) b += static_cast<char>((i * 7) % 32);
         write_file(p, b);
     },
     "\xFE Error DOOR32.SYS holds no caller"},
    {"only blank lines", "DOOR.SYS", [](const fs::path& p) { write_file(p, std::string(60, '\n')); },
     "\xFE Error DOOR.SYS holds no caller"},
    {"100 MB of NUL bytes", "door32.sys",
     [](const fs::path& p) {
         write_file(p, "");
         // Growing the file fills it with NUL bytes without writing them one by one. 100u << 20 is
         // 104857600 bytes.
         fs::resize_file(p, 100u << 20);
     },
     "\xFE Error DOOR32.SYS holds no caller"},
    {"a caller followed by 100 MB", "door.sys",
     [](const fs::path& p) {
         write_file(p, lines(door_sys_lines(), "\n"));
         // The 52 good lines come first and the NUL bytes form one huge line after them, so the
         // caller must be found without reading to the end.
         fs::resize_file(p, 100u << 20);
     },
     nullptr},
};

TEST_F(DropSession, FilesWithNoCaller) {
    for (const NoCallerCase& c : kNoCallerCases) {
        SCOPED_TRACE(c.name);
        // A drop file left by the case before could be found instead of this one, as a door32.sys
        // is taken before a DOOR.SYS. The settings file has to stay, because SetUp writes it only
        // once.
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename() != "vexochat.ini") fs::remove(e.path());
        c.write(dir / c.file);
        kit_init();
        console_reset();
        start({});
        if (c.message == nullptr) {
            EXPECT_EQ(load(), -1);
            EXPECT_EQ(Door.ExitInfo.UserName().str(), "Marta Kowalski");
            write_back_records();
        } else {
            EXPECT_EQ(load(), 1);
            EXPECT_EQ(screen_row(1).substr(0, std::string(c.message).size()), c.message);
            EXPECT_NE(screen_row(2).find(c.file), std::string::npos) << screen_row(2);
            // A failed load must not leave the records marked as loaded, or later code would take
            // them for a caller's.
            EXPECT_FALSE(Door.RecordsLoaded);
        }
    }
}

}  // namespace

namespace {

class DropLocal : public door_test::RecordsSession {
protected:
    std::optional<std::string> old_link;
    void SetUp() override {
        RecordsSession::SetUp();
        // A link named in the environment of the test run would turn the first half of the test
        // into a remote session, so it is put aside and restored in TearDown.
        if (const char* v = std::getenv("VEXOCHAT_LINK")) old_link = v;
        unsetenv("VEXOCHAT_LINK");
    }
    void TearDown() override {
        if (old_link)
            setenv("VEXOCHAT_LINK", old_link->c_str(), 1);
        else
            unsetenv("VEXOCHAT_LINK");
        RecordsSession::TearDown();
    }
};

// Comm type 0 is a local session; a host that writes 0 for a caller it
// hands over (WWIV does) names the line in VEXOCHAT_LINK instead.
TEST_F(DropLocal, CommTypeZeroIsLocalUnlessTheLinkIsNamed) {
    std::vector<std::string> a = kDoor32;
    a[0] = "0";
    write_file(dir / "door32.sys", lines(a));
    start({});
    EXPECT_TRUE(Door.LocalMode);
    EXPECT_EQ(Door.BaudRate, 0);

    kit_init();
    setenv("VEXOCHAT_LINK", "stdio", 1);
    start({});
    EXPECT_FALSE(Door.LocalMode);
    EXPECT_EQ(Door.BaudRate, 115200);
    EXPECT_EQ(Door.ComPort, 1);
}

}  // namespace

namespace {

using Told = HookCalls<HostLine>;

// The platform hears what the file says of the line before the link opens;
// comm type 0 is a local session unless VEXOCHAT_LINK names a link (one host
// writes 0 with the caller's socket in the handle line).
TEST_F(DropProbe, ThePlatformIsToldTheLineAndCommTypeZeroIsLocal) {
    std::vector<std::string> local = kDoor32;
    local[0] = "0";
    local[1] = "7";
    write_file(dir / "DOOR32.SYS", lines(local));
    for (bool link_named : {false, true}) {
        SCOPED_TRACE(link_named);
        kit_init();
        // The count is static and outlives each round, so it is cleared to make the check for
        // exactly one call hold in both.
        Told::count = 0;
        // The hook is called from within the start, so it must be in place before it. It is taken
        // out again afterwards so that other tests don't report to it.
        Plat.host_line_known = Told::record;
        if (link_named) setenv("VEXOCHAT_LINK", "fd:7,telnet", 1);
        start({});
        unsetenv("VEXOCHAT_LINK");
        Plat.host_line_known = nullptr;
        EXPECT_EQ(Told::count, 1);
        EXPECT_TRUE(Told::last.known);
        // The platform gets the values as the file has them, 0 and 7, even when a link is named.
        // Only the door's own choice of local or remote changes between the two rounds.
        EXPECT_EQ(Told::last.comm_type, 0);
        EXPECT_EQ(Told::last.handle, 7);
        EXPECT_EQ(Door.LocalMode, !link_named);
    }
}

}  // namespace
