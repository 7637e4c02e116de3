// The who's-on codes: the callers on the other nodes from USERON.BBS and
// their activity files, free slots, the table's reload once per second.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "codes/expand_codes.h"
#include "door/door_fixture.h"
#include "door/door_state.h"
#include "door/host_records.h"

namespace {

using door_test::DoorSession;
namespace fs = std::filesystem;

const std::string ESC = "\x1B";
const std::string kFreeShort = ESC + "[0;36mFREE FOR A DUDE!" + ESC + "[1;37m";

struct Node {
    std::string name, handle;
    std::uint8_t line;
    std::uint16_t baud;
    std::string city;
    std::uint8_t status, attribute;
    std::uint16_t calls;
};

UserOnRecord record_of(const Node& n) {
    UserOnRecord r;
    // The bytes no field names are carried along; fill them to show that.
    r.bytes.fill(0xEE);
    r.SetName(Text(n.name));
    r.SetHandle(Text(n.handle));
    r.SetLine(n.line);
    r.SetBaud(n.baud);
    r.SetCity(Text(n.city));
    r.SetStatus(n.status);
    r.SetAttribute(n.attribute);
    r.SetCalls(n.calls);
    return r;
}

// Node 2 is free; its other fields hold leftovers that must not show.
const std::vector<Node> kNodes = {
    {"Alice Cooper", "Alice", 1, 0, "Amsterdam", 4, 0x05, 321},
    {"", "Ghost", 2, 9600, "Nowhere", 3, 0x08, 99},
    {"Carl", "C", 3, 33600, "Rotterdam", 9, 0x08, 7},
    {"Dora", "D", 4, 2400, "Delft", 0, 0x10, 1},
};

class WhosOnCodes : public DoorSession {
protected:
    fs::path dir;
    std::string old_ra;
    bool had_ra = false;

    void SetUp() override {
        DoorSession::SetUp();
        dir = door_test::make_temp_dir("whoson");
        if (const char* ra = std::getenv("RA")) {
            had_ra = true;
            old_ra = ra;
        }
        setenv("RA", door_test::dos_name(dir).c_str(), 1);
        Door.RecordsLoaded = true;
        Door.RemoteFg = 7;
        Door.RemoteBg = 0;
        Door.Config.SetUserOnCodes(1);
        Door.Config.SetSystemPath(Text(door_test::dos_name(dir)));
        fake.clock.set_time(10, 0, 0);
        write_useron(kNodes);
        put(dir / "USERDOES.1", "Chatting, LOOKING WHO'S ONLINE\r\nsecond line\r\n");
        put(dir / "USERDOES.2", "left over from an earlier caller\r\n");
    }

    void TearDown() override {
        if (had_ra) setenv("RA", old_ra.c_str(), 1);
        else unsetenv("RA");
        fs::remove_all(dir);
    }

    static void put(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }

    void write_useron(const std::vector<Node>& nodes, std::size_t extra_bytes = 0) {
        std::string bytes;
        for (const Node& n : nodes) {
            UserOnRecord r = record_of(n);
            bytes.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
        }
        bytes.append(extra_bytes, 'z');
        put(dir / "USERON.BBS", bytes);
    }

