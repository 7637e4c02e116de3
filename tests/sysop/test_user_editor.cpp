// The user editor on the fake platform: keys in, the record file's bytes
// and the editor's cells out, one case per kind of field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "chat/chat_host_files.h"
#include "chat/chat_state.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/drop_files.h"
#include "door/host_records.h"
#include "door/startup.h"
#include "fakes/fake_platform.h"
#include "sysop/sysop_keys.h"
#include "sysop/user_editor.h"

namespace {

// An extended key is two bytes, a zero and then the scan code. The count constructor is needed
// because a string built from the literal "\0" would end at once and hold nothing.
std::string ext(std::uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }
const std::string kUp = ext(72), kDown = ext(80), kLeft = ext(75), kHome = ext(71), kShiftTab = ext(15);
const std::string kEsc = "\x1B", kBs = "\x08";
const std::string kSaveYes = kEsc + "Y", kSaveNo = kEsc + "N";

// A comment longer than the typing limit, shorter than its places.
const std::string kComment = "A fine caller, " + std::string(25, 'z');

// The editor opens in Name, so tabs(n) goes to the nth field after it: tabs(4) is Security,
// tabs(14) Sex, tabs(30) the attribute flags. The fields form a ring of 45 with Language last at
// 44, so a field added or moved shifts the counts used in the cases below.
std::string tabs(int n) { return std::string(static_cast<std::size_t>(n), '\t'); }
// Clears a field when n is the length of its text, because the cursor enters a field behind the
// stored text. Security holds 100, so three are sent before its new digits.
std::string backspaces(int n) { return std::string(static_cast<std::size_t>(n), '\b'); }

// A caller record with every field the editor shows set, and a pattern in
// the bytes no field names, so a byte the editor should not touch shows.
ExitInfoRecord base_record() {
    ExitInfoRecord r;
    // The fill goes first because it covers the whole record; the setters then overwrite their own
    // places. The value is cut to a byte: offset 36 gives 255, offset 37 gives 262, stored as 6.
    for (std::size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    r.SetUserName("Carl Caller");
    r.SetHandle("Bob");
    r.SetLocation("Springfield");
    r.SetPassword("OLDPASS");
    // This value is not worked out from the password above. Cases that leave the password alone
    // expect it back unchanged, so an editor that renewed the CRC on every save would fail them.
    r.SetPasswordCrc(1234);
    r.SetSecurity(100);
    r.SetVoicePhone("555-1234");
    r.SetDataPhone("555-9876");
    // Flags are shown with bit 0 at the left. 0xF2 has bits 1, 4, 5, 6 and 7 set and appears as
    // -X--XXXX; 0x01 marks the first place and 0x80 the last.
    r.SetFlagsA(0xF2);
    r.SetFlagsB(0x01);
    r.SetFlagsC(0x80);
    r.SetFlagsD(0x00);
    r.SetCredit(250);
    r.SetPending(-3);
    r.SetGroup(2);
    r.SetSex(1);
    r.SetForwardTo("Nobody");
    r.SetAddress1("1 Main St");
    r.SetAddress2("Flat 2");
    r.SetAddress3("");
    r.SetComment(Text(kComment));
    r.SetLastTime("09:15");
    r.SetLastDate("01-02-94");
    r.SetFirstDate("03-04-90");
    r.SetSubDate("05-06-99");
    r.SetBirthDate("07-08-70");
    r.SetTimeUsed(45);
    r.SetScreenLength(24);
    r.SetLastPwdChange(12);
    r.SetLastDOBCheck(34);
    r.SetDateFormat(1);
    r.SetAttribute1(0x0B);
    r.SetAttribute2(0x10);
    r.SetSelectedMailOnly(0);
    r.SetUploads(11);
    r.SetDownloads(22);
    r.SetUploadsK(333);
    r.SetDownloadsK(444);
    r.SetTodayK(55);
    r.SetMsgsPosted(66);
    r.SetHighMsgRead(777);
    r.SetNoCalls(88);
    r.SetMsgArea(9);
    r.SetFileArea(10);
    r.SetFileGroup(11);
    r.SetMsgGroup(12);
    r.SetDefaultProtocol('Z');
    r.SetLanguage(3);
    return r;
}

// The stream is a temporary that closes at the end of the statement, so the bytes have left its
// buffer before the editor opens the file.
void write_record(const ExitInfoRecord& r) {
    std::ofstream("EXITINFO.BBS", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(r.bytes.data()), static_cast<std::streamsize>(r.bytes.size()));
}

// The size is checked with EXPECT because the ASSERT macros need a function that returns void. The
// copy therefore stops at the shorter of file and record: a missing or short file fails the check,
// and the rest of r keeps its initial bytes.
ExitInfoRecord read_record() {
    std::ifstream in("EXITINFO.BBS", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ExitInfoRecord r;
    EXPECT_EQ(bytes.size(), r.bytes.size());
    for (std::size_t i = 0; i < r.bytes.size() && i < bytes.size(); ++i) r.bytes[i] = static_cast<std::uint8_t>(bytes[i]);
    return r;
}

// The first byte offset at which two records differ, or -1.
long first_difference(const ExitInfoRecord& a, const ExitInfoRecord& b) {
    for (std::size_t i = 0; i < a.bytes.size(); ++i)
        if (a.bytes[i] != b.bytes[i]) return static_cast<long>(i);
    return -1;
}

// The local screen as it stood when the editor first waited for a key.
struct Seen {
    std::vector<std::string> rows;  // rows[r] is row r, from 1
    std::vector<std::vector<std::uint8_t>> attrs;
    int cursor_col = 0, cursor_row = 0;
    bool taken = false;

    // Columns count from 1 but the string starts at 0, so column 13 is index 12. Rows need no such
    // step because run() puts an empty row at index 0.
    std::string at(int col, int row, std::size_t n) const { return rows[static_cast<std::size_t>(row)].substr(col - 1, n); }
    std::uint8_t attr(int col, int row) const { return attrs[static_cast<std::size_t>(row)][static_cast<std::size_t>(col - 1)]; }
};

class UserEditorTest : public ::testing::Test {
protected:
    FakePlatform plat;
    ExitInfoRecord base = base_record();

    // Table tests call this again before each case, so it must undo what the last case left. The
    // sent bytes are cleared after chat_startup() because run() expects an empty link, and queued
    // keys would otherwise reach the editor first.
    void SetUp() override {
        write_chat_host_files();
        console_reset();
        kit_init();
        Chat = ChatState{};
        const char* argv[] = {"vexochat", "/B38400", "/P1", "/N1", nullptr};
        chat_startup(4, argv);
        write_record(base);
        plat.keyboard.keys.clear();
        plat.link.tx.clear();
    }

    // Runs the editor on `keys`; once they are used up it waits, the screen
    // is taken, and `leave` is typed a little later.
    Seen run(const std::string& keys, const std::string& leave = kSaveYes) {
        Seen seen;
        // The hook holds seen by reference, so it has to be taken off before this function
        // returns. It keeps the first present and ignores later ones.
        plat.screen.on_present = [&](const std::uint8_t*) {
            if (seen.taken) return;
            seen.taken = true;
            seen.rows.emplace_back();
            seen.attrs.emplace_back();
            for (int row = 1; row <= 25; ++row) {
                seen.rows.push_back(screen_row(row));
                std::vector<std::uint8_t> a;
                for (int col = 1; col <= 80; ++col) a.push_back(screen_attr(col, row));
                seen.attrs.push_back(a);
            }
            seen.cursor_col = Console.cur_col;
            seen.cursor_row = Console.cur_row;
        };
        plat.keyboard.type(keys);
        // These keys are due a tenth of a second later. The queue runs dry before them, the editor
        // has to wait, and that wait brings the present in which the screen is taken. Typed
        // together with the others they would leave no such pause.
        plat.keyboard.type_at(plat.clock.now_hundredths + 10, leave);
        user_editor();
        plat.screen.on_present = nullptr;
        EXPECT_TRUE(seen.taken);
        // Every key was taken, no more; the caller saw nothing.
        EXPECT_TRUE(plat.keyboard.keys.empty());
        EXPECT_TRUE(plat.keyboard.later.empty());
        EXPECT_EQ(plat.link.tx, "");
        return seen;
    }
};

TEST_F(UserEditorTest, BlueScreenShowsEveryField) {
    const Seen s = run("", kSaveNo);
    const std::string shade(1, '\xB1');
    // The frame and the help line of the background image.
    EXPECT_EQ(s.at(1, 1, 1), "\xD5");
    EXPECT_EQ(s.at(66, 1, 15), "\xB5 Edit user \xC6\xCD\xB8");
    EXPECT_EQ(s.at(1, 25, 2), "\xD4\xCD");
    EXPECT_EQ(s.at(80, 12, 1), "\xB3");
    // The high digit of an attribute is the background and the low one the text colour: 0x19 is
    // bright blue on blue, 0x1F bright white, 0x17 light grey.
    EXPECT_EQ(s.attr(1, 1), 0x19);
    EXPECT_EQ(s.at(9, 24, 16), "[TAB] Next field");
    EXPECT_EQ(s.at(31, 24, 26), "[SHIFT-TAB] Previous field");
    EXPECT_EQ(s.at(62, 24, 17), "[ESC] SAVE & EXIT");
    EXPECT_EQ(s.at(64, 2, 15), "Flags : <ENTER>");
    EXPECT_EQ(s.at(3, 18, 8), "Fwd   : ");
    EXPECT_EQ(s.at(2, 2, 11), "    Name : ");
    EXPECT_EQ(s.attr(8, 2), 0x1F);
    // Separators of the dates and the time in light grey.
    EXPECT_EQ(s.at(41, 6, 5), "09:15");
    EXPECT_EQ(s.attr(43, 6), 0x17);
    EXPECT_EQ(s.attr(46, 7), 0x17);
    EXPECT_EQ(s.attr(41, 7), 0x1F);

    struct Shown {
        int col, row;
        std::string text;
    };
    // The shade behind a text fills its unused places and proves that the text stops there; the
    // empty third address line is shade from its first cell. The password row is a fixed text of
    // 14 cells, two of fill and then a blank, so that field is 16 wide.
    const Shown values[] = {
        {13, 2, "Carl Caller" + shade},
        {13, 3, "Bob" + shade},
        {13, 4, "Springfield" + shade},
        {13, 5, "\xFE YEAH RIGHT \xFE\xB1\xB1 "},
        {13, 6, "100" + shade},
        {13, 7, "555-1234" + shade},
        {13, 8, "555-9876" + shade},
        {13, 9, "-X--XXXX"},
        {13, 10, "X-------"},
        {13, 11, "-------X"},
        {13, 12, "--------"},
        {13, 13, "250" + shade},
        {13, 14, "-3" + shade},
        {13, 15, "2" + shade},
        {13, 16, "Male"},
        {11, 18, "Nobody" + shade},
        {11, 19, "1 Main St" + shade},
        {11, 20, "Flat 2" + shade},
        {11, 21, shade + shade},
        {11, 22, kComment + shade},
        {41, 7, "01-02-94"},
        {41, 8, "03-04-90"},
        {41, 9, "05-06-99"},
        {41, 10, "07-08-70"},
        {44, 11, "45" + shade},
        {44, 12, "24" + shade},
        {44, 13, "12" + shade},
        {44, 14, "34" + shade},
        {44, 15, "MM-DD-YY"},
        {72, 3, "11" + shade},
        {72, 4, "22" + shade},
        {72, 5, "333" + shade},
        {72, 6, "444" + shade},
        {72, 7, "55" + shade},
        {72, 8, "66" + shade},
        {72, 9, "777" + shade},
        {72, 10, "88" + shade},
        {72, 11, "9" + shade},
        {72, 12, "10" + shade},
        {72, 13, "11" + shade},
        {72, 14, "12" + shade},
        {72, 15, "Z"},
        {72, 16, "3" + shade},
    };
    for (const Shown& v : values) {
        SCOPED_TRACE(std::to_string(v.col) + "," + std::to_string(v.row));
        EXPECT_EQ(s.at(v.col, v.row, v.text.size()), v.text);
        EXPECT_EQ(s.attr(v.col, v.row), 0x1F);
    }
    // The stored password shows nowhere.
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(s.rows[static_cast<std::size_t>(row)].find("OLDPASS"), std::string::npos);
    // The editor waits in the name, the cursor after it.
    EXPECT_EQ(s.cursor_col, 13 + 11);
    EXPECT_EQ(s.cursor_row, 2);
    // N: nothing written.
    EXPECT_EQ(first_difference(read_record(), base), -1);
}

// One row of the table. The change is made to a copy of base and whole records are compared, so a
// case also fails when the editor alters a byte that the case does not name.
struct FieldCase {
    const char* name;
    std::string keys;
    std::function<void(ExitInfoRecord&)> change;  // what the saved record holds besides the base
    int col, row;                                 // cells seen when the keys are used up
    std::string cells;
    // The attribute case overrides this: its first ESC closes the window, and a second one is
    // needed to bring up the save question.
    std::string leave = kSaveYes;
};

TEST_F(UserEditorTest, EachKindOfField) {
    const std::string shade(1, '\xB1');
    // In the first case Bob becomes Bobby, Home and X give XBobby, Delete takes the B at the
    // cursor and Backspace the X, which leaves obby. Location holds 11 letters and stops at 25, so
    // 14 of the 20 typed go in. A number too large for its field holds the cursor there: 99999
    // refuses the Tab, Backspace makes it 9999 and the next Tab leaves. With X, - and X the flags
    // go from 0xF2 to 0xF3, 0xF1 and 0xF5.
    const FieldCase cases[] = {
        {"text: typed at the end, inserted after Home, a Delete and a Backspace", tabs(1) + "by" + kHome + "X" + ext(83) + kBs + "\t",
         [](ExitInfoRecord& r) { r.SetHandle("obby"); }, 13, 3, "obby" + shade},
        {"text: no more than the typing limit", tabs(2) + std::string(20, 'x') + "\t",
         [](ExitInfoRecord& r) { r.SetLocation(Text("Springfield" + std::string(14, 'x'))); }, 13, 4, "Springfield" + std::string(14, 'x')},
        {"text: a stored text longer than the limit takes no typing, only a Backspace", tabs(19) + "ab" + kBs + "\t",
         [](ExitInfoRecord& r) { r.SetComment(Text(kComment.substr(0, 39))); }, 11, 22, kComment.substr(0, 39) + shade + shade},
        {"number: typed over", tabs(4) + backspaces(3) + "205\t", [](ExitInfoRecord& r) { r.SetSecurity(205); }, 13, 6, "205" + shade},
        {"number: -1 in a word is 65535", tabs(4) + backspaces(3) + "-1\t", [](ExitInfoRecord& r) { r.SetSecurity(65535); }, 13, 6,
         "65535"},
        {"number: above 65535 the cursor stays in Security", tabs(4) + backspaces(3) + "99999\t" + kBs + "\t",
         [](ExitInfoRecord& r) { r.SetSecurity(9999); }, 13, 6, "9999" + shade},
        {"number: 300 in a byte stays until it is at most 255", tabs(27) + backspaces(2) + "300\t" + kBs + "\t",
         [](ExitInfoRecord& r) { r.SetLastPwdChange(30); }, 44, 13, "30" + shade},
        {"number: a 32-bit field takes a sign, only in front", tabs(11) + kHome + "-" + "-x\t",
         [](ExitInfoRecord& r) { r.SetCredit(-250); }, 13, 13, "-250" + shade},
        {"number: left empty is 0", tabs(13) + kBs + "\t", [](ExitInfoRecord& r) { r.SetGroup(0); }, 13, 15, shade},
        {"flags: Home, X, - and X set bit 0, clear bit 1, set bit 2", tabs(7) + kHome + "X-X\t",
         [](ExitInfoRecord& r) { r.SetFlagsA(0xF5); }, 13, 9, "X-X-XXXX"},
        {"flags: Backspace and Delete clear", tabs(10) + "\x08" + kHome + "xx" + ext(83) + "\t",
         [](ExitInfoRecord& r) { r.SetFlagsD(0x03); }, 13, 12, "XX------"},
        {"time: 1, 2, 3, 0 give 12:30", tabs(20) + backspaces(5) + "1230\t", [](ExitInfoRecord& r) { r.SetLastTime("12:30"); }, 41, 6,
         "12:30"},
        {"date: six digits give 12-05-94, letters are refused", tabs(21) + backspaces(8) + "12a0594\t",
         [](ExitInfoRecord& r) { r.SetLastDate("12-05-94"); }, 41, 7, "12-05-94"},
        {"date: backspace over the dash takes the dash alone", tabs(22) + backspaces(8) + "123" + kBs + kBs + "45" + kHome + "\t",
         [](ExitInfoRecord& r) { r.SetFirstDate("12-45"); }, 41, 8, "12-45-" + shade + shade},
        {"choice: space steps Sex on, F is female", tabs(14) + " " , [](ExitInfoRecord& r) { r.SetSex(2); }, 13, 16, "Female"},
        {"choice: U is unknown", tabs(14) + "fu\t", [](ExitInfoRecord& r) { r.SetSex(0); }, 13, 16, "Unknown"},
        {"choice: space steps the date format on and round", tabs(29) + "   ", [](ExitInfoRecord& r) { r.SetDateFormat(0); }, 44, 15,
         "DD-MM-YY"},
        {"protocol: a key is the new protocol and moves on", tabs(43) + "X", [](ExitInfoRecord& r) { r.SetDefaultProtocol('X'); }, 72,
         15, "X"},
        {"protocol: Enter keeps it", tabs(43) + "\r", [](ExitInfoRecord&) {}, 72, 15, "Z"},
        {"password: typed in small letters, stored in capitals with their CRC", tabs(3) + "y" + "secret" + "\t",
         [](ExitInfoRecord& r) {
             r.SetPassword("SECRET");
             // python3: hex(zlib.crc32(b"SECRET") ^ 0xFFFFFFFF)
             r.SetPasswordCrc(static_cast<std::int32_t>(0x53A5D09Cu));
         },
         13, 5, "\xFE YEAH RIGHT \xFE\xB1\xB1"},
        {"password: N leaves it", tabs(3) + "n", [](ExitInfoRecord&) {}, 13, 5, "\xFE YEAH RIGHT \xFE\xB1\xB1"},
        {"password: typing shows a mask; ESC takes what was typed", tabs(3) + "y" + "ab",
         [](ExitInfoRecord& r) {
             // No Tab was typed, so ESC itself must take the two letters before the question is
             // answered. The CRC has its top bit set and turns negative in the signed field, with
             // the same four bytes.
             r.SetPassword("AB");
             // python3: hex(zlib.crc32(b"AB") ^ 0xFFFFFFFF)
             r.SetPasswordCrc(static_cast<std::int32_t>(0xCF96B3F8u));
         },
         13, 5, "**" + std::string(14, '\xB1') + " "},
        {"attributes: Up from the first line wraps to the last, Down from the last to the first",
         tabs(30) + "\r" + kUp + "Y" + kUp + kDown + "n",
         [](ExitInfoRecord& r) {
             r.SetSelectedMailOnly(1);
             r.SetAttribute1(0x0A);
         },
         51, 19, " Selected mail only : Y", kEsc + kSaveYes},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const Seen s = run(c.keys, c.leave);
        ExitInfoRecord expected = base;
        c.change(expected);
        const ExitInfoRecord saved = read_record();
        EXPECT_EQ(first_difference(saved, expected), -1);
        EXPECT_EQ(s.at(c.col, c.row, c.cells.size()), c.cells);
    }
}

TEST_F(UserEditorTest, AttributeWindowShowsEveryBit) {
    const Seen s = run(tabs(30) + "\r", kEsc + kSaveNo);
    EXPECT_EQ(s.at(50, 2, 1), "\xD5");
    EXPECT_EQ(s.at(50, 20, 1), "\xD4");
    EXPECT_EQ(s.attr(50, 2), 0x19);
    // Attribute1 0x0B: deleted, clear screen and ANSI; Attribute2 0x10: page priority.
    const char* expected = "YYNYNNNNNNNNYNNNN";
    for (int line = 0; line < 17; ++line) EXPECT_EQ(s.at(73, line + 3, 1), std::string(1, expected[line])) << "line " << line + 1;
    EXPECT_EQ(s.at(51, 3, 21), "            Deleted :");
    EXPECT_EQ(s.cursor_col, 73);
    EXPECT_EQ(s.cursor_row, 3);
}

TEST_F(UserEditorTest, TabAndShiftTabWrapRound) {
    // SHIFT-TAB from Name reaches Language; TAB from Language reaches Name.
    run(kShiftTab + kBs + "7\t!" + kUp + kBs + "8" + kDown + "?");
    // Language loses its 3 and gets 7, Tab reaches Name for the !, Up goes back to Language where
    // 8 replaces the 7, and Down returns to Name. The cursor again enters behind the text, so the
    // ? follows the !.
    ExitInfoRecord expected = base;
    expected.SetLanguage(8);
    expected.SetUserName("Carl Caller!?");
    EXPECT_EQ(first_difference(read_record(), expected), -1);
}

TEST_F(UserEditorTest, SaveQuestion) {
    struct SaveCase {
        const char* name;
        std::string keys;
        bool saved;
    };
    // The saving cases end in Name, so a save shows as abc behind the stored name. A pair of ESCs
    // opens the question and closes it again. In the last case the steps of 7, 7, 16, 13 and 2
    // fields add up to 45, one full round back to Name.
    const SaveCase cases[] = {
        {"Y writes the copy", "abc" + kEsc + "y", true},
        {"N writes nothing", "abc" + kEsc + "n", false},
        {"ESC goes back to the same field", "ab" + kEsc + kEsc + "c" + kEsc + "Y", true},
        {"other keys are ignored", "abc" + kEsc + "q" + kDown + "\rY", true},
        {"ESC in the password question opens it", tabs(3) + kEsc + kEsc + kUp + kUp + kUp + "abc" + kEsc + "Y", true},
        {"ESC while typing a password opens it once the field is left", tabs(3) + "yab" + kEsc + "n", false},
        {"ESC in a flag set, a choice, the flags and the protocol", tabs(7) + kEsc + kEsc + tabs(7) + kEsc + kEsc + tabs(16) + kEsc +
                                                                        kEsc + tabs(13) + kEsc + kEsc + tabs(2) + "abc" + kEsc + "Y",
         true},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        plat.keyboard.type(c.keys);
        user_editor();
        EXPECT_TRUE(plat.keyboard.keys.empty());
        ExitInfoRecord expected = base;
        if (c.saved) expected.SetUserName("Carl Callerabc");
        EXPECT_EQ(first_difference(read_record(), expected), -1);
    }
}

TEST_F(UserEditorTest, SaveQuestionBox) {
    // The ESC is in the first batch, so the screen is taken while the box still waits for its
    // answer.
    const Seen s = run("x" + kEsc, "Y");
    EXPECT_EQ(s.at(31, 7, 18), "\xD5" + std::string(16, '\xCD') + "\xB8");
    EXPECT_EQ(s.at(31, 11, 18), "\xD4" + std::string(16, '\xCD') + "\xBE");
    EXPECT_EQ(s.attr(35, 9), 0x1C);
    EXPECT_EQ(s.cursor_col, 44);
    EXPECT_EQ(s.cursor_row, 9);
    // The answer came after the capture, so it is looked up on the live screen; column 44 is index
    // 43.
    EXPECT_EQ(screen_row(9).substr(43, 1), "Y");
    EXPECT_EQ(read_record().UserName().str(), "Carl Callerx");
}

TEST_F(UserEditorTest, UnreadableRecordFileLeavesAtOnce) {
    std::remove("EXITINFO.BBS");
    const std::string row5 = screen_row(5);
    plat.keyboard.type("abc");
    user_editor();
    // The three keys are still queued, which shows that the editor left before it read one.
    EXPECT_EQ(plat.keyboard.keys.size(), 3u);
    EXPECT_EQ(screen_row(5), row5);
    std::ifstream in("EXITINFO.BBS");
    EXPECT_FALSE(in.good());
}

TEST_F(UserEditorTest, DropFileSessionEditsTheRecordInMemory) {
    // A host of DOOR32.SYS leaves no record file: the record in memory is
    // the one edited, and no EXITINFO.BBS is made.
    std::remove("EXITINFO.BBS");
    Door.Drop.Kind = DropKind::Door32;
    Door.ExitInfo = base;
    run(tabs(4) + backspaces(3) + "42\t");
    // Door is global and outlives the fixture, so the kind is set back for the tests that follow.
    Door.Drop.Kind = DropKind::None;
    ExitInfoRecord expected = base;
    expected.SetSecurity(42);
    EXPECT_EQ(first_difference(Door.ExitInfo, expected), -1);
    std::ifstream in("EXITINFO.BBS");
    EXPECT_FALSE(in.good());
}

TEST(PasswordCrc, IsTheComplementOfTheUsualCrc32) {
    // python3: hex(zlib.crc32(b"SECRET") ^ 0xFFFFFFFF) and the same for
    // b"" and b"123456789" (whose usual CRC-32 is CBF43926).
    EXPECT_EQ(password_crc("SECRET"), 0x53A5D09Cu);
    EXPECT_EQ(password_crc(""), 0xFFFFFFFFu);
    // The result lacks the final inversion of the usual CRC-32, so the standard check value comes
    // out as 0x340BC6D9.
    EXPECT_EQ(password_crc("123456789"), ~0xCBF43926u);
}

TEST_F(UserEditorTest, AltEWritesTheRecordEditsItAndTakesItBack) {
    // Three Backspaces are typed below, so Security must have three digits here. The new value is
    // then looked for in both places, the saved file and the record in memory.
    Door.ExitInfo.SetSecurity(100);
    const std::string row1 = screen_row(1), row25 = screen_row(25);
    // ALT-E, then Security 100 becomes 300.
    plat.keyboard.type(ext(18) + tabs(4) + backspaces(3) + "300\t" + kSaveYes);
    EXPECT_EQ(sysop_read_key(), 2);
    EXPECT_TRUE(plat.keyboard.keys.empty());
    EXPECT_EQ(Door.ExitInfo.Security(), 300);
    EXPECT_EQ(read_record().Security(), 300);
    EXPECT_EQ(screen_row(1), row1);
    EXPECT_EQ(screen_row(25).substr(0, 10), row25.substr(0, 10));
    EXPECT_EQ(plat.link.tx.find("Edit user"), std::string::npos);
}

}  // namespace
