// Online messages: the message file as the editor writes it, the refusals,
// the display on the receiving node and its reply, and a message added by
// another process while the receiver shows the one before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "chat/caller_screen.h"
#include "door/door_state.h"
#include "door/host_records.h"
#include "door/output.h"
#include "door/records_fixture.h"
#include "nodes/hostile_bytes.h"
#include "door/supervision.h"
#include "nodes/node_activity.h"
#include "nodes/node_messages.h"
#include "platform/dos_files.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using door_test::dos_name;
using door_test::read_file;
using door_test::RecordsSession;
using door_test::write_file;

// What send_node_message puts between the text already in a message file and the new header. The
// colour code takes no cell on the screen, so the line shows there as 79 bars and a blank.
const std::string kSeparator = "@X0F" + std::string(79, '\xC4') + "\r\n";

// Used both to plant messages and to state what the editor must have written, so the two must keep
// one format. The backspace stands between the node number and the M: for node 3 the bytes are
// "3", backspace, "MESSAGE FROM ...".
std::string header_from(int node, const std::string& name) {
    return std::to_string(node) + "\x08MESSAGE FROM " + name + " AT NODE " + std::to_string(node) + "\r\n\r\n";
}

// Built from a braced list because a plain literal beginning with a zero byte would end there and
// give an empty string.
std::string ext(std::uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }
// BIOS scan codes of the arrow keys; each arrives as a zero byte and then the code.
const std::string kLeft = ext(75), kRight = ext(77), kDown = ext(80);

// The sysop's keyboard, with a look at the door each time it asks for a
// key: the screens can be seen while they are open.
class WatchedKeyboard : public LocalKeyboard {
public:
    // Tests also look here afterwards: what is left was never read, and an empty queue shows that
    // each typed key was taken.
    std::deque<std::uint8_t> keys;
    // Runs on each ask, not once per screen, so a hook that wants the first view needs a guard of
    // its own.
    std::function<void()> on_ask;

    // Adds behind what is already queued. The string's length counts, not a closing zero, so the
    // two bytes of an arrow key go in whole.
    void type(const std::string& s) {
        for (char c : s) keys.push_back(static_cast<std::uint8_t>(c));
    }
    // The hook runs before the queue is looked at, so a key it types is reported by this same ask.
    bool key_ready() override {
        if (on_ask) on_ask();
        return !keys.empty();
    }
    // An empty queue gives 0, which is also the first byte of an arrow key; only key_ready tells
    // the two apart.
    std::uint8_t read_key() override {
        if (keys.empty()) return 0;
        std::uint8_t k = keys.front();
        keys.pop_front();
        return k;
    }
    void flush() override { keys.clear(); }
    // Drops the key, so the queue holds nothing but what a test typed.
    void stuff_key(std::uint8_t, std::uint8_t) override {}
};

// The caller's line, with a look at every send.
class WatchedLink : public Link {
public:
    // Keeps a reference, not a copy: the inner link must outlive this one.
    explicit WatchedLink(Link& inner) : inner_(inner) {}
    // Gets the bytes the inner link took, once they are in it.
    std::function<void(const std::string&)> on_send;

    bool carrier() override { return inner_.carrier(); }
    bool data_ready() override { return inner_.data_ready(); }
    int read_byte() override { return inner_.read_byte(); }
    std::size_t send(const std::uint8_t* bytes, std::size_t n) override {
        if (slow_reader) {
            held.append(reinterpret_cast<const char*>(bytes), n);
            return n;
        }
        std::size_t taken = inner_.send(bytes, n);
        if (on_send) on_send(std::string(reinterpret_cast<const char*>(bytes), taken));
        return taken;
    }
    // A caller slow to read, as a socket with a full buffer: what is sent
    // waits in the link, and each flush passes a few bytes on.
    bool slow_reader = false;
    std::string held;
    void flush_output() override {
        std::string part = held.substr(0, 16);
        held.erase(0, part.size());
        if (part.empty()) return;
        inner_.send(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
        if (on_send) on_send(part);
    }
    bool output_pending() const override { return !held.empty(); }
    void set_dtr(bool on) override { inner_.set_dtr(on); }
    void purge_input() override { inner_.purge_input(); }
    void purge_output() override { inner_.purge_output(); }

private:
    Link& inner_;
};

// One record of USERON.BBS. No node number is stored: the first entry of the table is node 1, the
// next node 2.
struct Node {
    std::string name, handle;
    // Bits 0x08 and 0x10 refuse messages; 0x01 does not, as the Refusal cases show.
    std::uint8_t attribute;
    std::uint16_t calls;
};

// Node 1 is this one; 4 is free; 5 and 6 do not want to be disturbed.
const std::vector<Node> kNodes = {
    {"Bob Smith", "Bob", 0, 10},   {"Ann Lee", "Ann", 0, 20},         {"Cy", "Cy", 0x01, 30},
    {"", "Ghost", 0, 40},          {"Dee", "Dee", 0x08, 50},          {"Eve", "Eve", 0x10, 60},
    {"@HANDLE@@QORCLIK@", "H", 0, 70},
};

// Puts the door on node 1 of a scratch directory, with a keyboard and a link the tests can look
// through. USERON.BBS is written from kNodes, so the names and flags that send_node_message meets
// come from that table.
class NodeMessages : public RecordsSession {
protected:
    WatchedKeyboard kb;
    // Optional because it needs the session's link to wrap, and that is at hand only in the course
    // of SetUp.
    std::optional<WatchedLink> link;
    std::string old_ra;
    // Tells an RA that was not set from one set to an empty value, so that TearDown can put back
    // either.
    bool had_ra = false;

