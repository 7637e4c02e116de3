/*
 * Exercises the calls that address the console as a full 80 by 25 screen of character and
 * attribute pairs. Most tests draw known cells, make one call and then read back Console.cells,
 * the cursor and sometimes what the fake platform recorded. write_at and draw_crunched store cells
 * without moving the cursor, while save_screen and restore_screen work as a stack and redraw
 * through the writer that acts on control bytes. Saves and restores must therefore pair up, last
 * saved first restored. Attributes are written as background times 16 plus foreground, so 14 on 1
 * is 0x1E.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "console/console_fixture.h"
#include "console/direct_video.h"
#include "platform/dos_files.h"

namespace {

const std::string kDots(80, '.');

// Gives all 25 rows a known background, status row included, so a cell written by mistake shows up
// as a missing dot or an attribute other than 0x07.
void fill_dots() {
    for (int row = 1; row <= 25; ++row) write_at(1, row, 7, 0, Text(kDots));
}

struct CellCheck {
    int col, row;
    std::string text;
    // A negative value compares the characters only; otherwise every character of the text must
    // have this attribute.
    int attr = -1;
};

void expect_cells(const std::vector<CellCheck>& checks) {
    for (const CellCheck& k : checks) {
        // Columns count from 1 and string positions from 0, hence the minus one. A check cannot
        // run past column 80: substr cuts the row there and the comparison fails, so wrapped text
        // needs a second check on the next row.
        EXPECT_EQ(screen_row(k.row).substr(k.col - 1, k.text.size()), k.text) << "at " << k.col << "," << k.row;
        if (k.attr < 0) continue;
        for (std::size_t i = 0; i < k.text.size(); ++i)
            EXPECT_EQ(screen_attr(k.col + static_cast<int>(i), k.row), k.attr) << "attr at " << k.col + i << "," << k.row;
    }
}

struct WriteAtCase {
    const char* name;
    int col, row, fg, bg;
    std::string text;
    std::vector<CellCheck> cells;
};
// GoogleTest finds this overload by the argument type and prints the case name in failures instead
// of a dump of the struct's bytes.
void PrintTo(const WriteAtCase& c, std::ostream* os) { *os << c.name; }

class WriteAt : public LocalConsoleTest, public ::testing::WithParamInterface<WriteAtCase> {};

TEST_P(WriteAt, StoresCellsOnly) {
    const WriteAtCase& c = GetParam();
    fill_dots();
    // The cursor and the current attribute get values that the write does not use, so a write_at
    // that went through them would be caught below.
    console_goto(10, 5);
    console_set_attr(0x1E);
    write_at(c.col, c.row, c.fg, c.bg, Text(c.text));
    expect_cells(c.cells);
    EXPECT_EQ(console_where_col(), 10);
    EXPECT_EQ(console_where_row(), 5);
    EXPECT_EQ(Console.attr, 0x1E);
    EXPECT_EQ(Console.win_bottom, 24);
}

// Expected texts often take in a neighbouring dot to prove where the write ended. In the wrapping
// case ten characters start at column 75: six fill columns 75 to 80 and GHIJ lands on row 4. At
// 78,25 only three cells remain, so 45 is dropped and does not come round to row 1. Background 9
// sets the top attribute bit, which gives 0x97.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteAt,
    ::testing::Values(
        WriteAtCase{"WrapsIntoNextRow", 75, 3, 14, 1, "ABCDEFGHIJ",
                    {{74, 3, ".ABCDEF"}, {75, 3, "ABCDEF", 0x1E}, {1, 4, "GHIJ.", -1}, {1, 4, "GHIJ", 0x1E}, {1, 5, "."}}},
        WriteAtCase{"StatusRow", 1, 25, 15, 4, "status", {{1, 25, "status.", -1}, {1, 25, "status", 0x4F}, {1, 24, kDots, 0x07}}},
        WriteAtCase{"StopsAtEndOfScreen", 78, 25, 15, 0, "12345", {{77, 25, ".123", -1}, {1, 1, ".", 0x07}}},
        WriteAtCase{"BlinkingBackground", 1, 1, 7, 9, "X", {{1, 1, "X", 0x97}}},
        WriteAtCase{"EmptyWritesNothing", 1, 1, 15, 1, "", {{1, 1, ".", 0x07}}},
        WriteAtCase{"ControlBytesAreGlyphs", 1, 2, 7, 0, "\r\n\x1B[2J", {{1, 2, "\r\n\x1B[2J.", -1}, {1, 1, kDots}}}),
    [](const ::testing::TestParamInfo<WriteAtCase>& i) { return std::string(i.param.name); });

TEST_F(LocalConsoleTest, WriteTextAtKeepsAttributes) {
    write_at(1, 7, 14, 1, Text("XXXX"));
    write_at(5, 7, 12, 0, Text("YY"));
    // The three characters straddle both colour runs: columns 3 and 4 must stay 0x1E and column 5
    // must stay 0x0C.
    write_text_at(3, 7, Text("abc"));
    EXPECT_EQ(chars(1, 7, 6), "XXabcY");
    EXPECT_EQ(at(3, 7), 0x1E);
    EXPECT_EQ(at(4, 7), 0x1E);
    EXPECT_EQ(at(5, 7), 0x0C);
    write_text_at(79, 25, Text("long"));  // only two cells left on the screen
    EXPECT_EQ(chars(79, 25, 2), "lo");
}

TEST_F(LocalConsoleTest, CursorInWholeScreenTerms) {
    console_set_window(1, 5, 80, 24);
    // set_cursor takes screen coordinates, but console_where_row counts from the window's top row:
    // screen row 7 in a window starting at row 5 is 7 - 5 + 1 = 3.
    set_cursor(3, 7);
    EXPECT_EQ(console_where_col(), 3);
    EXPECT_EQ(console_where_row(), 3);
    // The reverse direction: window row 2 is screen row 5 + 2 - 1 = 6.
    console_goto(2, 2);
    int col = 0, row = 0;
    get_cursor(col, row);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(row, 6);
    set_cursor(40, 25);  // below the window: still placed
    get_cursor(col, row);
    EXPECT_EQ(col, 40);
    EXPECT_EQ(row, 25);
    set_cursor(81, 25);  // off the screen: ignored
    set_cursor(1, 0);
    get_cursor(col, row);
    EXPECT_EQ(col, 40);
    EXPECT_EQ(row, 25);
}

TEST_F(LocalConsoleTest, WaitRetraceShowsTheScreenAndTicksAFrame) {
    write_at(1, 1, 7, 0, Text("frame"));
    // Read after the write, so the difference counts only what wait_retrace itself presents.
    const int before = platform.screen.presents;
    wait_retrace();
    EXPECT_EQ(platform.screen.presents, before + 1);
    // The fake clock adds up the requested pauses, so each call has to add 14 ms, including the
    // one that has nothing new to show.
    EXPECT_EQ(platform.clock.pauses_ms, 14);
    wait_retrace();  // nothing changed: paced, not shown again
    EXPECT_EQ(platform.screen.presents, before + 1);
    EXPECT_EQ(platform.clock.pauses_ms, 28);
}

struct CrunchCase {
    const char* name;
    std::vector<std::uint8_t> image;
    std::vector<CellCheck> cells;
};
void PrintTo(const CrunchCase& c, std::ostream* os) { *os << c.name; }

class DrawCrunched : public LocalConsoleTest, public ::testing::WithParamInterface<CrunchCase> {};

// The cursor is parked at 10,10 because decoding keeps its own position and must leave the
// console's cursor alone.
TEST_P(DrawCrunched, Decodes) {
    const CrunchCase& c = GetParam();
    fill_dots();
    console_goto(10, 10);
    draw_crunched(c.image.data(), c.image.size());
    expect_cells(c.cells);
    EXPECT_EQ(console_where_col(), 10);
    EXPECT_EQ(console_where_row(), 10);
}

std::vector<std::uint8_t> to_last_row_then_run() {
    // Parentheses matter: this is 24 bytes of value 24, where braces would give just two. Each is
    // a new-row code, which takes the position from row 1 to row 25.
    std::vector<std::uint8_t> v(24, 24);
    // Sets foreground 14, then asks for a run of 200 + 1 characters, of which only the 80 cells of
    // the last row can be stored.
    for (int b : {14, 26, 200, int{'#'}}) v.push_back(static_cast<std::uint8_t>(b));
    return v;
}

// The cases pin down the byte codes: 0 to 15 set the foreground, 16 to 23 the background, 24
// starts a new row and 27 toggles blink. 25 and 26 begin runs whose count byte is one less than
// the length, so 26, 4, 205 draws five cells and 25, 255 draws 256 blanks, three rows and 16
// cells. Decoding starts at attribute 0x00. A run cut off before its count or character draws
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawCrunched,
    ::testing::Values(
        CrunchCase{"DoubleLineRunThenNewRow",
                   {9, 17, 26, 4, 205, 24, 65},
                   {{1, 1, std::string(5, '\xCD'), 0x19}, {6, 1, ".", 0x07}, {1, 2, "A", 0x19}, {2, 2, ".", 0x07}}},
        CrunchCase{"BlankRunOf256",
                   {25, 255},
                   {{1, 1, std::string(80, ' '), 0x00}, {1, 3, std::string(80, ' '), 0x00},
                    {1, 4, std::string(16, ' '), 0x00}, {17, 4, ".", 0x07}}},
        CrunchCase{"BlinkToggles", {4, 27, 'x', 27, 'y'}, {{1, 1, "x", 0x84}, {2, 1, "y", 0x04}}},
        CrunchCase{"BackgroundKeepsBlink", {27, 20, 'b', 3, 'c'}, {{1, 1, "b", 0xC0}, {2, 1, "c", 0xC3}}},
        CrunchCase{"UnusedCodesIgnored", {28, 29, 30, 31, 'z'}, {{1, 1, "z.", -1}}},
        CrunchCase{"NewRowGoesToRowStart", {'a', 'b', 24, 'c', 24, 24, 'd'}, {{1, 1, "ab."}, {1, 2, "c."}, {1, 4, "d."}}},
        CrunchCase{"WritesFollowPastColumn80", {26, 84, '='}, {{1, 1, std::string(80, '=')}, {1, 2, "=====."}}},
        CrunchCase{"EndsInsideCharacterRun", {'a', 26, 3}, {{1, 1, "a."}}},
        CrunchCase{"EndsInsideBlankRun", {'a', 25}, {{1, 1, "a."}}},
        CrunchCase{"StopsAtEndOfScreen", to_last_row_then_run(), {{1, 25, std::string(80, '#'), 0x0E}, {1, 24, kDots}}}),
    [](const ::testing::TestParamInfo<CrunchCase>& i) { return std::string(i.param.name); });

TEST_F(LocalConsoleTest, SnapshotKeepsAllRowsAndCursorLocally) {
    fill_dots();
    write_at(1, 25, 15, 1, Text("status bar"));
    set_cursor(17, 25);
    snapshot_screen();
    const auto taken = Console.cells;

    // 255 characters cover rows 1 to 3 and 15 cells of row 4, so the restore has more than one row
    // to bring back.
    write_at(1, 1, 12, 0, Text(std::string(255, '#')));
    write_at(1, 25, 0, 7, Text("other"));
    set_cursor(1, 1);
    restore_snapshot();
    EXPECT_EQ(Console.cells, taken);
    int col = 0, row = 0;
    get_cursor(col, row);
    EXPECT_EQ(col, 17);
    EXPECT_EQ(row, 25);

    write_at(1, 1, 7, 0, Text("second"));
    set_cursor(2, 2);
    // There is a single snapshot slot, unlike the stack behind save_screen.
    snapshot_screen();  // overwrites the first
    write_at(1, 1, 7, 0, Text("xxxxxx"));
    restore_snapshot();
    EXPECT_EQ(chars(1, 1, 6), "second");
    get_cursor(col, row);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(row, 2);
}

TEST_F(LocalConsoleTest, ProgramDirEndsWithBackslash) {
    video_init();
    const std::string dir = Console.program_dir.str();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '\\');
    // Compares only as much as was stored, so a shortened directory passes as long as it is a
    // leading part of the real one and ends in a backslash.
    EXPECT_EQ(dir, executable_dir_dos().substr(0, dir.size()));
}

// A picture of printable bytes in colours without blink, different in every
// cell, with an "@" code among them.
void draw_picture(std::uint8_t seed) {
    for (int row = 1; row <= 24; ++row)
        for (int col = 1; col <= 80; ++col) {
            const int n = row * 80 + col + seed;
            // Stays within 32 to 255, because a saved control byte would act during the redraw
            // instead of being drawn.
            const std::uint8_t chr = static_cast<std::uint8_t>(32 + n % 224);
            const int fg = n % 16;
            // Backgrounds 0 to 7 leave the blink bit clear.
            const int bg = (n / 16) % 8;
            write_at(col, row, fg, bg, Text(&chr, 1));
        }
    write_at(5, 2, 15, 1, Text("@X4E@USERNAME@"));
}

// Holds a copy of the cells, so later drawing does not change it, and the cursor in window
// coordinates.
struct ScreenCopy {
    std::array<std::uint8_t, kScreenBytes> cells;
    int col, row;
};

ScreenCopy copy_screen() { return {Console.cells, console_where_col(), console_where_row()}; }

// Checks rows 1 to 24 only; callers look at the status row themselves. A failed ASSERT leaves this
// helper but not the test that called it.
void expect_restored(const ScreenCopy& saved) {
    for (int row = 1; row <= 24; ++row)
        for (int col = 1; col <= 80; ++col) {
            // Each cell takes two bytes, character then attribute, so column 1 of row 2 starts at
            // byte 160.
            const int i = ((row - 1) * 80 + col - 1) * 2;
            // The last window cell comes back blank whatever was saved there.
            if (row == 24 && col == 80) {
                EXPECT_EQ(Console.cells[i], ' ');
                continue;
            }
            ASSERT_EQ(Console.cells[i], saved.cells[i]) << "char at " << col << "," << row;
            ASSERT_EQ(Console.cells[i + 1], saved.cells[i + 1]) << "attr at " << col << "," << row;
        }
    EXPECT_EQ(console_where_col(), saved.col);
    EXPECT_EQ(console_where_row(), saved.row);
}

TEST_F(LocalConsoleTest, RestoreScreenRedrawsSavedWindowAndCursor) {
    draw_picture(0);
    write_at(1, 25, 14, 1, Text("status"));
    console_goto(33, 12);
    const ScreenCopy saved = copy_screen();
    save_screen();
    EXPECT_EQ(Console.stack_depth, 1);

    local_ansi_write(Text("\x1B[1;44m\x1B[2JPOP-UP\x1B[20;5Hmore"));
    restore_screen();

    expect_restored(saved);
    EXPECT_EQ(chars(1, 25, 6), "status");
    // The saved @ codes must return as plain text, not be expanded while the cells are written out
    // again.
    EXPECT_EQ(chars(5, 2, 14), "@X4E@USERNAME@");
    EXPECT_EQ(Console.stack_depth, 0);
    EXPECT_TRUE(Door.CodesEnabled);
}

TEST_F(LocalConsoleTest, RestoreScreenKeepsCodesSettingOfCaller) {
    // Starts from false, since a restore that simply switched codes back on would pass the test
    // above.
    Door.CodesEnabled = false;
    save_screen();
    restore_screen();
    EXPECT_FALSE(Door.CodesEnabled);
}

TEST_F(LocalConsoleTest, NestedSavesComeBackInnerThenOuter) {
    draw_picture(0);
    console_goto(3, 4);
    const ScreenCopy outer = copy_screen();
    save_screen();
    // Another seed shifts every character and colour, so mixing up the two saved screens cannot go
    // unnoticed.
    draw_picture(77);
    console_goto(70, 20);
    const ScreenCopy inner = copy_screen();
    save_screen();
    EXPECT_EQ(Console.stack_depth, 2);

    local_ansi_write(Text("\x1B[2Jtop pop-up"));
    restore_screen();
    expect_restored(inner);
    EXPECT_EQ(Console.stack_depth, 1);
    restore_screen();
    expect_restored(outer);
    EXPECT_EQ(Console.stack_depth, 0);
}

TEST_F(LocalConsoleTest, SavedControlByteActsWhenRedrawn) {
    // A carriage return saved in a cell sends the redraw back to column 1,
    // where the next cell's character lands.
    write_at(1, 1, 7, 0, Text("A\rB"));
    save_screen();
    restore_screen();
    EXPECT_EQ(ch(1, 1), 'B');
    EXPECT_EQ(ch(2, 1), ' ');
}

// What reaches the caller, without its control sequences.
std::string without_sequences(const std::string& sent) {
    std::string out;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] == '\x1B' && i + 1 < sent.size() && sent[i + 1] == '[') {
            // Stops on the final letter, and the outer loop's increment then steps over it. For
            // ESC[1;31mr the scan ends on m and r is the next byte kept.
            i += 2;
            while (i < sent.size() && ((sent[i] >= '0' && sent[i] <= '9') || sent[i] == ';')) ++i;
            continue;
        }
        out += sent[i];
    }
    return out;
}

TEST_F(LocalConsoleTest, RestoreScreenRedrawsTheCallersSide) {
    go_remote();
    console_clear_window();
    write_at(1, 1, 7, 0, Text("@X1F@USERNAME@"));
    write_at(1, 2, 12, 1, Text("red on blue"));
    write_at(80, 23, 7, 0, Text("LR"));  // (80, 23) and (1, 24)
    write_at(80, 24, 7, 0, Text("Z"));   // the cell that is never redrawn
    console_goto(4, 6);
    save_screen();
    // Discards what the setup sent, leaving only the restore's own output to examine.
    platform.link.tx.clear();
    restore_screen();

    const std::string& sent = platform.link.tx;
    // rfind with position 0 is a starts-with test. The reset is four bytes long, which is why the
    // clear is expected at offset 4 below.
    EXPECT_EQ(sent.rfind("\x1B[0m\x1B[2J", 0), 0u) << "starts with the clear";
    // The clear homes both kinds of terminal, so the move to (1, 1) sends nothing.
    EXPECT_EQ(sent.find("\x1B[2J\x1B[H@"), 4u);
    // The sequence gives row before column, so the cursor at column 4, row 6 is sent as 6;4.
    EXPECT_EQ(sent.substr(sent.size() - 6), "\x1B[6;4f");
    // Colour 12 is bright red, sent as 1 and 31, because ANSI numbers red 1 where the attribute
    // uses 4. Background 1 is blue, 44.
    EXPECT_NE(sent.find("\x1B[1;31;44mr"), std::string::npos);

    std::string expected;
    // 24 rows of 80 less the last cell make 1919 characters. Cell 1839 is column 80 of row 23,
    // where LR begins.
    for (int i = 0; i < 1919; ++i) expected += static_cast<char>(Console.cells[i * 2]);
    // The local screen was redrawn from the same bytes.
    EXPECT_EQ(without_sequences(sent), expected);
    EXPECT_EQ(expected.substr(0, 14), "@X1F@USERNAME@");
    EXPECT_EQ(expected.substr(1839, 2), "LR");
    EXPECT_EQ(ch(80, 24), ' ');
}

// Neighbouring cells go from blinking to steady, 0x9E to 0x1E and 0xC7 to 0x4F, so blink must be
// switched off again as well as on.
TEST_F(LocalConsoleTest, RestoreScreenKeepsBlinkingCells) {
    write_at(1, 1, 14, 9, Text("blink"));
    write_at(6, 1, 14, 1, Text("steady"));
    write_at(12, 1, 7, 12, Text("b"));
    write_at(13, 1, 15, 4, Text("s"));
    const ScreenCopy saved = copy_screen();
    save_screen();
    restore_screen();
    expect_restored(saved);
}

// With NDEBUG the call has to be a no-op; in other builds it must end the process with a message
// containing the given text.
TEST_F(LocalConsoleTest, RestoreWithNothingSavedDoesNothing) {
#ifdef NDEBUG
    fill_dots();
    console_goto(9, 9);
    const auto before = Console.cells;
    restore_screen();
    EXPECT_EQ(Console.cells, before);
    EXPECT_EQ(console_where_col(), 9);
    EXPECT_EQ(Console.stack_depth, 0);
#else
    EXPECT_DEATH(restore_screen(), "nothing saved");
#endif
}

TEST_F(LocalConsoleTest, NinthSaveIsDropped) {
    for (int i = 0; i < 8; ++i) save_screen();
    EXPECT_EQ(Console.stack_depth, 8);
    // Slot 7 is the last of the eight. The dots drawn next differ from it, so a ninth save written
    // over it would be seen.
    const auto top = Console.stack.get()[7].cells;
#ifdef NDEBUG
    fill_dots();
    save_screen();
    EXPECT_EQ(Console.stack_depth, 8);
    EXPECT_EQ(Console.stack.get()[7].cells, top);
#else
    EXPECT_DEATH(save_screen(), "stack is full");
    (void)top;
#endif
}

}  // namespace