    std::string expand(const std::string& s) { return expand_codes(Text(s)).str(); }
};

struct SlotCase {
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }

const SlotCase kSlotCases[] = {
    {"Name", "@USERON1NAME@", "Alice Cooper"},
    {"ShortName", "@USERON1SNAME@", "Alice Cooper"},
    {"ShortNameWidth", "[@USERON1SNAME:15@]", "[Alice Cooper   ]"},
    {"Handle", "@USERON1HANDLE@", "Alice"},
    {"FlagPicture", "@USERON1DISTURB@", "X-X-----"},
    {"DisturbBit3", "@USERON3DISTURB@", "ON"},
    {"DisturbBit4", "@USERON4DISTURB@", "ON"},
    {"Line", "@USERON3LINE@", "3"},
    {"LocalBaud", "@USERON1BAUD@", "LOCAL"},
    {"Baud", "@USERON3BAUD@", "33600"},
    {"City", "@USERON1CITY@", "Amsterdam"},
    {"Calls", "@USERON1CALLS@", "321"},
    {"Status", "@USERON1STATUS@", "Chatting with sysop"},
    {"StatusZero", "@USERON4STATUS@", "Browsing a menu"},
    {"StatusUnknown", "[@USERON3STATUS@]", "[]"},
    {"Doing", "@USERON1DOING@", "Chatting, LOOKING WHO'S ONLINE"},
    {"DoingWithoutFile", "[@USERON3DOING@]", "[]"},
    {"TwoSlots", "@USERON1SNAME@|@USERON3SNAME@", "Alice Cooper|Carl"},
    {"AnyCaseAndModifiers", "@useron1name:U@ @UserOn4City:7R@", "ALICE COOPER   Delft"},
    // Node 2 is free.
    {"FreeName", "@USERON2NAME@", "FREE FOR A DUDE!"},
    {"FreeHandle", "@USERON2HANDLE@", "FREE FOR A DUDE!"},
    {"FreeShortName", "@USERON2SNAME@", kFreeShort},
    {"FreeShortNameWidth", "[@USERON2SNAME:20@]", "[" + kFreeShort + "    ]"},
    {"FreeShortNameRight", "[@USERON2SNAME:20R@]", "[    " + kFreeShort + "]"},
    // The 14 control bytes are added to the width, but the cut counts from the
    // start: a narrow field keeps fewer visible columns than it asks for.
    {"FreeShortNameNarrow", "[@USERON2SNAME:4@]", "[" + ESC + "[0;36mFREE FOR A ]"},
    {"FreeRest", "[@USERON2DISTURB@|@USERON2LINE@|@USERON2BAUD@|@USERON2CITY@|@USERON2CALLS@|"
                 "@USERON2STATUS@|@USERON2DOING@]",
     "[||||||]"},
    // Only slots that were loaded exist.
    {"BeyondTheFile", "@USERON5NAME@", "@USERON5NAME@"},
    {"SlotTenIsNotSlotOne", "@USERON1NAME@ @USERON10NAME@", "Alice Cooper @USERON10NAME@"},
    {"NoSuchCode", "@USERON1AGE@ @USERON@", "@USERON1AGE@ @USERON@"},
};

class Slots : public WhosOnCodes, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(Slots, FromTheTable) {
    const SlotCase& c = GetParam();
    EXPECT_EQ(expand(c.text), c.expected);
    // The free slot stays free for the next text.
    EXPECT_EQ(expand("@USERON2NAME@"), "FREE FOR A DUDE!");
    EXPECT_EQ(Door.WidthOffset, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Slots, ::testing::ValuesIn(kSlotCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WhosOnCodes, StayAsWrittenWhenTheHostDoesNotOfferThem) {
    Door.Config.SetUserOnCodes(0);
    EXPECT_EQ(expand("@USERON1NAME@"), "@USERON1NAME@");
    Door.Config.SetUserOnCodes(1);
    Door.RecordsLoaded = false;
    EXPECT_EQ(expand("@USERON1NAME@"), "@USERON1NAME@");
}

// A value of an earlier group can bring the who's-on codes in: they test the
// text as it stands.
TEST_F(WhosOnCodes, ReachedFromAnEarlierValue) {
    Door.ExitInfo.SetHandle("@USERON3NAME@");
    EXPECT_EQ(expand("@HANDLE@"), "Carl");
    // A slot's value can carry the code of a later slot, not of an earlier one.
    std::vector<Node> nodes = kNodes;
    nodes[0].city = "@USERON3NAME@";
    nodes[2].city = "@USERON1NAME@";
    write_useron(nodes);
    fake.clock.set_time(10, 0, 1);
    EXPECT_EQ(expand("@USERON1CITY@ @USERON3CITY@"), "Carl @USERON1NAME@");
}

TEST_F(WhosOnCodes, TenSlotsAtMost) {
    std::vector<Node> nodes;
    for (int i = 1; i <= 12; ++i)
        nodes.push_back({"Caller " + std::to_string(i), "", static_cast<std::uint8_t>(i), 0, "", 0, 0, 0});
    write_useron(nodes);
    EXPECT_EQ(expand("@USERON10NAME@|@USERON11NAME@|@USERON12NAME@"), "Caller 10|@USERON11NAME@|@USERON12NAME@");
    EXPECT_EQ(Door.UserOnCount, 10);
}

// A record cut short at the end of the file is left out; the whole ones
// before it still count.
TEST_F(WhosOnCodes, ShortLastRecordIsLeftOut) {
    write_useron({kNodes[0], kNodes[2]}, 100);
    EXPECT_EQ(expand("@USERON2NAME@ @USERON3NAME@"), "Carl @USERON3NAME@");
    EXPECT_EQ(Door.UserOnCount, 2);
}

TEST_F(WhosOnCodes, EmptyFileHasNoSlots) {
    write_useron({});
    EXPECT_EQ(expand("@USERON1NAME@"), "@USERON1NAME@");
}

// Within one clock second the table is read once; a later second, or an
// earlier one after midnight, reads the file again.
TEST_F(WhosOnCodes, ReadAtMostOncePerSecond) {
    EXPECT_EQ(expand("@USERON1NAME@"), "Alice Cooper");
    std::vector<Node> nodes = kNodes;
    nodes[0].name = "Zed";
    write_useron(nodes);
    fake.clock.set_time(10, 0, 0, 99);
    EXPECT_EQ(expand("@USERON1NAME@"), "Alice Cooper");
    fake.clock.set_time(10, 0, 1);
    EXPECT_EQ(expand("@USERON1NAME@"), "Zed");
    nodes[0].name = "Yves";
    write_useron(nodes);
    fake.clock.set_time(0, 0, 0);  // past midnight
    EXPECT_EQ(expand("@USERON1NAME@"), "Yves");
    // The table only loads for a text that asks for it.
    nodes[0].name = "Xena";
    write_useron(nodes);
    fake.clock.set_time(0, 0, 5);
    EXPECT_EQ(expand("@NAME@"), "");
    EXPECT_EQ(Door.UserOnLoadTime, 0);
    EXPECT_EQ(expand("@USERON1NAME@"), "Xena");
    EXPECT_EQ(Door.UserOnLoadTime, 5);
}

// The first text loads the table even at the second the empty table's time
// stands for.
TEST_F(WhosOnCodes, FirstUseLoadsAtMidnightToo) {
    fake.clock.set_time(0, 0, 0);
    EXPECT_EQ(Door.UserOnLoadTime, 0);
    EXPECT_EQ(expand("@USERON1NAME@"), "Alice Cooper");
}

// A missing file is given up at once; one that exists but will not open is
// tried 300 times, with a time slice given away between attempts.
TEST_F(WhosOnCodes, MissingOrLockedFile) {
    fs::remove(dir / "USERON.BBS");
    int slices = fake.clock.slices;
    EXPECT_EQ(expand("@USERON1NAME@"), "@USERON1NAME@");
    EXPECT_EQ(fake.clock.slices, slices);
    EXPECT_EQ(Door.FileMode, Door.ShareFileMode);

    fs::create_directory(dir / "USERON.BBS");  // exists, but opens as no file
    fake.clock.set_time(10, 0, 1);
    slices = fake.clock.slices;
    EXPECT_EQ(expand("@USERON1NAME@"), "@USERON1NAME@");
    EXPECT_EQ(fake.clock.slices - slices, 299);
    EXPECT_EQ(Door.FileMode, Door.ShareFileMode);
}

// The activity file's first line, however it ends, at most 255 bytes.
TEST_F(WhosOnCodes, ActivityFirstLine) {
    struct Case {
        const char* name;
        std::string file;
        std::string expected;
    };
    const Case cases[] = {
        {"LineFeedOnly", "walking\nthe dog\n", "walking"},
        {"NoLineEnd", "reading", "reading"},
        {"CarriageReturnOnly", "a\rb", "a"},
        {"EndOfFileMark", "typing\x1Aignored", "typing"},
        {"EmptyLine", "\r\nsecond\r\n", ""},
        {"EmptyFile", "", ""},
    };
    for (const Case& c : cases) {
        put(dir / "USERDOES.1", c.file);
        EXPECT_EQ(expand("[@USERON1DOING@]"), "[" + c.expected + "]") << c.name;
    }
    put(dir / "USERDOES.1", std::string(300, 'a') + "\r\n");
    EXPECT_EQ(expand("@USERON1DOING@"), std::string(255, 'a'));
    EXPECT_EQ(expand("12345@USERON1DOING@"), "12345" + std::string(250, 'a'));
}

// What the other nodes' callers filled in loses its control bytes; a
// colour code in it still shows.
TEST_F(WhosOnCodes, OtherCallersTextsLoseTheirControlBytes) {
    write_useron({{"\x1B]52;c;QQ==\x07" "Al", "\x1B]0;t\x07" "Al", 1, 0, "@X0C\x1B[6nDelft\x07", 4, 0, 1}});
    put(dir / "USERDOES.1", "\x1B]2;x\x07" "Chatting\x0B\r\n");
    EXPECT_EQ(expand("@USERON1NAME@|@USERON1SNAME@|@USERON1HANDLE@|@USERON1CITY@|@USERON1DOING@"),
              "]52;c;QQ==Al|]52;c;QQ==Al|]0;tAl|" + ESC + "[1;31m[6nDelft|]2;xChatting");
}

}  // namespace