    void SetUp() override {
        RecordsSession::SetUp();
        if (const char* ra = std::getenv("RA")) {
            had_ra = true;
            old_ra = ra;
        }
        // The environment belongs to the whole process, so the change would reach later tests if
        // TearDown did not undo it.
        setenv("RA", dos_name(dir).c_str(), 1);
        start_remote();
        load_records();
        // Wraps the link found in Plat at this point, which is why start_remote comes first; from
        // the next line on the door sends through the wrapper.
        link.emplace(*Plat.link);
        Plat.link = &*link;
        Plat.keyboard = &kb;
        // Makes NODE1.RA this door's own message file, and node 1 the one it refuses to write to.
        Door.NodeNumber = 1;
        Door.Config.SetUserOnCodes(1);
        Door.ExitInfo.SetUserName("Bob Smith");
        // Differs from the handle "Bob" in node 1's record, so a "Zed" on the screen shows that
        // @HANDLE@ was filled from the session and not from USERON.BBS.
        Door.ExitInfo.SetHandle("Zed");
        write_useron();
        // The activity file exists, as it does once the door has written it.
        write_file(dir / "USERDOES.1", "\r\n");
    }

    void TearDown() override {
        // The wrapper is destroyed with the fixture; Plat must not go on pointing to it.
        Plat.link = &fake.link;
        if (had_ra)
            setenv("RA", old_ra.c_str(), 1);
        else
            unsetenv("RA");
        RecordsSession::TearDown();
    }

    // Writes the records one after another with nothing between them, the free node 4 included:
    // leaving it out would move the later nodes down by one.
    void write_useron() {
        std::string bytes;
        for (const Node& n : kNodes) {
            UserOnRecord r;
            r.SetName(Text(n.name));
            r.SetHandle(Text(n.handle));
            r.SetAttribute(n.attribute);
            r.SetCalls(n.calls);
            bytes.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
        }
        write_file(dir / "USERON.BBS", bytes);
    }

    bool exists(const std::string& name) { return fs::exists(dir / name); }
    std::string file(const std::string& name) { return read_file(dir / name); }

    // The names in the scratch directory that begin with NODE.
    std::vector<std::string> node_files() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string n = e.path().filename().string();
            // Asking rfind to look at position 0 alone makes it a test for the prefix. This
            // catches both NODE1.RA and the claimed NODE1.RCV. The directory gives names in no
            // fixed order, so lists are compared only where one file is expected.
            if (n.rfind("NODE", 0) == 0) names.push_back(n);
        }
        return names;
    }
};

std::string row_text(int row) { return screen_row(row); }

// Takes at most 80 bytes: with more, the unsigned subtraction wraps to a huge count and the string
// constructor throws.
std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

// ---- The message file ----

