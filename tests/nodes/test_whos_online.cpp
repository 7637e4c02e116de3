// The who's-online screen: its rows for a USERON.BBS of several nodes, the
// live refresh that sends only what changed, the keys, leaving, and the
// host's file missing, empty, held or cut short.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "console/local_console.h"
#include "door/door_state.h"
#include "door/host_records.h"
#include "door/input.h"
#include "door/output.h"
#include "door/records_fixture.h"
#include "nodes/hostile_bytes.h"
#include "nodes/node_activity.h"
#include "nodes/whos_online.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using door_test::dos_name;
using door_test::read_file;
using door_test::RecordsSession;
using door_test::write_file;

struct Node {
    std::string name;
    std::uint16_t baud;
    std::string city;
    std::uint8_t status, attribute;
    std::uint16_t calls;
};

// Node 1 is this one, at the console; 3 is free, with leftovers of its last
// caller; 4 does not want to be disturbed; 5 is at the host doing something
// the host does not name.
const std::vector<Node> kNodes = {
    {"Bob Smith", 0, "Leiden", 3, 0, 12},
    {"Ann Lee", 2400, "Amsterdam", 0, 0, 345},
    {"", 9600, "Nowhere", 3, 0, 99},
    {"Dee", 33600, "Delft", 3, 0x08, 7},
    {"Eve", 14400, "Utrecht", 9, 0, 1},
};

// The sysop's keyboard, running a script on the fake clock: each step
// runs once the clock reaches its time, whenever the door looks for a key.
class ScriptedKeyboard : public LocalKeyboard {
public:
    explicit ScriptedKeyboard(FakeClock& clock) : clock_(clock) {}
    std::deque<std::uint8_t> keys;
    std::deque<std::pair<std::int64_t, std::function<void()>>> steps;

    void at(std::int64_t when, std::function<void()> step) { steps.emplace_back(when, std::move(step)); }
    void type(const std::string& s) {
        for (char c : s) keys.push_back(static_cast<std::uint8_t>(c));
    }
    bool key_ready() override {
        while (!steps.empty() && steps.front().first <= clock_.now_hundredths) {
            auto step = std::move(steps.front().second);
            steps.pop_front();
            step();
        }
        return !keys.empty();
    }
    std::uint8_t read_key() override {
        if (keys.empty()) return 0;
        std::uint8_t k = keys.front();
        keys.pop_front();
        return k;
    }
    void flush() override { keys.clear(); }
    void stuff_key(std::uint8_t, std::uint8_t) override {}

private:
    FakeClock& clock_;
};

class WhosOnline : public RecordsSession {
protected:
    ScriptedKeyboard kb{fake.clock};
    std::string old_ra;
    bool had_ra = false;
    std::int64_t t0 = 0;

    void SetUp() override {
        RecordsSession::SetUp();
        if (const char* ra = std::getenv("RA")) {
            had_ra = true;
            old_ra = ra;
        }
        setenv("RA", dos_name(dir).c_str(), 1);
        start_remote();
        load_records();
        Plat.keyboard = &kb;
        Door.NodeNumber = 1;
        Door.Config.SetUserOnCodes(1);
        Door.ExitInfo.SetUserName("Bob Smith");
        Door.ExitInfo.SetHandle("Zed");
        write_useron(kNodes);
        write_file(dir / "USERDOES.1", "\r\n");
        write_file(dir / "USERDOES.2", "VexoChat!!!\r\nsecond line\r\n");
        t0 = fake.clock.now_hundredths;
    }

