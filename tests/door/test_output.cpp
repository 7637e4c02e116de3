#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "console/direct_video.h"
#include "door/door_fixture.h"
#include "door/output.h"
#include "door/supervision.h"

namespace {

using door_test::DoorSession;

class Output : public DoorSession {
protected:
    void SetUp() override {
        DoorSession::SetUp();
        start_remote();
    }
    // Empties the link's buffer as it reads it, so two calls in a row give the bytes and then "".
    // The link's call counters are left as they are.
    std::string sent() {
        std::string s = fake.link.tx;
        fake.link.tx.clear();
        return s;
    }
};

// Colours are PC numbers from 0 to 15, while the bytes carry ANSI numbers, in which red and blue
// change places: foreground 12 is bright red, sent as 1;31, and background 1 is blue, sent as 44.
struct ColourStep {
    int bg, fg;
    const char* text;
    const char* bytes;  // what goes down the line
    // Door.RemoteBg and Door.RemoteFg after the step. They are checked even when no bytes go out,
    // since the next row's saving is worked out from them.
    int remote_bg, remote_fg;
};

// Each row starts from the colours the previous rows left.
TEST_F(Output, ColourChangesSendOnlyWhatChanged) {
    door_clear();  // both sides at 7 on 0
    sent();
    // Bold and blinking can only be dropped by a reset, and a reset also drops the background.
    // Going from 12 on 1 to 2 on 1 therefore gives 0;32;44, with the unchanged 44 sent again. A
    // background above 7 is the colour less 8 plus blinking: 9 becomes 44;5 and 12 becomes 41;5.
    const ColourStep steps[] = {
        {0, 12, "", "\x1B[1;31m", 0, 12},
        {1, 12, "", "\x1B[44m", 1, 12},
        {1, 2, "", "\x1B[0;32;44m", 1, 2},
        {1, 2, "hi", "hi", 1, 2},          // nothing changed: the text alone
        {1, 15, "", "\x1B[1;37m", 1, 15},  // bold keeps the background
        {0, 7, "", "\x1B[0;37m", 0, 7},    // the reset already made it black
        {9, 15, "", "\x1B[1;37;44;5m", 9, 15},  // a blinking background
        {9, 15, "x", "x", 9, 15},
        {1, 15, "", "\x1B[0;1;37;44m", 1, 15},   // only the reset stops the blinking
        {12, 7, "", "\x1B[0;37;41;5m", 12, 7},
        {4, 7, "", "\x1B[0;37;41m", 4, 7},
    };
    for (const ColourStep& s : steps) {
        door_write_color(s.bg, s.fg, 0, s.text);
        EXPECT_EQ(sent(), s.bytes) << s.bg << " on " << s.fg;
        EXPECT_EQ(Door.RemoteBg, s.remote_bg);
        EXPECT_EQ(Door.RemoteFg, s.remote_fg);
    }
}

// With -1 remembered nothing can be left out, so the black background goes out as 40 as well. The
// local attribute is background times 16 plus foreground, here 0 * 16 + 15 = 0x0F.
TEST_F(Output, FirstColourChangeFromUndeterminedColours) {
    ASSERT_EQ(Door.RemoteFg, -1);
    door_set_color(0, 15, 0);
    EXPECT_EQ(sent(), "\x1B[1;37;40m");
    EXPECT_EQ(Console.attr, 0x0F);
}

// In "@X0C" the first digit is the background and the second the foreground, both hexadecimal, so
// it selects 12 on 0. The flag is read again at the end because the call has to leave code
// expansion switched on for later writes.
TEST_F(Output, TextAfterTheColourIsExpanded) {
    door_clear();
    sent();
    Door.CodesEnabled = true;
    door_write_color(0, 14, 0, "@X0Cred");
    // The yellow sequence, then the text's own colour code as a sequence.
    EXPECT_EQ(sent(), "\x1B[1;33m\x1B[1;31mred");
    EXPECT_TRUE(Door.CodesEnabled);
}

// The clear has already left 7 on 0, so asking for the same colours adds no sequence and the bytes
// are the text and its line end alone.
TEST_F(Output, WritelnAddsTheLineEnd) {
    door_clear();
    sent();
    door_writeln_color(0, 7, 0, "line");
    EXPECT_EQ(sent(), "line\r\n");
    EXPECT_EQ(Console.cur_row, 2);
    EXPECT_EQ(Console.cur_col, 1);
}

TEST_F(Output, ClearIsTwoWritesAndLeavesGreyOnBlack) {
    // A local attribute of 14 on 1 shows that the clear sets grey on black before it blanks:
    // otherwise the empty cells would carry 0x1E instead of 0x07.
    console_set_attr(0x1E);
    console_write("junk");
    door_clear();
    EXPECT_EQ(fake.link.send_calls, 2);
    EXPECT_EQ(sent(), "\x1B[0m\x1B[2J\x1B[H");
    EXPECT_EQ(screen_row(1), std::string(80, ' '));
    EXPECT_EQ(screen_attr(1, 1), 0x07);
    EXPECT_EQ(Door.RemoteFg, 7);
    EXPECT_EQ(Door.RemoteBg, 0);
    // Asking for 7 on 0 must cost nothing now, which proves that the remembered remote colours
    // agree with what the clear sent.
    door_set_color(0, 7, 0);
    EXPECT_EQ(sent(), "");
}

// The row comes before the column, both in the arguments and in the sequence. The first goto
// starts from a place not yet known; the second starts from row 23, column 1, and is so far off
// that the full position is sent again.
TEST_F(Output, GotoSendsThePositionAndMovesTheLocalCursor) {
    door_goto(23, 1);
    EXPECT_EQ(sent(), "\x1B[23;1f");
    EXPECT_EQ(Console.cur_row, 23);
    EXPECT_EQ(Console.cur_col, 1);
    door_goto(5, 70);
    EXPECT_EQ(sent(), "\x1B[5;70f");
    EXPECT_EQ(Console.cur_col, 70);
}

struct MoveCase {
    const char* name;
    // The start is row 10, column 40: the pair in the remark gives the column first, while
    // door_goto takes the row first.
    int row, col;       // the target, from (40, 10) where the cursor certainly is
    const char* bytes;  // the shortest move that both kinds of terminal read alike
};

TEST_F(Output, GotoFromAKnownPlaceSendsTheShortestMove) {
    const MoveCase cases[] = {
        {"already there", 10, 40, ""},
        {"first column", 10, 1, "\r"},
        {"one right", 10, 41, "\x1B[C"},
        {"ten right", 10, 50, "\x1B[10C"},
        {"one left", 10, 39, "\x1B[D"},
        {"three left", 10, 37, "\x1B[3D"},
        {"four left", 10, 36, "\x1B[4D"},
        {"near the row start", 10, 2, "\r\x1B[C"},
        // A line feed only from the first column: a host may make it CR LF.
        {"one down", 11, 40, "\x1B[B"},
        {"next row start", 11, 1, "\r\n"},
        {"one down near the row start", 11, 3, "\r\n\x1B[2C"},
        {"three down", 13, 40, "\x1B[3B"},
        {"four down", 14, 40, "\x1B[4B"},
        {"one up", 9, 40, "\x1B[A"},
        {"far away", 20, 70, "\x1B[20;70f"},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        door_goto(10, 40);  // from anywhere: the full position
        sent();
        door_goto(static_cast<std::int16_t>(c.row), static_cast<std::int16_t>(c.col));
        EXPECT_EQ(sent(), c.bytes);
        EXPECT_EQ(Console.cur_col, c.col);
        EXPECT_EQ(Console.cur_row, c.row);
        EXPECT_EQ(Door.RemoteCol, c.col);
        EXPECT_EQ(Door.RemoteRow, c.row);
    }
}

// From column 10 "word" leads to 14 and the "x" to 15, while the colour sequence and the erase to
// the end of the line move nothing. Column 15 is therefore already reached. Going back to 10 is
// five to the left, 4 bytes, one less than a carriage return followed by "\x1B[9C".
TEST_F(Output, TextKeepsTheCursorKnownSoTheNextGotoThereSendsNothing) {
    door_goto(5, 10);
    door_write_color(0, 14, 0, "word");
    door_write("\x1B[1;31mx\x1B[K");
    sent();
    door_goto(5, 15);
    EXPECT_EQ(sent(), "");
    door_goto(5, 10);
    EXPECT_EQ(sent(), "\x1B[5D");
}

struct UnsureCase {
    const char* name;
    int row, col;         // a goto first, then
    const char* written;  // this, after which the cursor is not certainly known
};

// After each of these a caller's terminal may stand elsewhere than the local
// cursor, so the next goto sends the full position.
TEST_F(Output, GotoAfterAnythingUncertainSendsTheFullPosition) {
    const UnsureCase cases[] = {
        {"a write at column 80 (the PC moves on, a terminal waits)", 5, 79, "ab"},
        {"a line end on the bottom row scrolls", 24, 1, "x\r\n"},
        {"a clear homes only the PC's cursor", 5, 5, "\x1B[2J"},
        {"a restored position", 5, 5, "\x1B[u"},
        {"a tab", 5, 5, "\t"},
        {"a control byte drawn as a glyph", 5, 5, "\x02"},
        {"DEL drawn as a glyph", 5, 5, "\x7F"},
        {"an escape that is no sequence", 5, 5, "\x1B" "7"},
        {"a private mode", 5, 5, "\x1B[?25l"},
        {"a final the emulator does not know", 5, 5, "\x1B[1S"},
        {"a move to row 25, which the PC's window ignores", 5, 5, "\x1B[25;1H"},
        {"a move down past the window", 5, 5, "\x1B[30B"},
        {"a form feed", 5, 5, "\x0C"},
        {"a line feed away from the first column, which a host may make CR LF", 5, 5, "\n"},
    };
    for (const UnsureCase& c : cases) {
        SCOPED_TRACE(c.name);
        door_goto(static_cast<std::int16_t>(c.row), static_cast<std::int16_t>(c.col));
        door_write(c.written);
        EXPECT_EQ(Door.RemoteRow, 0);
        sent();
        door_goto(7, 3);
        EXPECT_EQ(sent(), "\x1B[7;3f");
        EXPECT_EQ(Door.RemoteCol, 3);
        EXPECT_EQ(Door.RemoteRow, 7);
    }
}

// A position cut in two by the end of a write is known once it is whole;
// line ends and moves from a known place keep it known.
TEST_F(Output, TheCursorIsKnownAfterAPositionSplitAcrossWrites) {
    // The unfinished "\x1B[" has to be kept between writes. Joined with "6;9H" it sets row 6,
    // column 9; "xy" leads to column 11, the line end to row 7, column 1, three right to column 4
    // and one up back to row 6.
    door_write("ab");
    door_write("\x1B[");
    EXPECT_EQ(Door.RemoteRow, 0);
    door_write("6;9Hxy\r\n\x1B[3C\x1B[A");
    EXPECT_EQ(Door.RemoteCol, 4);
    EXPECT_EQ(Door.RemoteRow, 6);
    sent();
    door_goto(6, 4);
    EXPECT_EQ(sent(), "");
}

// The remote position alone is not enough for a short move: once the local cursor has been moved
// by itself, by text or by a console goto, the door must send the full position even to the place
// it last sent. The goto also brings the local cursor back.
TEST_F(Output, ALocalOnlyMoveMakesTheNextGotoSendTheFullPosition) {
    door_goto(5, 5);
    console_write("local");  // the sysop's screen only
    sent();
    door_goto(5, 5);
    EXPECT_EQ(sent(), "\x1B[5;5f");
    console_goto(1, 1);
    door_goto(5, 5);
    EXPECT_EQ(sent(), "\x1B[5;5f");
    EXPECT_EQ(Console.cur_col, 5);
}

// An empty write still serves as a supervision point. The exact count holds only while PollCount
// is below 49, because it goes back to 0 on the fiftieth call.
TEST_F(Output, EmptyWritePollsAndChecksTheCarrierButSendsNothing) {
    int polls = Door.PollCount;
    int carrier = fake.link.carrier_calls;
    door_write("");
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(Door.PollCount, polls + 1);
    EXPECT_GT(fake.link.carrier_calls, carrier);
}

// Blinking gives 0x80, blue background 0x10, bold 0x08 and red 0x04, together 0x9C. Split in half
// that is background 9 and foreground 12, the same numbers door_write_color takes.
TEST_F(Output, RemoteColoursFollowTheLocalAttribute) {
    door_write("\x1B[1;5;31;44m");
    EXPECT_EQ(Console.attr, 0x9C);
    EXPECT_EQ(Door.RemoteFg, 12);
    EXPECT_EQ(Door.RemoteBg, 9);
}

// Built on DoorSession and not on Output, whose SetUp would already have opened a remote session.
TEST_F(DoorSession, LocalSessionDrawsButSendsNothing) {
    start({"-L"});
    door_write("local text");
    door_clear();
    door_write("again");
    EXPECT_EQ(fake.link.send_calls, 0);
    EXPECT_TRUE(fake.link.tx.empty());
    EXPECT_EQ(screen_row(1).substr(0, 5), "again");
}

// Text files, looked for in five places.
class TextFile : public Output {
protected:
    // Holds one subdirectory for each place searched; removed with all its contents after each
    // test.
    std::filesystem::path root;
    // The working directory belongs to the whole process, so it is saved here and put back for the
    // tests that follow.
    std::filesystem::path old_cwd;