struct FileCase {
    const char* name;
    // Everything typed in the editor, with the mark that ends it unless fifteen lines do so.
    std::string keys;
    std::string before;  // NODE2.RA before the message; empty: no file
    std::string lines;   // the message lines expected after the header
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class MessageFile : public NodeMessages, public ::testing::WithParamInterface<FileCase> {};

// Runs the whole editor from queued keys and compares the file byte for byte, so a lost line end
// or an extra separator fails too.
TEST_P(MessageFile, HoldsTheHeaderAndTheLinesAsTyped) {
    const FileCase& c = GetParam();
    if (!c.before.empty()) write_file(dir / "NODE2.RA", c.before);
    kb.type(c.keys);
    send_node_message(2);
    // The separator comes only after older text; a new file begins directly with the header.
    std::string expected = c.before.empty() ? "" : c.before + kSeparator;
    // The header carries the user name; the handle "Zed" would fail here.
    expected += header_from(1, "Bob Smith") + c.lines;
    EXPECT_EQ(file("NODE2.RA"), expected);
    EXPECT_FALSE(Door.InSendMessage);
}

// One full editor line; an 80th byte goes to the next line.
const std::string x79(79, 'x');

// In the arrow case "ab" and Left leave "a", then "c", a blank from Right and "d" make "ac d", and
// Down starts the line with "e". The 100 x's split into 79 and 21. The blank typed before /S stays
// in "two ". The escape case splits its literal because the c would otherwise be read as a further
// hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageFile,
    ::testing::Values(
        FileCase{"SaveMarkEndsLineOneAndIsRemoved", "Hello/s", "", "Hello\r\n"},
        FileCase{"UpperCaseMarkOnALaterLine", "one\rtwo /S", "", "one\r\ntwo \r\n"},
        FileCase{"BackspaceTakesTheByteBefore", "abx\bc/s", "", "abc\r\n"},
        // The column stays at 1: the line still wraps after 79 bytes.
        FileCase{"BackspaceAtLineStartLeavesItEmpty", "\b\b" + x79 + "y/s", "", x79 + "\r\ny\r\n"},
        FileCase{"ArrowsAreBackspaceBlankAndEnter", "ab" + kLeft + "c" + kRight + "d" + kDown + "e/s", "",
                 "ac d\r\ne\r\n"},
        FileCase{"EscapeIsIgnored", "ab\x1b" "c/s", "", "abc\r\n"},
        FileCase{"LongTextWrapsAfter79Bytes", std::string(100, 'x') + "/s", "",
                 x79 + "\r\n" + std::string(21, 'x') + "\r\n"},
        FileCase{"FifteenFullLinesSaveWithoutMark", [] {
                     // 15 times 79 is 1185 keys without an Enter or a mark: the wrap after the
                     // last full line has to end the editor by itself.
                     std::string s;
                     for (int i = 0; i < 15; ++i) s += x79;
                     return s;
                 }(),
                 "",
                 [] {
                     // The line ends were never typed; the editor adds one to each wrapped line.
                     std::string s;
                     for (int i = 0; i < 15; ++i) s += x79 + "\r\n";
                     return s;
                 }()},
        FileCase{"FifteenEnteredLinesSaveWithoutMark", [] {
                     // Here the fifteenth Enter ends the editor, although the lines are short.
                     std::string s;
                     for (int i = 1; i <= 15; ++i) s += "l" + std::to_string(i) + "\r";
                     return s;
                 }(),
                 "",
                 [] {
                     std::string s;
                     for (int i = 1; i <= 15; ++i) s += "l" + std::to_string(i) + "\r\n";
                     return s;
                 }()},
        FileCase{"AppendedAfterASeparator", "Hi/s", "earlier words\r\n", "Hi\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The editor's backspace under a host that passes no backspace byte, or
// makes every line feed CR LF: the caller's screen is the sysop's.
TEST_F(NodeMessages, TheEditorsBackspaceShowsAlikeWhateverTheHostDoesToTheBytes) {
    using caller_screen::Rewrite;
    for (Rewrite r : {Rewrite::None, Rewrite::LfToCrLf, Rewrite::MovesDropped}) {
        SCOPED_TRACE(caller_screen::rewrite_name(r));
        caller_screen::Cells sysop{};
        std::string sent;
        kb.on_ask = [&] {
            if (kb.keys.size() != 2) return;  // all but the save mark typed
            sysop = Console.cells;
            sent = fake.link.tx;
        };
        kb.type("abx\bc\rdefy\b\bgh/s");
        send_node_message(2);
        kb.on_ask = nullptr;
        auto shown = [&](int row) {
            std::string t;
            for (int col = 1; col <= 5; ++col) t += static_cast<char>(sysop[((row - 1) * 80 + col - 1) * 2]);
            return t;
        };
        EXPECT_EQ(shown(2), "abc  ");
        EXPECT_EQ(shown(3), "degh ");
        EXPECT_EQ(caller_screen::first_difference(sysop.data(), caller_screen::drawn(sent, r)), "");
    }
}

// The fifteenth Enter is the last key the editor may take. What was typed behind it must be
// neither read nor flushed, since it is meant for whatever asks next.
TEST_F(NodeMessages, FifteenLinesEndTheEditorWithKeysLeftOver) {
    for (int i = 0; i < 15; ++i) kb.type("z\r");
    kb.type("after");
    send_node_message(2);
    EXPECT_EQ(std::string(kb.keys.begin(), kb.keys.end()), "after");
}

// Checked with and without a waiting file, and with both cases of the letter: an abort creates
// nothing and adds not even a separator.
TEST_F(NodeMessages, AbortWritesNothing) {
    kb.type("abc/a");
    send_node_message(2);
    EXPECT_FALSE(exists("NODE2.RA"));
    write_file(dir / "NODE3.RA", "waiting\r\n");
    kb.type("more/A");
    send_node_message(3);
    EXPECT_EQ(file("NODE3.RA"), "waiting\r\n");
}

// The activity and the word on the screen are set first as marks; both must be back when the
// editor closes.
TEST_F(NodeMessages, EditorScreenAndActivityWhileOpen) {
    set_node_doing("IN THE CHAT");
    door_write("before");
    bool seen = false;
    // Looks on the first ask only, when the editor has drawn its frame and has not yet taken a
    // key.
    kb.on_ask = [&] {
        if (seen) return;
        seen = true;
        // The title is 36 cells wide; with 43 bars and the blank it fills the 80 columns.
        EXPECT_EQ(row_text(1), "\xC4\xC4\\ Write to (Ann Lee) at node (2) /" + std::string(43, '\xC4') + " ");
        // screen_attr takes the column first, then the row: this is the cell after the opening
        // backslash, while column 1 holds a dim bar.
        EXPECT_EQ(screen_attr(4, 1), 0x0F);
        EXPECT_EQ(screen_attr(1, 1), 0x08);
        // Row 17 follows the title in row 1 and the fifteen text lines in rows 2 to 16.
        EXPECT_EQ(row_text(17), std::string(27, '\xC4') + "\\ /S to Save /A to abort /" +
                                    std::string(26, '\xC4') + " ");
        EXPECT_EQ(screen_attr(28, 17), 0x0F);
        EXPECT_TRUE(Door.InSendMessage);
        EXPECT_EQ(file("USERDOES.1"), ", WRITING MSG TO NODE 2\r\n");
    };
    kb.type("Hi/s");
    send_node_message(2);
    EXPECT_TRUE(seen);
    EXPECT_EQ(row_text(1), padded("before"));
    EXPECT_EQ(file("USERDOES.1"), "IN THE CHAT\r\n");
    // The text in memory has to come back as well as the file, or the next screen to save and
    // restore it would bring back the editor's text.
    EXPECT_EQ(Door.ActivityText, Text("IN THE CHAT"));
}

// ---- Refusals ----

struct RefusalCase {
    const char* name;
    std::int16_t node;
    // With 0 the record is not asked about a free node, but the own node is refused all the same.
    std::uint8_t user_on_codes;
    std::string row1;  // empty: no refusal, the editor opens
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public NodeMessages, public ::testing::WithParamInterface<RefusalCase> {};

// Serves both outcomes: a case with a row expects that refusal and no file, a case without one
// expects the editor to open.
TEST_P(Refusal, ShowsItsLineForThreeSeconds) {
    const RefusalCase& c = GetParam();
    Door.Config.SetUserOnCodes(c.user_on_codes);
    std::string row1, row2;
    bool editor = false;
    kb.on_ask = [&] {
        // A row read from the screen is 80 bytes long and never empty, so it doubles as the mark
        // that the first look is done.
        if (!row1.empty()) return;
        row1 = row_text(1);
        row2 = row_text(2);
        // Read during the ask, because the flag is down again once send_node_message returns.
        editor = Door.InSendMessage;
    };
    // Keys typed ahead would cut the refusal's wait short.
    if (c.row1.empty()) kb.type("/a");
    std::int64_t start = fake.clock.now_hundredths;
    send_node_message(c.node);
    if (c.row1.empty()) {
        EXPECT_TRUE(editor);
        return;
    }
    EXPECT_FALSE(editor);
    EXPECT_EQ(row1, padded(c.row1));
    EXPECT_EQ(row2, padded(std::string(79, '\xC4')));
    // The clock counts hundredths, so 300 is three seconds; the wait may run a little over, but
    // not under.
    EXPECT_GE(fake.clock.now_hundredths - start, 300);
    EXPECT_TRUE(node_files().empty());
    EXPECT_FALSE(Door.InSendMessage);
}

// Node 5 carries 0x08, which is bit 3, and node 6 carries 0x10, bit 4. Node 3 has only 0x01 and
// gets the editor. Node 4 has a record with an empty name, which is what makes it free.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(RefusalCase{"OwnNode", 1, 1, std::string(32, ' ') + " YEAH RIGHT ! "},
                      RefusalCase{"FreeNode", 4, 1, std::string(28, ' ') + " NO ONE ON NODE 4 ! "},
                      RefusalCase{"DoNotDisturbBit3", 5, 1, std::string(25, ' ') + " DO NOT DISTURB THIS NODE5 ! "},
                      RefusalCase{"DoNotDisturbBit4", 6, 1, std::string(25, ' ') + " DO NOT DISTURB THIS NODE6 ! "},
                      RefusalCase{"OtherFlagBitsAreNoRefusal", 3, 1, ""},
                      RefusalCase{"WithoutWhosOnInformationAFreeNodePasses", 4, 0, ""},
                      RefusalCase{"OwnNodeEvenWithoutWhosOnInformation", 1, 0,
                                  std::string(32, ' ') + " YEAH RIGHT ! "}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Receiving ----

TEST_F(NodeMessages, ReceivedMessageIsShownWithItsColoursThenDeleted) {
    // On the screen the title and its bar take rows 1 and 2, the header row 3, a blank row 4, the
    // text row 5 and the choices row 6.
    write_file(dir / "NODE1.RA", header_from(3, "Cy") + "@X0Chello\r\n");
    // An empty command is what takes M out of the choices.
    Door.Config.SetMultiChatCommand("");
    set_node_doing("IN THE CHAT");
    door_write("before");
    // The message must show its colour even with codes switched off, and the switch must be found
    // off again afterwards.
    Door.CodesEnabled = false;
    std::vector<std::string> rows;
    std::string activity;
    kb.on_ask = [&] {
        if (!rows.empty()) return;
        for (int r = 1; r <= 6; ++r) rows.push_back(row_text(r));
        activity = file("USERDOES.1");
        EXPECT_EQ(screen_attr(29, 1), 0x0B);
        EXPECT_EQ(screen_attr(1, 2), 0x08);
        // The 0C of the message's own @X0C code, seen on the first letter of "hello".
        EXPECT_EQ(screen_attr(1, 5), 0x0C);
        // The choices begin after 22 bars, so column 24 is the first cell behind the bracket.
        EXPECT_EQ(screen_attr(24, 6), 0x0F);
    };
    // M is no choice here: no multi-node chat is offered.
    kb.type("MC");
    check_node_messages();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], padded(std::string(28, ' ') + "Online message recieved"));
    EXPECT_EQ(rows[1], std::string(80, '\xC4'));
    // The backspace lets the M cover the node number.
    EXPECT_EQ(rows[2], padded("MESSAGE FROM Cy AT NODE 3"));
    EXPECT_EQ(rows[3], padded(""));
    EXPECT_EQ(rows[4], padded("hello"));
    // 22 bars, 35 bytes of choices and 23 bars make up the full 80 columns.
    EXPECT_EQ(rows[5], std::string(22, '\xC4') + "[ (C)ONTINUE (R)EPLY (W)HOSONLINE ]" + std::string(23, '\xC4'));
    EXPECT_EQ(activity, ", READING ONLINE RECIEVED MSG\r\n");
    // Both keys are gone: M was read and ignored, C closed the screen.
    EXPECT_TRUE(kb.keys.empty());
    EXPECT_TRUE(node_files().empty());
    EXPECT_EQ(row_text(1), padded("before"));
    EXPECT_EQ(file("USERDOES.1"), "IN THE CHAT\r\n");
    EXPECT_FALSE(Door.InReceiveMessage);
    EXPECT_FALSE(Door.CodesEnabled);
}

// A caller slow to read holds the message in the link's buffer: the file
// stays until the last of it, the choice line, has left, so a door killed
// meanwhile shows it again when it starts.
TEST_F(NodeMessages, TheFileStaysUntilTheCallerHasTheWholeMessage) {
    write_file(dir / "NODE1.RA", header_from(3, "Cy") + "hello\r\n");
    Door.Config.SetMultiChatCommand("");
    link->slow_reader = true;
    std::string sent;
    bool file_there_at_the_end = false;
    link->on_send = [&](const std::string& bytes) {
        sent += bytes;
        if (sent.find("(W)HOSONLINE ]") != std::string::npos && !file_there_at_the_end && !node_files().empty())
            file_there_at_the_end = true;
    };
    kb.type("C");
    check_node_messages();
    ASSERT_NE(sent.find("(W)HOSONLINE ]"), std::string::npos);
    EXPECT_TRUE(file_there_at_the_end);
    EXPECT_TRUE(node_files().empty());
}

// Outside the test because the lambda that fills it captures nothing. It outlives a test, so it is
// cleared before use.
std::vector<std::string> multi_chat_run;

// With a multi-node chat program named, M is a choice and runs it.
TEST_F(NodeMessages, MultiChatIsOfferedAndRunWhenTheHostNamesIt) {
    write_file(dir / "NODE1.RA", header_from(3, "Cy") + "hello\r\n");
    // The *N stands for the node number: split at the blank, the command runs as "MULTI.EXE" with
    // "1".
    Door.Config.SetMultiChatCommand("MULTI.EXE *N");
    multi_chat_run.clear();
    Plat.run_program = [](const std::vector<std::string>& argv) {
        multi_chat_run = argv;
        return 0;
    };
    std::string choices;
    kb.on_ask = [&] {
        if (choices.empty()) choices = row_text(6);
    };
    // No C follows, so the message screen has to close by itself after the chat program; the small
    // letter counts as the capital.
    kb.type("m");
    check_node_messages();
    EXPECT_EQ(choices, std::string(16, '\xC4') + "[ (C)ONTINUE (R)EPLY (W)HOSONLINE (M)ULTICHAT ]" + std::string(17, '\xC4'));
    EXPECT_EQ(multi_chat_run, (std::vector<std::string>{"MULTI.EXE", "1"}));
    EXPECT_FALSE(Door.InReceiveMessage);
}

struct GuardCase {
    const char* name;
    std::string content;
    // A plain function pointer, so the cases can use only lambdas without captures; they reach the
    // door through its global state. It is called after the files are written.
    void (*arrange)();
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class NothingShown : public NodeMessages, public ::testing::WithParamInterface<GuardCase> {};

// Each case closes one condition for showing a message and leaves the file as it was, ready for a
// later look.
TEST_P(NothingShown, AndTheFileStays) {
    const GuardCase& c = GetParam();
    write_file(dir / "NODE1.RA", c.content);
    // A message for another node is none of this one's.
    write_file(dir / "NODE2.RA", header_from(3, "Cy") + "not for node 1\r\n");
    c.arrange();
    // Drops what starting the session sent, so the search below covers this call alone.
    fake.link.tx.clear();
    kb.type("C");
    check_node_messages();
    EXPECT_EQ(fake.link.tx.find("Online message"), std::string::npos);
    EXPECT_EQ(file("NODE1.RA"), c.content);
    EXPECT_EQ(node_files().size(), 2u);
    // The C is still queued: no screen asked for a key.
    EXPECT_EQ(kb.keys.size(), 1u);
}

const std::string kSomeMessage = header_from(3, "Cy") + "words\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, NothingShown,
    ::testing::Values(GuardCase{"EmptyFile", "", [] {}},
                      GuardCase{"MessagesOff", kSomeMessage, [] { Door.NodeMessagesOff = true; }},
                      GuardCase{"AlreadyShowingOne", kSomeMessage, [] { Door.InReceiveMessage = true; }},
                      GuardCase{"CarrierGone", kSomeMessage, [] { Door.CarrierLost = true; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NodeMessages, NoFileShowsNothing) {
    fake.link.tx.clear();
    check_node_messages();
    EXPECT_TRUE(fake.link.tx.empty());
}

struct ReplyCase {
    const char* name;
    std::string content;
    std::string reply_file;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class Reply : public NodeMessages, public ::testing::WithParamInterface<ReplyCase> {};

// The r is read by the message screen and the rest by the editor it opens, so one string of keys
// drives both. Only the reply's file may remain, which also shows that the message read was
// deleted.
TEST_P(Reply, GoesToTheNodeOfTheFirstHeader) {
    const ReplyCase& c = GetParam();
    write_file(dir / "NODE1.RA", c.content);
    kb.type("rThanks/s");
    check_node_messages();
    EXPECT_EQ(file(c.reply_file), header_from(1, "Bob Smith") + "Thanks\r\n");
    EXPECT_EQ(node_files(), std::vector<std::string>{c.reply_file});
    EXPECT_FALSE(Door.InSendMessage);
    EXPECT_FALSE(Door.InReceiveMessage);
}

// In the queued case node 3 wrote first and node 2 after it: the reply goes to node 3 although
// node 2's text is the last on the screen.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reply,
    ::testing::Values(ReplyCase{"OneMessage", header_from(3, "Cy") + "hello\r\n", "NODE3.RA"},
                      ReplyCase{"TwoQueuedAnswersTheFirstSender",
                                header_from(3, "Cy") + "first\r\n" + kSeparator + header_from(2, "Ann Lee") +
                                    "second\r\n",
                                "NODE3.RA"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NodeMessages, QueuedMessagesAreShownTogether) {
    // With the first text in row 5, the separator falls on row 6, the second header on row 7, its
    // blank line on row 8 and its text on row 9.
    write_file(dir / "NODE1.RA",
               header_from(3, "Cy") + "first\r\n" + kSeparator + header_from(2, "Ann Lee") + "second\r\n");
    std::vector<std::string> rows;
    kb.on_ask = [&] {
        if (rows.empty())
            for (int r = 3; r <= 9; ++r) rows.push_back(row_text(r));
    };
    kb.type("c");
    check_node_messages();
    // An assertion, not an expectation: the lines below index into rows.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[2], padded("first"));
    EXPECT_EQ(rows[3], std::string(79, '\xC4') + " ");
    EXPECT_EQ(rows[4], padded("MESSAGE FROM Ann Lee AT NODE 2"));
    EXPECT_EQ(rows[6], padded("second"));
}

TEST_F(NodeMessages, ReplyToATwoDigitNodeOpensWhosOnlineInstead) {
    write_file(dir / "NODE1.RA", "12\x08MESSAGE FROM Far AT NODE 12\r\n\r\nhi\r\n");
    bool whos_online = false;
    // Keeps a true once seen; the hook runs again after the list has closed and would otherwise
    // overwrite it.
    kb.on_ask = [&] { whos_online = whos_online || Door.InWhosOnline; };
    // R opens the list, Escape leaves it; an empty queue at the end shows that both were used and
    // no editor waited for text.
    kb.type("R\x1b");
    check_node_messages();
    EXPECT_TRUE(whos_online);
    EXPECT_TRUE(node_files().empty());
    EXPECT_TRUE(kb.keys.empty());
}

// A message is another caller's text: it colours, it shows the reader's
// own handle, but it hangs nobody up and opens nothing.
TEST_F(NodeMessages, CodesThatActStayInertInAMessage) {
    write_file(dir / "NODE1.RA", header_from(3, "Cy") + "@X0C@HANDLE@@QORCLIK@ @WHO@\r\n");
    std::string row;
    bool whos_online = false;
    kb.on_ask = [&] {
        if (row.empty()) row = row_text(5);
        whos_online = whos_online || Door.InWhosOnline;
    };
    kb.type("C");
    check_node_messages();
    // @X0C colours and takes no cell, @HANDLE@ becomes "Zed", and the two acting codes stand there
    // as typed.
    EXPECT_EQ(row, padded("Zed@QORCLIK@ @WHO@"));
    EXPECT_FALSE(whos_online);
    EXPECT_FALSE(Door.CallerText);
    EXPECT_TRUE(node_files().empty());
}

// What another caller wrote reaches neither terminal as anything that acts:
// its control bytes are left out (the header's backspace overstrikes as on
// the screen), its colour codes and the reader's information still show.
TEST_F(NodeMessages, ControlBytesInAMessageReachNoTerminal) {
    // Puts control bytes in the name as well as in the text, since the header too is written by
    // the sender. Of each sequence only the printable part may remain: ESC ]0;t BEL becomes
    // "]0;t". The tab goes the same way, which joins "next" and "line".
    write_file(dir / "NODE1.RA", header_from(3, "Cy\x1B]0;t\x07") + "@X0C" + hostile::kSequences + "red @HANDLE@\r\n" +
                                     "\x07\x1B[2Jnext\tline\r\n");
    std::vector<std::string> rows;
    kb.on_ask = [&] {
        if (!rows.empty()) return;
        for (int r = 3; r <= 6; ++r) rows.push_back(row_text(r));
        EXPECT_EQ(screen_attr(1, 5), 0x0C);
    };
    std::string sent;
    // Collected over all sends, because one of the door's own sequences may be split between two
    // of them.
    link->on_send = [&](const std::string& bytes) { sent += bytes; };
    kb.type("C");
    check_node_messages();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], padded("MESSAGE FROM Cy]0;t AT NODE 3"));
    EXPECT_EQ(rows[2], padded("]52;c;SGVsbG8=]0;owned\\[6nred Zed"));
    EXPECT_EQ(rows[3], padded("[2Jnextline"));
    // An empty answer means that every control byte sent was a line end or part of a cursor or
    // colour sequence of the door's own.
    EXPECT_EQ(hostile::stray_control(sent), "");
    EXPECT_FALSE(Door.CallerText);
}

// A link planted as the message file is no message: it is taken away
// unread, and what it points to is neither shown nor touched.
TEST_F(NodeMessages, APlantedLinkIsNoMessage) {
    const std::string secret = "root:secret\r\n";
    write_file(dir / "SECRET", secret);
    // Covers both names the receiver looks for: the message file and the file it has claimed.
    for (const char* name : {"NODE1.RA", "NODE1.RCV"}) {
        SCOPED_TRACE(name);
        fs::create_symlink(dir / "SECRET", dir / name);
        std::string sent;
        link->on_send = [&](const std::string& bytes) { sent += bytes; };
        check_node_messages();
        EXPECT_EQ(sent, "");
        // The directory listing names links as well, so an empty list shows that the link itself
        // was removed.
        EXPECT_TRUE(node_files().empty());
        EXPECT_EQ(file("SECRET"), secret);
    }
}

// Another node's message file that takes no message (a link planted in
// its place, to a file, to nothing or to a directory; a directory) ends
// nothing: the target stays as it was, the sender reads that the message
// was not delivered, the log keeps it, and the door goes on.
TEST_F(NodeMessages, AFileThatTakesNoMessageIsReportedAndTheSenderGoesOn) {
    const std::string secret = "root:secret\r\n";
    write_file(dir / "SECRET", secret);
    fs::create_directory(dir / "SUBDIR");
    write_file(dir / "EVENT.LOG", "");
    Door.Config.SetLogFileName(Text(dos_name(dir / "EVENT.LOG")));
    struct Planted {
        const char* what;
        void (*make)(const fs::path& dir, const fs::path& at);
    };
    const Planted planted[] = {
        {"a link to a file", [](const fs::path& d, const fs::path& at) { fs::create_symlink(d / "SECRET", at); }},
        {"a link to nothing", [](const fs::path& d, const fs::path& at) { fs::create_symlink(d / "NOTHING", at); }},
        {"a link to a directory", [](const fs::path& d, const fs::path& at) { fs::create_symlink(d / "SUBDIR", at); }},
        {"a directory", [](const fs::path&, const fs::path& at) { fs::create_directory(at); }},
    };
    std::string row;
    kb.on_ask = [&] {
        if (row.empty() && row_text(18).find("NOT DELIVERED") != std::string::npos) row = row_text(18);
    };
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.what);
        fs::remove_all(dir / "NODE2.RA");
        p.make(dir, dir / "NODE2.RA");
        row.clear();
        kb.type("Hi/s");
        send_node_message(2);
        EXPECT_NE(row.find("MESSAGE NOT DELIVERED TO NODE 2 !"), std::string::npos) << row;
        EXPECT_FALSE(Door.InSendMessage);
        EXPECT_EQ(file("SECRET"), secret);
        EXPECT_FALSE(exists("NOTHING"));
        EXPECT_TRUE(fs::is_empty(dir / "SUBDIR"));
        EXPECT_NE(file("EVENT.LOG").find("QOR-DOOR :  message to node 2 not delivered"), std::string::npos);
    }
    // A node whose file takes messages still gets them.
    fs::remove_all(dir / "NODE3.RA");
    kb.type("Hi/s");
    send_node_message(3);
    EXPECT_EQ(file("NODE3.RA"), header_from(1, "Bob Smith") + "Hi\r\n");
}

// Node 7's name in USERON.BBS is made of codes. The title fills in the reader's "Zed", not the "H"
// of that record, and prints the other code as text.
TEST_F(NodeMessages, CodesThatActStayInertInTheTargetsName) {
    std::string row;
    kb.on_ask = [&] {
        if (row.empty()) row = row_text(1);
    };
    kb.type("/a");
    send_node_message(7);
    EXPECT_NE(row.find("Write to (Zed@QORCLIK@) at node (7) /"), std::string::npos) << row;
    EXPECT_FALSE(Door.CallerText);
}

// A claimed file the door could not finish showing (it ended meanwhile)
// comes before a newer message file.
TEST_F(NodeMessages, AClaimedFileLeftOverIsShownFirst) {
    write_file(dir / "NODE1.RCV", header_from(3, "Cy") + "older\r\n");
    write_file(dir / "NODE1.RA", header_from(2, "Ann Lee") + "newer\r\n");
    std::string row;
    kb.on_ask = [&] {
        if (row.empty()) row = row_text(5);
    };
    kb.type("C");
    check_node_messages();
    EXPECT_EQ(row, padded("older"));
    // The first look must end with the claimed file; renaming the newer one over it would have
    // lost a message.
    EXPECT_EQ(file("NODE1.RA"), header_from(2, "Ann Lee") + "newer\r\n");
    // Emptying the row arms the hook for the second screen.
    row.clear();
    kb.type("C");
    check_node_messages();
    EXPECT_EQ(row, padded("newer"));
    EXPECT_TRUE(node_files().empty());
}

TEST_F(NodeMessages, SupervisionLooksOnItsFiftiethPass) {
    write_file(dir / "NODE1.RA", kSomeMessage);
    kb.type("C");
    // Starts the count at a known point, whatever polls the setup made.
    Door.PollCount = 0;
    // 49 passes leave the file alone; the next one looks, shows the message and takes the C.
    for (int i = 0; i < 49; ++i) door_poll();
    EXPECT_TRUE(exists("NODE1.RA"));
    door_poll();
    EXPECT_TRUE(node_files().empty());
    EXPECT_TRUE(kb.keys.empty());
}

// ---- Another node writing at the same time ----

// In a child process: this door as node `node`, sending each of `messages`
// (the keys typed in the editor) to node 1.
[[noreturn]] void send_as(WatchedKeyboard& kb, std::int16_t node, const std::string& name,
                          const std::vector<std::string>& messages) {
    int code = 0;
    // An exception must not leave this function: the child would carry on as a second copy of the
    // test program.
    try {
        Door.NodeNumber = node;
        Door.ExitInfo.SetUserName(Text(name));
        // The child is a copy of the parent at the fork, perhaps in the middle of showing a
        // message, so the flags of that state are taken down first.
        Door.InReceiveMessage = false;
        Door.CallerText = false;
        // The parent's hook would write into the child's copy of the test's variables, where
        // nobody reads them.
        kb.on_ask = nullptr;
        for (const std::string& keys : messages) {
            kb.keys.clear();
            kb.type(keys);
            send_node_message(1);
        }
    } catch (...) {
        code = 3;
    }
    // Ends the child without destructors or exit handlers, so the parent's fixture and scratch
    // directory stay untouched. The parent reads the code: 0 for done, 3 for an exception.
    _exit(code);
}

TEST_F(NodeMessages, AMessageWrittenWhileOneIsShownWaitsForTheNextLook) {
    write_file(dir / "NODE1.RA", header_from(3, "Cy") + "first words\r\n");
    bool forked = false;
    int child_status = -1;
    link->on_send = [&](const std::string& bytes) {
        if (forked || bytes.find("first words") == std::string::npos) return;
        // Set before the fork, so the child's copy has it too and the child's own sends do not
        // fork again.
        forked = true;
        pid_t pid = fork();
        if (pid == 0) send_as(kb, 2, "Ann Lee", {"late words/s"});
        // The display stands still here until the child has written its whole message, which fixes
        // the order without any timing.
        waitpid(pid, &child_status, 0);
    };
    std::string row;
    kb.on_ask = [&] {
        if (row.empty()) row = row_text(5);
    };
    kb.type("C");
    check_node_messages();
    ASSERT_TRUE(forked);
    // A raw status of 0 means a normal exit with code 0; the initial -1 would show a wait that
    // never took place.
    EXPECT_EQ(child_status, 0);
    EXPECT_EQ(row, padded("first words"));
    // The late message is a file of its own, no separator before it.
    EXPECT_EQ(file("NODE1.RA"), header_from(2, "Ann Lee") + "late words\r\n");
    EXPECT_EQ(node_files(), std::vector<std::string>{"NODE1.RA"});

    row.clear();
    kb.type("C");
    check_node_messages();
    EXPECT_EQ(row, padded("late words"));
    EXPECT_TRUE(node_files().empty());
}

// Whether some process waits for a lock, as /proc/locks shows it.
bool a_lock_is_awaited() {
    // The kernel marks a waiting entry with "->". The list covers the whole system, and where it
    // cannot be read the answer is false.
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line))
        if (line.find("->") != std::string::npos) return true;
    return false;
}

// A sender that opened the file just before the receiver took it away
// writes into a new file, not into the one taken.
TEST_F(NodeMessages, ASenderHeldUpWhileTheFileIsTakenStartsANewOne) {
    write_file(dir / "NODE1.RA", "first\r\n");
    std::string path = (dir / "NODE1.RA").string();
    // Opening for reading is enough, as flock does not ask for write access.
    int held = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // The lock hangs on the open file, which a fork shares: it goes only when both copies of the
    // descriptor are closed. That is why the child closes its copy before it waits.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // The lock belongs to the parent's open file alone; a sender stuck
        // in it dies instead of hanging the test.
        ::close(held);
        alarm(20);
        _exit(dos_append_shared(dos_name(dir / "NODE1.RA"), "sep\r\n", "late\r\n"));
    }
    // Waits until the child is really stuck on the lock; renaming earlier would test nothing but a
    // plain append.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!a_lock_is_awaited() && std::chrono::steady_clock::now() < give_up) usleep(1000);
    ASSERT_TRUE(a_lock_is_awaited());
    // The rename comes before the lock is let go. The child then wakes holding a file that no
    // longer has the name it opened, and must notice that.
    ASSERT_TRUE(dos_rename(dos_name(dir / "NODE1.RA"), dos_name(dir / "NODE1.RCV")));
    ::close(held);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(file("NODE1.RCV"), "first\r\n");
    // No "sep" in front: the new file was empty, so there was nothing to separate.
    EXPECT_EQ(file("NODE1.RA"), "late\r\n");
}