    void TearDown() override {
        if (had_ra)
            setenv("RA", old_ra.c_str(), 1);
        else
            unsetenv("RA");
        RecordsSession::TearDown();
    }

public:
    void write_useron(const std::vector<Node>& nodes, const std::string& tail = "") {
        std::string bytes;
        for (const Node& n : nodes) {
            UserOnRecord r;
            r.bytes.fill(0xEE);
            r.SetName(Text(n.name));
            r.SetHandle("handle");
            r.SetLine(1);
            r.SetBaud(n.baud);
            r.SetCity(Text(n.city));
            r.SetStatus(n.status);
            r.SetAttribute(n.attribute);
            r.SetCalls(n.calls);
            bytes.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
        }
        write_file(dir / "USERON.BBS", bytes + tail);
    }

protected:
    // Sends ESC from the sysop's side at the given time after the start.
    void leave_at(std::int64_t after) {
        kb.at(t0 + after, [this] { kb.type("\x1B"); });
    }
};

// A row of dark grey dots between the frame's borders, with texts placed.
std::string dotted_row(char left, const std::vector<std::pair<int, std::string>>& placed) {
    std::string row = std::string(1, left) + std::string(77, '.') + "\xB3" + " ";
    for (const auto& [col, text] : placed) row.replace(static_cast<std::size_t>(col - 1), text.size(), text);
    return row;
}

// The activity row for a text: centred between dots, framed by a dot each
// side.
std::string activity_row(const std::string& text) {
    if (text.empty()) return dotted_row('\xF9', {});
    std::size_t p = (75 - text.size()) / 2;
    return dotted_row('\xF9', {{static_cast<int>(2 + p), "." + text + "."}});
}

