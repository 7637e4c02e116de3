// DOOR32.SYS and DOOR.SYS as hosts write them: the lines, the values hosts
// really put in them, the file found by /D or in the current directory,
// and the switches it supplies.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/drop_files.h"
#include "door/door_state.h"
#include "door/records_fixture.h"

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
    EXPECT_EQ(drop_file_lines("a\r\nb\nc", 10), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(drop_file_lines("a\n\nb\n", 10), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(drop_file_lines("a\nb\nc\n", 2), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(drop_file_lines(std::string(1000, 'x') + "\nb", 10)[0].size(), 255u);
    EXPECT_TRUE(drop_file_lines("", 10).empty());
}

TEST(DropNumber, WhatHostsWrite) {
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
    EXPECT_EQ(r.BaudRate(), 65535);
    EXPECT_EQ(r.RecordNumber(), 7);
    EXPECT_EQ(r.Attribute1() & 0x08, 0x08);
    EXPECT_EQ(r.Language(), 1);
}

TEST(DoorSys, EveryLineRead) {
    DropInfo info;
    drop_info_from(parse_door_sys(lines(door_sys_lines(), "\n")), DropKind::DoorSys, info);
    EXPECT_EQ(info.CommType, 1);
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

    kit_init();
    write_file(dir / "Node1" / "mydrop", lines(kDoor32));
    start({"-d" + (dir / "Node1" / "mydrop").string()});
    EXPECT_EQ(Door.Drop.Kind, DropKind::Door32);
    EXPECT_EQ(Door.Drop.Path, (dir / "Node1" / "mydrop").string());
}

}  // namespace
