// The sysop's input boxes (new security level, files to send, the program
// runner's table) and their one-line editor.
#include "sysop/input_boxes.h"

#include "console/direct_video.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/fossil.h"
#include "door/helpers.h"
#include "door/host_files.h"
#include "door/input.h"
#include "door/output.h"
#include "platform/dos_files.h"
#include "sysop/run_programs.h"

namespace {

constexpr std::uint8_t kBackspace = 8, kTab = 9, kEnter = 13, kEscape = 27;
constexpr int kBlack = 0, kBlue = 1, kLightGrey = 7, kLightBlue = 9, kLightRed = 12, kWhite = 15;
constexpr std::uint8_t kWhiteOnBlack = 0x0F;
// Fills the cells of an input field that hold no text, so the sysop sees how far the field
// reaches.
constexpr std::uint8_t kShade = 0xB1;

Text repeat(std::uint8_t b, std::size_t n) { return Text(n, b); }

// The text cut or padded with blanks to exactly n characters.
Text exactly(const Text& t, std::size_t n) {
    Text out = t.substr(0, n);
    out.resize(n, ' ');
    return out;
}

// A line editor's state: the text and the insertion point.
struct LineEdit {
    Text text;
    // Stays between 0 and text.size(). At text.size() the next character is appended; below it,
    // the character goes in front of text[p].
    std::size_t p = 0;
};

// The keys both line editors share. Returns true when the key was one of
// them; `fill` is drawn where a character was taken away.
bool edit_key(LineEdit& e, std::int32_t k, int col, int row, std::uint8_t fill) {
    switch (k) {
    case kBackspace:
        if (e.p > 0) {
            e.text.erase(e.p - 1, 1);
            // The text is now one cell shorter than what is on the screen, so one fill character
            // covers the leftover: "ABC" with p at 3 is redrawn as "AB" plus fill.
            write_text_at(col, row, e.text + Text(1, fill));
            --e.p;
        }
        return true;
    case kKeyHome: e.p = 0; return true;
    case kKeyEnd: e.p = e.text.size(); return true;
    case kKeyLeft:
        if (e.p > 0) --e.p;
        return true;
    case kKeyRight:
        if (e.p < e.text.size()) ++e.p;
        return true;
    case kKeyDelete:
        if (e.p < e.text.size()) {
            e.text.erase(e.p, 1);
            write_text_at(col, row, e.text + Text(1, fill));
        }
        return true;
    default: return false;
    }
}

// Inserts at p and pushes the rest to the right. A full field drops the key and leaves text and p
// as they were.
void insert_key(LineEdit& e, std::uint8_t ch, std::size_t max_length) {
    if (e.text.size() >= max_length) return;
    e.text.insert(e.p, Text(&ch, 1));
    ++e.p;
}

// The uploader box, columns 4 to 73 of rows 4 to 15, on blue.
void draw_uploader_box() {
    write_at(4, 4, kLightBlue, kBlue,
             Text("\xC9") + repeat(0xCD, 41) + "\xB5 QOR-MENU Uploader v1.0 \xC6" + "\xCD\xBB");
    struct Row {
        const char* text;
        int colour;
    };
    // These land on rows 5 to 10, above the input field on row 11. In the fourth text the literal
    // is split after \x22 because the c that follows is a hex digit and would be read as part of
    // the escape.
    const Row rows[] = {
        {"", kLightBlue},
        {"  this will run the \x22ZUP.BAT\x22 in the ra dir with the following", kLightRed},
        {"  Params 1,comport 2,baud 3,file 4,file enz enz", kLightRed},
        {"  \x22" "c:\\ra\\pro\\cexyz.exe /B%2 /P%1 /L57600 /SZ %3 %4 %6 %6 %7 %8 %9\x22", kLightRed},
        {"", kLightBlue},
        {"                           Give The file(s)", kLightBlue},
    };
    int row = 5;
    for (const Row& r : rows) write_at(5, row++, r.colour, kBlue, exactly(r.text, 68));
    write_at(5, 11, kWhite, kBlue, repeat(kShade, 68));
    for (row = 12; row <= 14; ++row) write_at(5, row, kLightBlue, kBlue, exactly("", 68));
    write_at(4, 15, kLightBlue, kBlue, Text("\xC8\xCD\xCD\xB5 ENTER WHEN DONE \xC6") + repeat(0xCD, 47) + "\xBC");
    for (row = 5; row <= 14; ++row) {
        write_at(4, row, kLightBlue, kBlue, "\xBA");
        write_at(73, row, kLightBlue, kBlue, "\xBA");
    }
}

constexpr int kRunnerLines = 20;
// Columns 2 to 79 show 78 characters, and typing stops there too. The table keeps up to 79, so an
// entry of that length doesn't lose its last character when the sysop merely moves across it.
constexpr std::size_t kRunnerField = 78;
constexpr std::size_t kRunnerEntry = 79;

void draw_runner_line(int line, int colour) {
    const int row = line + 2;
    write_at(2, row, kLightGrey, kBlue, repeat(kShade, kRunnerField));
    write_at(2, row, colour, kBlue, Door.RunnerTable[line - 1].substr(0, kRunnerField));
}

void draw_runner_box() {
    write_at(1, 2, kLightBlue, kBlue,
             Text("\xC9") + repeat(0xCD, 51) + "\xB5 QOR-RUN Program Runner \xC6" + "\xCD\xBB");
    for (int line = 1; line <= kRunnerLines; ++line) {
        write_at(1, line + 2, kLightBlue, kBlue, "\xBA");
        write_at(80, line + 2, kLightBlue, kBlue, "\xBA");
        draw_runner_line(line, kLightGrey);
    }
    write_at(1, 23, kLightBlue, kBlue, Text("\xC8\xCD\xCD\xB5 ENTER WHEN DONE \xC6") + repeat(0xCD, 57) + "\xBC");
}

}  // namespace

