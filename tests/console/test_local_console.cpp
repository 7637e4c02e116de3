/*
 * Exercises the console's own writer, whose cursor moves, wrapping, scrolling and clearing all
 * stay inside the current window, by default rows 1 to 24. Bytes go in through console_write_char
 * or console_write, and the results are read from the window-relative cursor and from cells
 * addressed by screen position. Row 25 lies outside the default window, so several tests put text
 * there with write_at and check that it survives. The last tests cover the bell, presenting only
 * after a change, and the reset of all this state.
 */
#include <string>
#include <vector>

#include "console/console_fixture.h"

namespace {

struct WriteCase {
    const char* name;
    int col, row;           // cursor before, window-relative
    std::string bytes;      // written through console_write_char
    int want_col, want_row;
    std::string want_text;  // expected characters from (text_col, text_row)
    int text_col, text_row;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ConsoleWrite : public LocalConsoleTest, public ::testing::WithParamInterface<WriteCase> {};

// Types the bytes one at a time from a set position, then compares the cursor and, if the case
// names a text, the stored cells.
TEST_P(ConsoleWrite, MovesCursorAndStoresCells) {
    const WriteCase& c = GetParam();
    console_set_attr(0x1E);
    console_goto(c.col, c.row);
    for (char b : c.bytes) console_write_char(static_cast<std::uint8_t>(b));
    EXPECT_EQ(console_where_col(), c.want_col);
    EXPECT_EQ(console_where_row(), c.want_row);
    if (!c.want_text.empty()) {
        EXPECT_EQ(chars(c.text_col, c.text_row, static_cast<int>(c.want_text.size())), c.want_text);
        for (std::size_t i = 0; i < c.want_text.size(); ++i) {
            // A blank may be a cell that was never written, so its attribute is not checked.
            if (c.want_text[i] == ' ') continue;
            EXPECT_EQ(at(c.text_col + static_cast<int>(i), c.text_row), 0x1E);
        }
    }
}

// In the wrapping case x and y take columns 79 and 80 of row 2, z starts row 3 and the cursor ends
// at column 2. The glyph case passes a length of 6 because its first byte is zero and would
// otherwise end the string.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleWrite,
    ::testing::Values(
        WriteCase{"PlainText", 1, 1, "Hi!", 4, 1, "Hi!", 1, 1},
        WriteCase{"CarriageReturn", 10, 3, "ab\r", 1, 3, "ab", 10, 3},
        WriteCase{"LineFeedKeepsColumn", 10, 3, "ab\n", 12, 4, "ab", 10, 3},
        WriteCase{"BackspaceDoesNotErase", 10, 3, "ab\b", 11, 3, "ab", 10, 3},
        WriteCase{"BackspaceStopsAtColumnOne", 1, 3, "\b\b", 1, 3, "", 0, 0},
        WriteCase{"WrapPastRightEdge", 79, 2, "xyz", 2, 3, "z", 1, 3},
        WriteCase{"ControlGlyphsAreDrawn", 1, 5, std::string("\x00\x01\x06\x0E\x1B\x1F", 6), 7, 5,
                  std::string("\x00\x01\x06\x0E\x1B\x1F", 6), 1, 5}),
    [](const ::testing::TestParamInfo<WriteCase>& i) { return std::string(i.param.name); });

TEST_F(LocalConsoleTest, TabVerticalTabAndFormFeedAreGlyphsToTheConsole) {
    // 9, 11 and 12 are glyphs to the console; only 7, 8, 10 and 13 act.
    console_write_char(9);
    console_write_char(11);
    console_write_char(12);
    EXPECT_EQ(chars(1, 1, 3), std::string("\x09\x0B\x0C"));
    EXPECT_EQ(console_where_col(), 4);
}

TEST_F(LocalConsoleTest, LineFeedOnBottomRowScrollsWindowOnly) {
    write_at(1, 25, 7, 0, Text("status"));
    console_set_attr(0x07);
    console_goto(1, 1);
    console_write(Text("top"));
    console_goto(1, 2);
    console_write(Text("second"));
    console_goto(5, 24);
    console_write(Text("bottom"));
    // Changed just before the scroll, so the checks can tell that the new bottom row is blanked in
    // the current attribute and not in that of the old text.
    console_set_attr(0x4F);
    console_write_char(10);

    // A line feed keeps the column: six letters from column 5 leave the cursor at 11. The rows
    // move up by one, so the text of row 1 is lost and row 2 takes its place.
    EXPECT_EQ(console_where_col(), 11);
    EXPECT_EQ(console_where_row(), 24);
    EXPECT_EQ(chars(1, 1, 6), "second");
    EXPECT_EQ(chars(5, 23, 6), "bottom");
    EXPECT_EQ(screen_row(24), std::string(80, ' '));
    EXPECT_EQ(at(1, 24), 0x4F);
    EXPECT_EQ(at(80, 24), 0x4F);
    EXPECT_EQ(chars(1, 25, 6), "status");
}

// A fills the last cell and the window moves up, which carries it to row 23, while B starts the
// fresh bottom row.
TEST_F(LocalConsoleTest, WritingTheLastCellOfTheWindowScrolls) {
    console_goto(80, 24);
    console_write(Text("AB"));
    EXPECT_EQ(ch(80, 23), 'A');
    EXPECT_EQ(ch(1, 24), 'B');
    EXPECT_EQ(console_where_col(), 2);
    EXPECT_EQ(console_where_row(), 24);
}

struct GotoCase {
    const char* name;
    int col, row;
    bool moves;
};
void PrintTo(const GotoCase& c, std::ostream* os) { *os << c.name; }

class ConsoleGoto : public LocalConsoleTest, public ::testing::WithParamInterface<GotoCase> {};

TEST_P(ConsoleGoto, OutsideTheWindowIsIgnored) {
    const GotoCase& c = GetParam();
    // A known starting point: a refused move must leave the cursor exactly here, not clamp it to
    // the nearest edge.
    console_goto(7, 9);
    console_goto(c.col, c.row);
    EXPECT_EQ(console_where_col(), c.moves ? c.col : 7);
    EXPECT_EQ(console_where_row(), c.moves ? c.row : 9);
}

// The limits are those of the window, not the screen, so row 25 is refused although the screen has
// it.
INSTANTIATE_TEST_SUITE_P(Cases, ConsoleGoto,
                         ::testing::Values(GotoCase{"TopLeft", 1, 1, true}, GotoCase{"BottomRight", 80, 24, true},
                                           GotoCase{"ColumnZero", 0, 5, false}, GotoCase{"RowZero", 5, 0, false},
                                           GotoCase{"Column81", 81, 5, false},
                                           GotoCase{"StatusRow", 1, 25, false},
                                           GotoCase{"Negative", -1, -1, false}),
                         [](const ::testing::TestParamInfo<GotoCase>& i) { return std::string(i.param.name); });

TEST_F(LocalConsoleTest, ClearWindowBlanksInCurrentAttributeAndHomes) {
    write_at(1, 25, 14, 4, Text("bar"));
    console_goto(5, 5);
    console_write(Text("junk"));
    // Differs from the attribute of the text already there, so the checks show that clearing
    // recolours cells as well as blanking them.
    console_set_attr(0x1F);
    console_clear_window();
    EXPECT_EQ(console_where_col(), 1);
    EXPECT_EQ(console_where_row(), 1);
    for (int row = 1; row <= 24; ++row) {
        EXPECT_EQ(screen_row(row), std::string(80, ' ')) << "row " << row;
        EXPECT_EQ(at(1, row), 0x1F);
        EXPECT_EQ(at(80, row), 0x1F);
    }
    EXPECT_EQ(chars(1, 25, 3), "bar");
    EXPECT_EQ(at(1, 25), 0x4E);
}

TEST_F(LocalConsoleTest, ClearToEndOfLineKeepsCursorAndLeftCells) {
    console_goto(1, 3);
    console_write(Text(std::string(80, 'x')));  // wraps to row 4
    console_goto(40, 3);
    console_set_attr(0x20);
    console_clear_eol();
    EXPECT_EQ(console_where_col(), 40);
    EXPECT_EQ(console_where_row(), 3);
    // The cell under the cursor is cleared too: columns 1 to 39 keep their x and the 41 cells from
    // 40 to 80 become blank.
    EXPECT_EQ(screen_row(3), std::string(39, 'x') + std::string(41, ' '));
    EXPECT_EQ(at(39, 3), 0x07);
    EXPECT_EQ(at(40, 3), 0x20);
    EXPECT_EQ(at(80, 3), 0x20);
}

// A smaller window: coordinates are relative to it, wrapping returns to its
// left edge and scrolling moves only its cells.
TEST_F(LocalConsoleTest, SmallWindowIsRelativeAndScrollsOnlyItself) {
    for (int row = 1; row <= 25; ++row) write_at(1, row, 7, 0, Text(std::string(80, '.')));
    // Left, top, right and bottom are inclusive screen positions, so this window is 10 columns by
    // 3 rows.
    console_set_window(11, 6, 20, 8);
    console_goto(1, 1);
    EXPECT_EQ(Console.cur_col, 11);
    EXPECT_EQ(Console.cur_row, 6);
    // 31 bytes for 30 cells: the digits, the small letters and the capitals fill one row each, and
    // the last byte needs a fourth. The digits scroll away and the exclamation mark starts the
    // bottom row.
    console_write(Text("0123456789abcdefghijABCDEFGHIJ!"));
    // The 31st byte scrolled the window: rows 7 and 8 moved up.
    EXPECT_EQ(console_where_col(), 2);
    EXPECT_EQ(console_where_row(), 3);
    // chars takes screen positions. Reading 12 cells from column 10 includes one dot on each side,
    // which must survive the scroll.
    EXPECT_EQ(chars(10, 6, 12), ".abcdefghij.");
    EXPECT_EQ(chars(10, 7, 12), ".ABCDEFGHIJ.");
    EXPECT_EQ(chars(10, 8, 12), ".!         .");
    EXPECT_EQ(chars(10, 5, 12), "............");
    EXPECT_EQ(chars(10, 9, 12), "............");
    console_goto(11, 1);  // column 11 of a 10-wide window
    EXPECT_EQ(console_where_col(), 2);
    console_clear_window();
    EXPECT_EQ(chars(10, 6, 12), ".          .");
    EXPECT_EQ(chars(10, 9, 12), "............");
}

TEST_F(LocalConsoleTest, SettingTheWindowNeitherClearsNorMoves) {
    console_goto(30, 10);
    console_write(Text("keep"));
    console_set_window(1, 1, 80, 25);
    // The cursor is held in screen coordinates, so a new window does not shift it: four letters
    // from column 30 leave it at 34.
    EXPECT_EQ(Console.cur_col, 34);
    EXPECT_EQ(Console.cur_row, 10);
    EXPECT_EQ(chars(30, 10, 4), "keep");
    console_goto(1, 25);  // now inside the window
    EXPECT_EQ(console_where_row(), 25);
}

TEST_F(LocalConsoleTest, BellBeepsWithoutDrawing) {
    console_goto(3, 3);
    console_write_char(7);
    EXPECT_EQ(platform.screen.beeps, 1);
    EXPECT_EQ(console_where_col(), 3);
    EXPECT_EQ(ch(3, 3), ' ');
    // Taking the display away must not make the bell fail; the count stays at 1.
    Plat.screen = nullptr;
    console_write_char(7);  // no display: silently nothing
    EXPECT_EQ(platform.screen.beeps, 1);
}

TEST_F(LocalConsoleTest, PresentShowsOnlyChanges) {
    console_present();
    const int first = platform.screen.presents;
    // The first call shows the screen although the test has drawn nothing yet.
    EXPECT_EQ(first, 1);
    console_present();
    EXPECT_EQ(platform.screen.presents, first);
    console_write_char('a');
    console_present();
    EXPECT_EQ(platform.screen.presents, first + 1);
    // Moving the cursor counts as a change too, even though no cell differs.
    console_goto(5, 5);
    console_present();
    EXPECT_EQ(platform.screen.presents, first + 2);
}

TEST_F(LocalConsoleTest, ResetEmptiesSavedScreensAndClears) {
    console_write(Text("text"));
    save_screen();
    console_reset();
    EXPECT_EQ(Console.stack_depth, 0);
    // The saved copy began with the letter t, so a zero here shows that the reset wipes the stored
    // cells and does not merely lower the depth.
    EXPECT_EQ(Console.stack.get()[0].cells[0], 0);
    EXPECT_EQ(screen_row(1), std::string(80, ' '));
    EXPECT_EQ(Console.attr, 0x07);
    EXPECT_EQ(Console.ansi.ansi_mode, AnsiMode::Ground);
}

}  // namespace