// Two other nodes send message after message while this one reads them as
// they come: each arrives once, in the order it was sent, and no file stays.
TEST_F(NodeMessages, TwoSendersAtOnceLoseNothing) {
    constexpr int kEach = 60;
    std::vector<std::string> shown;
    link->on_send = [&](const std::string& bytes) {
        // Picks the message texts out of everything sent: headers begin with a digit and the
        // screen's own lines with other bytes, while a text begins like "A-1".
        if (Door.InReceiveMessage && bytes.size() > 2 && (bytes[0] == 'A' || bytes[0] == 'B') && bytes[1] == '-')
            shown.push_back(bytes);
    };
    std::vector<pid_t> children;
    for (int s = 0; s < 2; ++s) {
        std::vector<std::string> messages;
        char tag = s == 0 ? 'A' : 'B';
        // Keys for one message each, such as "A-1/s".
        for (int i = 1; i <= kEach; ++i) messages.push_back(std::string(1, tag) + "-" + std::to_string(i) + "/s");
        pid_t pid = fork();
        if (pid == 0) send_as(kb, static_cast<std::int16_t>(2 + s), s == 0 ? "Ann Lee" : "Cy", messages);
        children.push_back(pid);
    }
    int running = 2;
    // A bound against a hang only; the senders end long before it.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < give_up) {
        // Adds a key only when the last was used. A look that finds no message leaves the C in
        // place, so keys do not pile up and close a later screen.
        if (kb.keys.empty()) kb.type("C");
        check_node_messages();
        for (pid_t& pid : children) {
            int status = 0;
            // WNOHANG gives 0 while the child still runs, so the loop goes on reading messages
            // instead of waiting.
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                // Marks the child as collected: a second wait for it would fail.
                pid = 0;
                --running;
            }
        }
        // The order matters: once both senders have ended, no new file can appear, so an empty
        // directory is final. Before that it may only be a gap between two messages.
        if (running == 0 && node_files().empty()) break;
    }
    EXPECT_EQ(running, 0);
    std::vector<std::string> a, b;
    // The two senders mix freely, so order is checked within each one's messages, not across them.
    for (const std::string& s : shown) (s[0] == 'A' ? a : b).push_back(s);
    std::vector<std::string> want_a, want_b;
    for (int i = 1; i <= kEach; ++i) {
        want_a.push_back("A-" + std::to_string(i));
        want_b.push_back("B-" + std::to_string(i));
    }
    EXPECT_EQ(a, want_a);
    EXPECT_EQ(b, want_b);
    EXPECT_TRUE(node_files().empty());
    // Looks at every name, not only NODE files, for temporary files left behind by the writing.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

}  // namespace