void security_box() {
    snapshot_screen();
    console_set_attr(kBlue * 16 + kLightBlue);
    const char* const lines[] = {
        "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB",
        "\xBA                      \xBA",
        "\xBA     NEW SECURITY     \xBA",
        "\xBA         \xB0\xB0\xB0\xB0\xB0        \xBA",
        "\xBA                      \xBA",
        "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC",
    };
    int row = 8;
    for (const char* line : lines) {
        console_goto(30, row++);
        console_write(line);
        console_write("\r\n");
    }
    const std::uint16_t level = Door.ExitInfo.Security();
    const Text shown = number_text(level);
    // The five shaded cells start here: the box begins in column 30, and the border and nine
    // blanks come before them.
    console_goto(40, 11);
    console_write(shown);
    std::uint32_t value = level;
    // Typing continues the number already shown: with level 50, pressing 1 gives 501. To enter a
    // new number the sysop first erases the old one, and Enter on the emptied field stores 0.
    std::size_t digits = shown.size();
    for (;;) {
        const std::int32_t k = local_read_code();
        if (k == kEnter) {
            // Five digits can pass 65535: the level keeps the low 16 bits.
            Door.ExitInfo.SetSecurity(static_cast<std::uint16_t>(value));
            break;
        }
        // Leaves the stored level alone, but the reload below still takes place.
        if (k == kEscape) break;
        if (k >= '0' && k <= '9' && digits < 5) {
            value = value * 10 + static_cast<std::uint32_t>(k - '0');
            ++digits;
            console_write_char(static_cast<std::uint8_t>(k));
        } else if (k == kBackspace && digits > 0) {
            // Steps back, paints the shade over the digit and steps back again. Dividing by ten
            // drops the same digit from the value, 501 to 50.
            console_write("\x08\xB0\x08");
            value /= 10;
            --digits;
        }
    }
    // The record goes back and everything is read again, with the limits
    // of the new level.
    load_host_files();
    restore_snapshot();
}

// Enter returns the edited text, Escape returns `initial` and forgets the edits. The text is
// redrawn before each key, but without clearing behind it; edit_key covers the cell that a
// deletion frees.
Text edit_field(int col, int row, std::size_t max_length, const Text& initial, std::uint8_t fill) {
    LineEdit e{initial, initial.size()};
    for (;;) {
        write_text_at(col, row, e.text);
        set_cursor(col + static_cast<int>(e.p), row);
        const std::int32_t k = local_read_code();
        if (k == kEnter) return e.text;
        if (k == kEscape) return initial;
        if (edit_key(e, k, col, row, fill)) continue;
        if (k < 256) insert_key(e, static_cast<std::uint8_t>(k), max_length);
    }
}