struct RowCase {
    const char* name;
    int row;
    std::string expected;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

const std::string kLastFooter =
    "\xC0\xC4\xC4*~'`^`'~*-,._.,-*/ (R)edraw (1..5)Send Message to node \\*-,._.,-*~'`^`'~*\xC4\xC4\xD9 ";

const RowCase kRowCases[] = {
    {"Header", 1, "\xDA\\Node 1/'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*\xC4\xC4\xBF "},
    {"LocalCaller", 2,
     dotted_row(':', {{3, ".Bob Smith."}, {39, ".Leiden."}, {65, ".12."}, {72, ".LOCAL."}})},
    // This node's own activity, written as the screen opened.
    {"OwnActivity", 3, activity_row(", LOOKING WHO'S ONLINE")},
    {"Footer", 4,
     "\xC0\xC4\xC4*~'`^`'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*\xC4\xC4\xD9 "},
    {"SecondHeader", 5, "\xDA\\Node 2/'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*-,._.,-*~'`^`'~*\xC4\xC4\xBF "},
    {"RemoteCaller", 6,
     dotted_row(':', {{3, ".Ann Lee."}, {39, ".Amsterdam."}, {65, ".345."}, {72, ".2400."}})},
    // Eleven bytes: 32 dots before, columns 2 to 33.
    {"ActivityFileFirstLine", 7, activity_row("VexoChat!!!")},
    {"FreeNameRow", 10, dotted_row(':', {})},
    {"FreeActivityRow", 11, dotted_row('\xF9', {})},
    {"DoNotDisturbNode", 14, dotted_row(':', {{3, ".Dee."}, {39, ".Delft."}, {65, ".7."}, {72, ".33600."}})},
    {"StatusTextOfDoNotDisturbNode", 15, activity_row("In a door")},
    // A status the host does not name, and no activity file.
    {"UnknownStatus", 19, activity_row("")},
    {"LastFooter", 20, kLastFooter},
    {"BelowTheFrame", 21, std::string(80, ' ')},
};

class WhosOnlineRows : public WhosOnline, public ::testing::WithParamInterface<RowCase> {};

// Without save and restore the screen stays as drawn once it is left.
TEST_P(WhosOnlineRows, ShowTheNodes) {
    const RowCase& c = GetParam();
    leave_at(50);
    show_whos_online(false);
    EXPECT_EQ(screen_row(c.row), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Screen, WhosOnlineRows, ::testing::ValuesIn(kRowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WhosOnline, ColoursOfTheRows) {
    leave_at(50);
    show_whos_online(false);
    struct Cell {
        int col, row;
        std::uint8_t attr;
    };
    const Cell cells[] = {
        {1, 1, 0x01},  {3, 1, 0x0F},  {4, 1, 0x07},  {5, 1, 0x08}, {8, 1, 0x0F}, {9, 1, 0x01},  // header
        {2, 6, 0x08},  {3, 6, 0x0F},  {4, 6, 0x0F},  {40, 6, 0x03}, {49, 6, 0x0F}, {73, 6, 0x03},  // names
        {79, 6, 0x01}, {33, 7, 0x08}, {34, 7, 0x0F}, {35, 7, 0x0B}, {46, 7, 0x0F}, {47, 7, 0x08},  // activity
    };
    for (const Cell& c : cells)
        EXPECT_EQ(screen_attr(c.col, c.row), c.attr) << "column " << c.col << ", row " << c.row;
}

struct FileCase {
    const char* name;
    std::function<void(WhosOnline&)> prepare;
    int last_row;  // of the frame; 0: no screen at all
    std::string keys_named;
    int min_slices = 0;  // time slices given away while trying to open it
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// USERON.BBS as the host may leave it.
class UserOnFile : public WhosOnline, public ::testing::WithParamInterface<FileCase> {};

const std::vector<Node> kSevenNodes(7, Node{"Someone", 2400, "Town", 0, 0, 1});

const FileCase kFileCases[] = {
    {"Missing", [](WhosOnline&) { fs::remove("USERON.BBS"); }, 0, ""},
    {"Empty", [](WhosOnline&) { write_file("USERON.BBS", ""); }, 0, ""},
    // Another process holds it: every attempt is refused.
    {"Held",
     [](WhosOnline&) {
         fs::remove("USERON.BBS");
         fs::create_directory("USERON.BBS");
     },
     0, "", 999},
    {"OnlyAShortRecord", [](WhosOnline& t) { t.write_useron({}, std::string(100, 'z')); }, 0, ""},
    // The host in the middle of writing the third record.
    {"ShortLastRecord", [](WhosOnline& t) { t.write_useron({kNodes[0], kNodes[1]}, std::string(100, 'z')); }, 8,
     "(1..2)"},
    {"SeventhRecordNeverShown", [](WhosOnline& t) { t.write_useron(kSevenNodes); }, 24, "(1..6)"},
};

TEST_P(UserOnFile, DecidesWhetherAndHowTheScreenShows) {
    const FileCase& c = GetParam();
    c.prepare(*this);
    set_node_doing("CHATTING");
    door_write("before");
    fake.link.tx.clear();
    std::int64_t slices = fake.clock.slices;
    std::string during_activity;
    kb.at(t0 + 50, [&] {
        during_activity = read_file(dir / "USERDOES.1");
        kb.type("\x1B");
    });
    show_whos_online(true);
    EXPECT_FALSE(Door.InWhosOnline);
    EXPECT_EQ(read_file(dir / "USERDOES.1"), "CHATTING\r\n");
    EXPECT_EQ(Door.ActivityText, Text("CHATTING"));
    if (c.last_row == 0) {
        // Not shown at all: nothing sent, nothing saved, the screen as it was.
        EXPECT_EQ(fake.link.tx, "");
        EXPECT_EQ(Console.stack_depth, 0);
        EXPECT_EQ(screen_row(1).substr(0, 6), "before");
        // A held file costs its bounded attempts, each giving the processor
        // away, and no more.
        EXPECT_GE(fake.clock.slices - slices, c.min_slices);
        EXPECT_LT(fake.clock.slices - slices, c.min_slices + 100);
        return;
    }
    EXPECT_EQ(during_activity, ", LOOKING WHO'S ONLINE\r\n");
    EXPECT_NE(fake.link.tx.find(c.keys_named), std::string::npos);
    EXPECT_EQ(fake.link.tx.find("(1..7)"), std::string::npos);
    EXPECT_EQ(screen_row(1).substr(0, 6), "before");
}

INSTANTIATE_TEST_SUITE_P(Host, UserOnFile, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Names, cities and activity lines are other callers' texts: their control
// bytes reach neither terminal, what is left of them shows in its place.
TEST_F(WhosOnline, ControlBytesOfOtherCallersReachNoTerminal) {
    write_useron({kNodes[0], {"\x1B]52;c;QQ==\x07" "Ann", 2400, "\x1B]0;x\x07" "Delft", 3, 0, 5}});
    write_file(dir / "USERDOES.2", "\x1B[6n\x07" "Doing\x1B]52;c;QQ==\x07\r\n");
    fake.link.tx.clear();
    leave_at(50);
    show_whos_online(false);
    EXPECT_EQ(hostile::stray_control(fake.link.tx), "");
    EXPECT_EQ(screen_row(6), dotted_row(':', {{3, ".]52;c;QQ==Ann."}, {39, ".]0;xDelft."}, {65, ".5."}, {72, ".2400."}}));
    EXPECT_EQ(screen_row(7), activity_row("[6nDoing]52;c;QQ=="));
}

TEST_F(WhosOnline, TheFrameFillsItsRowsAndNoMore) {
    write_useron({kNodes[0], kNodes[1]}, std::string(100, 'z'));
    leave_at(50);
    show_whos_online(false);
    EXPECT_EQ(screen_row(8).substr(0, 3), "\xC0\xC4\xC4");
    EXPECT_NE(screen_row(8).find("(1..2)Send Message to node"), std::string::npos);
    EXPECT_EQ(screen_row(9), std::string(80, ' '));
}

TEST_F(WhosOnline, AnUnchangedScreenSendsNothing) {
    std::size_t after_first = 0, ten_seconds_later = 0;
    kb.at(t0 + 100, [&] { after_first = fake.link.tx.size(); });
    kb.at(t0 + 1100, [&] {
        ten_seconds_later = fake.link.tx.size();
        kb.type("\x1B");
    });
    show_whos_online(true);
    EXPECT_GT(after_first, 0u);
    EXPECT_EQ(ten_seconds_later, after_first);
}

TEST_F(WhosOnline, OneNodesNewActivitySendsOnlyItsRow) {
    std::size_t before_change = 0;
    std::string sent;
    std::string row7;
    kb.at(t0 + 100, [&] {
        before_change = fake.link.tx.size();
        write_file(dir / "USERDOES.2", "Reading the news\r\n");
    });
    kb.at(t0 + 200, [&] {
        sent = fake.link.tx.substr(before_change);
        row7 = screen_row(7);
        kb.type("\x1B");
    });
    show_whos_online(true);
    EXPECT_EQ(row7, activity_row("Reading the news"));
    // The activity row of node 2 is drawn again, and then the cursor goes
    // back out of the way; nothing else.
    std::vector<std::string> places;
    std::regex place("\x1B\\[([0-9]+;[0-9]+)f");
    for (auto it = std::sregex_iterator(sent.begin(), sent.end(), place); it != std::sregex_iterator(); ++it)
        places.push_back((*it)[1]);
    EXPECT_EQ(places, (std::vector<std::string>{"7;2", "24;80"}));
    EXPECT_NE(sent.find("Reading the news"), std::string::npos);
    EXPECT_EQ(sent.find("Ann Lee"), std::string::npos);
}

TEST_F(WhosOnline, ANodeFreedAndTakenAgainShowsItsActivityAgain) {
    std::string row7;
    kb.at(t0 + 100, [&] {
        std::vector<Node> nodes = kNodes;
        nodes[1].name = "";
        write_useron(nodes);
    });
    kb.at(t0 + 200, [&] { write_useron(kNodes); });
    kb.at(t0 + 300, [&] {
        row7 = screen_row(7);
        kb.type("\x1B");
    });
    show_whos_online(true);
    EXPECT_EQ(row7, activity_row("VexoChat!!!"));
}

TEST_F(WhosOnline, AnActivityFileHeldByItsNodeKeepsTheLastText) {
    std::string row7;
    kb.at(t0 + 100, [&] {
        fs::remove(dir / "USERDOES.2");
        fs::create_directory(dir / "USERDOES.2");
    });
    kb.at(t0 + 2000, [&] {
        row7 = screen_row(7);
        kb.type("\x1B");
    });
    show_whos_online(true);
    EXPECT_EQ(row7, activity_row("VexoChat!!!"));
}

TEST_F(WhosOnline, TheScreenEndsWhenUserOnGoesAway) {
    door_write("before");
    kb.at(t0 + 100, [&] { fs::remove(dir / "USERON.BBS"); });
    show_whos_online(true);
    EXPECT_FALSE(Door.InWhosOnline);
    EXPECT_EQ(Console.stack_depth, 0);
    EXPECT_EQ(screen_row(1).substr(0, 6), "before");
}

TEST_F(WhosOnline, LeavingRestoresBothScreensAndTheActivityFile) {
    set_node_doing("CHATTING");
    door_write("before");
    fake.link.tx.clear();
    fake.link.arrive("\x1B", t0 + 100);
    show_whos_online(true);
    EXPECT_FALSE(Door.InWhosOnline);
    EXPECT_EQ(read_file(dir / "USERDOES.1"), "CHATTING\r\n");
    EXPECT_EQ(screen_row(1).substr(0, 7), "before ");
    EXPECT_EQ(screen_row(2), std::string(80, ' '));
    // The caller's screen was cleared and drawn again from the saved one.
    std::size_t last_clear = fake.link.tx.rfind("\x1B[2J");
    ASSERT_NE(last_clear, std::string::npos);
    std::string redraw = fake.link.tx.substr(last_clear);
    EXPECT_NE(redraw.find("before"), std::string::npos);
    EXPECT_EQ(redraw.find("Node"), std::string::npos);
}

TEST_F(WhosOnline, EmptyActivityAtTheStartIsWrittenBackAsAnEmptyLine) {
    leave_at(50);
    show_whos_online(true);
    EXPECT_EQ(read_file(dir / "USERDOES.1"), "\r\n");
}

struct KeyCase {
    const char* name;
    std::string local, remote;  // keys after the screen has opened
    std::string sent;           // must be sent while the screen is open; empty: see `not_sent`
    std::string not_sent;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class WhosOnlineKeys : public WhosOnline, public ::testing::WithParamInterface<KeyCase> {};

// Node 3 is free, 4 does not want to be disturbed: the messages are refused
// on the screen of their own, which shows that the key chose the node.
const KeyCase kKeyCases[] = {
    {"DigitChoosesANode", "3", "", "NO ONE ON NODE 3", ""},
    {"RemoteDigitChoosesANode", "", "4", "DO NOT DISTURB THIS NODE4", ""},
    {"DigitOfItsOwnNode", "1", "", "YEAH RIGHT", ""},
    {"DigitPastTheCountIsIgnored", "6", "", "", "NODE"},
    {"ZeroIsIgnored", "0", "", "", "NODE"},
    // CTRL-O inside the screen opens no second one.
    {"CtrlOInsideDoesNothing", "\x0F", "", "", "\x1B[2J"},
};

TEST_P(WhosOnlineKeys, AreServed) {
    const KeyCase& c = GetParam();
    std::size_t opened = 0;
    std::string sent;
    kb.at(t0 + 100, [&] {
        opened = fake.link.tx.size();
        kb.type(c.local);
        if (!c.remote.empty()) fake.link.arrive(c.remote, fake.clock.now_hundredths);
    });
    kb.at(t0 + 1000, [&] {
        sent = fake.link.tx.substr(opened);
        kb.type("\x1B");
    });
    show_whos_online(true);
    if (!c.sent.empty()) {
        EXPECT_NE(sent.find(c.sent), std::string::npos) << sent;
    }
    if (!c.not_sent.empty()) {
        EXPECT_EQ(sent.find(c.not_sent), std::string::npos) << sent;
    }
    EXPECT_FALSE(Door.InWhosOnline);
    EXPECT_EQ(Console.stack_depth, 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, WhosOnlineKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RedrawCase {
    const char* name;
    std::string local, remote;
    bool redraws_at_once;
};

void PrintTo(const RedrawCase& c, std::ostream* os) { *os << c.name; }

class RedrawKeys : public WhosOnline, public ::testing::WithParamInterface<RedrawCase> {};

// The new activity shows as soon as the key has come, not a refresh later.
TEST_P(RedrawKeys, ReadAgainAtOnce) {
    const RedrawCase& c = GetParam();
    std::string row7 = "unseen";
    kb.at(t0 + 101, [&] {
        write_file(dir / "USERDOES.2", "Reading the news\r\n");
        kb.type(c.local);
        if (!c.remote.empty()) fake.link.arrive(c.remote, fake.clock.now_hundredths);
    });
    kb.at(t0 + 104, [&] {
        row7 = screen_row(7);
        kb.type("\x1B");
    });
    show_whos_online(true);
    EXPECT_EQ(row7 == activity_row("Reading the news"), c.redraws_at_once) << row7;
}

const RedrawCase kRedrawCases[] = {
    {"UpperR", "R", "", true},
    {"LowerR", "r", "", true},
    // Only the key's low eight bits count: Insert is 256 + 82, an "R".
    {"RemoteInsert", "", "\xE0", true},
    {"OtherKeyWaits", "x", "", false},
};

INSTANTIATE_TEST_SUITE_P(Keys, RedrawKeys, ::testing::ValuesIn(kRedrawCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CtrlOCase {
    const char* name;
    bool remote;
};

class CtrlO : public WhosOnline, public ::testing::WithParamInterface<CtrlOCase> {};

TEST_P(CtrlO, FromEitherSideShowsTheScreenAndYieldsNothing) {
    std::string row1;
    if (GetParam().remote)
        fake.link.arrive("\x0F", t0);
    else
        kb.type("\x0F");
    kb.at(t0 + 100, [&] {
        row1 = screen_row(1);
        kb.type("\x1B");
    });
    std::int32_t k = door_get_key();
    EXPECT_EQ(k, kKeyHandled);
    EXPECT_EQ(row1.substr(0, 8), "\xDA\\Node 1");
    EXPECT_FALSE(Door.InWhosOnline);
}

INSTANTIATE_TEST_SUITE_P(Sides, CtrlO, ::testing::Values(CtrlOCase{"Local", false}, CtrlOCase{"Remote", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WhosOnline, WhoCodeOpensTheScreenBeforeTheText) {
    std::string row1;
    kb.at(t0 + 100, [&] {
        row1 = screen_row(1);
        kb.type("\x1B");
    });
    door_write("@WHO@after");
    EXPECT_EQ(row1.substr(0, 8), "\xDA\\Node 1");
    EXPECT_EQ(screen_row(1).substr(0, 5), "after");
}

// Names and cities are other callers' text: their information codes show,
// the codes that act stay as they are.
TEST_F(WhosOnline, CodesInOtherCallersTextsDoNotAct) {
    std::vector<Node> nodes = kNodes;
    nodes[1].name = "@WHO@";
    nodes[1].city = "@HANDLE@@QORCLIK@";
    write_useron(nodes);
    write_file(dir / "USERDOES.2", "@QORCLIK@\r\n");
    std::string row6, row7;
    int depth = 0;
    kb.at(t0 + 100, [&] {
        row6 = screen_row(6);
        row7 = screen_row(7);
        depth = Console.stack_depth;
        kb.type("\x1B");
    });
    EXPECT_NO_THROW(show_whos_online(true));
    EXPECT_FALSE(Door.CarrierLost);
    EXPECT_EQ(fake.link.tx.find("ATH0"), std::string::npos);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(row6.substr(2, 7), ".@WHO@.");
    EXPECT_EQ(row6.substr(38, 14), ".Zed@QORCLIK@.");
    EXPECT_EQ(row7, activity_row("@QORCLIK@"));
    // Normal text still draws afterwards.
    door_write("@X0Fstill here");
    EXPECT_EQ(screen_row(1).substr(0, 10), "still here");
}

}  // namespace