    void SetUp() override {
        Output::SetUp();
        root = door_test::make_temp_dir("text");
        for (const char* d : {"textpath", "data", "program", "current", "argument"})
            std::filesystem::create_directories(root / d);
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(root / "current");
        Console.program_dir = Text(door_test::dos_name(root / "program") + "\\");
        Console.data_dir = Text(door_test::dos_name(root / "data") + "\\");
        Door.Config.set_text(812, 80, Text(door_test::dos_name(root / "textpath")));
    }
    void TearDown() override {
        use_program_dirs(Console.program_dir, Text());
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(root);
    }
    void put(const char* dir, const std::string& name, const std::string& bytes) {
        std::ofstream(root / dir / name, std::ios::binary) << bytes;
    }
    Text argument_dir() { return Text(door_test::dos_name(root / "argument")); }
};

struct ContentCase {
    const char* name;
    std::string file;
    std::string sent;
};

// Lets googletest show a failing case by its name instead of dumping the strings. It is found
// through the type's namespace, so it has to stay beside the struct.
void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

class TextFileContent : public TextFile, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(TextFileContent, SentLineByLine) {
    const ContentCase& c = GetParam();
    put("current", "SHOW.ANS", c.file);
    // Puts both sides at a known 7 on 0. Without it the first colour code in a file would bring
    // its background along, and the expected bytes would not fit.
    door_clear();
    sent();
    show_text_file("SHOW.ANS", "");
    EXPECT_EQ(sent(), c.sent);
}

// Lengths around the 170 bytes at which a long line is split. With 167 in front, "@X0" fills bytes
// 168 to 170 and the "F" is byte 171, so a plain cut would tear the code apart.
const std::string x167(167, 'x'), x168(168, 'x'), x169(169, 'x'), x170(170, 'x');

// Line ends come out as carriage return and line feed whatever the file used, and a last line
// without one gets none. "@X07" after "@X0E" needs a reset, since bold has to go. The case names
// become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    ShowTextFile, TextFileContent,
    ::testing::Values(
        ContentCase{"LastLineWithoutLineEnd", "one\r\ntwo", "one\r\ntwo"},
        ContentCase{"LastLineWithLineEnd", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        ContentCase{"BareLineFeeds", "one\ntwo\n", "one\r\ntwo\r\n"},
        ContentCase{"EmptyLinesKept", "a\r\n\r\nb", "a\r\n\r\nb"},
        ContentCase{"EmptyFile", "", ""},
        ContentCase{"CtrlZEndsTheFile", "shown\r\n\x1A" "SAUCE00 record", "shown\r\n"},
        ContentCase{"LongLineInPieces", x170 + x170 + "abc\r\n", x170 + x170 + "abc\r\n"},
        // A colour code across the 170-byte boundary is read whole, with the
        // "@" in the third last, second last or last byte of the piece.
        ContentCase{"CodeAcrossBoundaryAt167", x167 + "@X0Fyz", x167 + "\x1B[1;37myz"},
        ContentCase{"CodeAcrossBoundaryAt168", x168 + "@X0Fyz", x168 + "\x1B[1;37myz"},
        ContentCase{"CodeAcrossBoundaryAt169", x169 + "@X0Fyz", x169 + "\x1B[1;37myz"},
        ContentCase{"CodeRightAtTheBoundary", x170 + "@X0F", x170 + "\x1B[1;37m"},
        ContentCase{"CodesAreExpanded", "@X0Ered@X07\r\n", "\x1B[1;33mred\x1B[0;37m\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlaceCase {
    const char* name;
    bool records_loaded;
    std::vector<const char*> holders;  // the places that hold the file
    const char* shown;                 // "" when nothing is sent
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class TextFilePlaces : public TextFile, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(TextFilePlaces, LastPlaceFoundWins) {
    const PlaceCase& c = GetParam();
    Door.RecordsLoaded = c.records_loaded;
    // Each copy holds the name of its own directory, so the bytes sent tell which copy was shown.
    for (const char* d : c.holders) put(d, "PLACE.ANS", d);
    show_text_file("PLACE.ANS", argument_dir());
    EXPECT_EQ(sent(), c.shown);
}

// Taken together the rows fix the order from weakest to strongest: text path, data directory,
// program directory, current directory, argument. The text path comes from the configuration and
// counts only while the records are loaded.
INSTANTIATE_TEST_SUITE_P(
    ShowTextFile, TextFilePlaces,
    ::testing::Values(
        PlaceCase{"TextPathAlone", true, {"textpath"}, "textpath"},
        PlaceCase{"TextPathNeedsRecords", false, {"textpath"}, ""},
        PlaceCase{"CurrentBeatsTextPath", true, {"textpath", "current"}, "current"},
        PlaceCase{"ProgramBeatsTextPath", true, {"textpath", "program"}, "program"},
        PlaceCase{"CurrentBeatsProgram", false, {"program", "current"}, "current"},
        // An installed copy's data directory stands in for the program's.
        PlaceCase{"DataDirectoryAlone", false, {"data"}, "data"},
        PlaceCase{"DataDirectoryBeatsTextPath", true, {"textpath", "data"}, "data"},
        PlaceCase{"ProgramBeatsDataDirectory", false, {"data", "program"}, "program"},
        PlaceCase{"ArgumentBeatsAll", true, {"textpath", "program", "current", "argument"}, "argument"},
        PlaceCase{"ArgumentAlone", false, {"argument"}, "argument"},
        PlaceCase{"Nowhere", true, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An installed copy's own directory is the system's: a picture there is
// known by its name as spelt. One that is not installed matches any case.
TEST_F(TextFile, InstalledProgramsDirectoryIsNotMatchedInAnotherCase) {
    put("program", "Place.ans", "program");
    put("data", "PLACE.ANS", "data");
    use_program_dirs(Console.program_dir, Console.data_dir);
    show_text_file("PLACE.ANS", "");
    EXPECT_EQ(sent(), "data");
    use_program_dirs(Console.program_dir, Text());
    show_text_file("PLACE.ANS", "");
    EXPECT_EQ(sent(), "program");
}

// The directory argument is empty and the file lies in none of the other four places, so only the
// path in the name can lead to it.
TEST_F(TextFile, NameWithAPathIsTakenAsGiven) {
    put("argument", "DEEP.ANS", "deep");
    show_text_file(Text(door_test::dos_name(root / "argument" / "DEEP.ANS")), "");
    EXPECT_EQ(sent(), "deep");
}

TEST_F(TextFile, OpenModeIsTheSharingMode) {
    put("current", "M.ANS", "m");
    // Starts from another mode, so the check passes only if showing the file sets FileMode itself.
    Door.FileMode = 64;
    show_text_file("M.ANS", "");
    EXPECT_EQ(Door.FileMode, Door.ShareFileMode);
}

// The 340 characters make two full pieces with no remainder. As the poll count restarts at 50, the
// sum holds only if it starts below 46.
TEST_F(TextFile, EveryPieceRunsTheSupervision) {
    put("current", "P.ANS", x170 + x170 + "\r\nend");
    int polls = Door.PollCount;
    show_text_file("P.ANS", "");
    // Two pieces of the first line, its line end, the last line.
    EXPECT_EQ(Door.PollCount, polls + 4);
}

}  // namespace