// With RA set to C:\RA, port 1, baud 38400 and the tail " A.ZIP", the line put together is
// C:\RA\ZUP.BAT 1 38400 A.ZIP. The tail has to bring its own leading blank, and it goes through
// single_backslashes with the rest.
Text batch_command_line(const char* batch, const Text& tail) {
    Text line(env_value("RA"));
    line += "\\";
    line += batch;
    line += " ";
    line += number_text(Door.ComPort);
    line += " ";
    line += number_text(Door.BaudRate);
    line += tail;
    return single_backslashes(line);
}

Text upload_command_line(const Text& files) { return batch_command_line("ZUP.BAT", Text(" ") + files); }

void uploader_box() {
    if (!saved_screen_room()) return;
    save_screen();
    door_goto(24, 1);
    door_writeln_color(kBlack, kLightRed, 0, "");
    door_write_color(kBlack, kLightRed, 0, "SYSOP IS TRYING TO SEND YOU A FILE");
    // Greys the top 22 rows behind the box by changing the attribute byte of each cell and keeping
    // its character. This bypasses the write routines, so the change is marked by hand.
    for (int i = 0; i < kScreenCols * 22; ++i) Console.cells[i * 2 + 1] = kLightGrey;
    Console.dirty = true;
    draw_uploader_box();
    const Text files = edit_field(5, 11, 68, Text(), kShade);
    door_clear();
    console_set_attr(kWhiteOnBlack);
    door_clear();
    // Escape gives back the empty initial text, so nothing is run; a single character is ignored
    // as well.
    if (files.size() >= 2) run_external(upload_command_line(files));
    door_clear();
    wait_plain(35);
    door_wait(100);
    // Both purges come before restore_screen, so that they cannot throw away anything it sends.
    fossil_purge_input();
    fossil_purge_output();
    restore_screen();
}

void runner_box() {
    if (!saved_screen_room()) return;
    save_screen();
    door_clear();
    int line = 1;
    console_set_attr(kWhiteOnBlack);
    door_write("Sysop is going to show u something!");
    draw_runner_box();

    LineEdit e{Door.RunnerTable[0], Door.RunnerTable[0].size()};
    // The edited text goes back into the table, and its line is drawn as
    // the unselected lines are.
    auto put_back = [&] {
        Door.RunnerTable[line - 1] = e.text.substr(0, kRunnerEntry);
        draw_runner_line(line, kLightGrey);
    };
    auto select = [&](int to) {
        if (to < 1) to = 1;
        if (to > kRunnerLines) to = kRunnerLines;
        put_back();
        line = to;
        e = LineEdit{Door.RunnerTable[line - 1], Door.RunnerTable[line - 1].size()};
    };
    std::int32_t k = 0;
    for (;;) {
        const int row = line + 2;
        write_at(2, row, kWhite, kBlue, e.text.substr(0, kRunnerField));
        // With p at 78 the cursor would sit on the border in column 80, so it is held in column
        // 79.
        set_cursor(2 + static_cast<int>(e.p < kRunnerField ? e.p : kRunnerField - 1), row);
        k = local_read_code();
        if (k == kEnter || k == kEscape) break;
        if (k == kKeyUp) {
            select(line - 1);
        } else if (k == kKeyDown || k == kTab) {
            select(line + 1);
        } else if (edit_key(e, k, 2, row, kShade)) {
            // the shared keys
        } else if (k >= 32 && k <= 255) {
            insert_key(e, static_cast<std::uint8_t>(k), kRunnerField);
        }
    }
    // The line being edited lives in `e` until now, so it has to be stored before the table is
    // written and the command taken from it. Escape saves the edits too; it just runs nothing.
    put_back();
    write_runner_table();
    door_clear();
    if (k == kEnter) run_external(Door.RunnerTable[line - 1]);
    restore_screen();
}
