// The text output pipeline: every text the caller sees goes through
// door_write, which sends it and draws the very same bytes locally.
#include "door/output.h"

#include <cassert>
#include <cstring>

#include "codes/expand_codes.h"
#include "console/ansi_emulator.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/dos_text_reader.h"
#include "door/fossil.h"
#include "door/helpers.h"
#include "door/supervision.h"
#include "platform/dos_files.h"

namespace {

// Rows that a caller's terminal certainly has (a VT100's 24).
constexpr int kSureRows = 24;

// Whether the remote cursor certainly stands where the local one does: the
// last write left both at one place, nothing local-only has moved ours since,
// and the window's coordinates are the whole screen's.
bool remote_cursor_here() {
    return Door.RemoteRow > 0 && Console.cur_col == Door.RemoteCol && Console.cur_row == Door.RemoteRow &&
           Console.win_left == 1 && Console.win_top == 1 && Console.win_right == kScreenCols;
}

// What a text sent and drawn leaves: the remote terminal got the same bytes
// as the emulator, so it now shows the emulator's attribute, and its cursor
// stands where ours does unless the emulator met something a terminal may
// place differently.
inline void after_send_and_draw(bool sent) {
    Door.RemoteBg = sent ? static_cast<std::int16_t>(Console.attr >> 4) : -1;
    Door.RemoteFg = sent ? static_cast<std::int16_t>(Console.attr & 0x0F) : -1;
    const bool sure = sent && Console.ansi.cursor_sure && Console.ansi.ansi_mode == AnsiMode::Ground;
    Door.RemoteCol = static_cast<std::int16_t>(sure ? Console.cur_col : 0);
    Door.RemoteRow = static_cast<std::int16_t>(sure ? Console.cur_row : 0);
    // A chat asks once in each pass of its loop (a key's writes are many);
    // a line that is gone meanwhile takes every byte and is noticed at the
    // next pass's poll.
    if (!Door.SuperviseByClock || pass_carrier_check_due()) check_carrier();
}

// Sends expanded bytes, draws them locally, and takes from the emulator
// what the remote terminal now shows.
void send_and_draw(const Text& out) {
    std::uint64_t dropped = fossil_dropped_texts();
    // Nothing to send (a colour or a place already in force) and nothing
    // kept from before: there is nothing for the line to do.
    if (!Door.LocalMode && (!out.empty() || fossil_output_kept())) remote_send(out.size(), out.data());
    // A stalled line drops whole texts: then the caller's colours and cursor
    // are not known any more.
    const bool sent = fossil_dropped_texts() == dropped;
    Console.ansi.cursor_sure = sent && remote_cursor_here();
    if (!out.empty()) local_ansi_write(out);
    after_send_and_draw(sent);
}

// send_and_draw of a text of one byte, without building the text.
void send_and_draw_byte(std::uint8_t b) {
    std::uint64_t dropped = fossil_dropped_texts();
    if (!Door.LocalMode) remote_send(1, &b);
    const bool sent = fossil_dropped_texts() == dropped;
    Console.ansi.cursor_sure = sent && remote_cursor_here();
    if (!local_ansi_put_plain(b)) local_ansi_write_text(Text(&b, 1));
    after_send_and_draw(sent);
}

// Whether a write that sends nothing would change nothing either: the
// remote colours and cursor are already what such a write would set them to
// (the local screen's), no earlier text waits for the line, and it is a
// chat, whose carrier check is the pass's and not the write's.
inline bool empty_write_changes_nothing() {
    return Door.SuperviseByClock && Door.RemoteFg == (Console.attr & 0x0F) && Door.RemoteBg == (Console.attr >> 4) &&
           remote_cursor_here() && Console.ansi.ansi_mode == AnsiMode::Ground &&
           (Door.LocalMode || !fossil_output_kept());
}

// Whether the text may hold a code or the byte 01 that expansion takes out:
// typed text and cells copied from the screen mostly do not.
bool needs_expansion(const Text& t) {
    if (t.size() == 1) return t[0] == '@' || t[0] == 0x01;
    return std::memchr(t.data(), '@', t.size()) != nullptr || std::memchr(t.data(), 0x01, t.size()) != nullptr;
}

// A cursor move under construction: the longest, ESC [ row ; col f with
// 16-bit numbers, is 16 bytes.
struct Move {
    std::uint8_t bytes[24];
    std::size_t size = 0;
    void put(std::uint8_t b) { bytes[size++] = b; }
    void number(int n) {
        if (n < 0) {
            put('-');
            n = -n;
        }
        char digits[8];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        while (k > 0) put(static_cast<std::uint8_t>(digits[--k]));
    }
    void csi(int n, char final) {
        put(0x1B);
        put('[');
        if (n != 1) number(n);
        put(static_cast<std::uint8_t>(final));
    }
    void append(const Move& m) {
        for (std::size_t i = 0; i < m.size; ++i) put(m.bytes[i]);
    }
};

// The length of ESC [ n final, the count left out when it is 1 (n >= 1).
std::size_t csi_length(int n) {
    if (n == 1) return 3;
    return n < 10 ? 3 + 1 : n < 100 ? 3 + 2 : n < 1000 ? 3 + 3 : n < 10000 ? 3 + 4 : 3 + 5;
}

// The shortest bytes that take a cursor from (from_col, row) to col on the
// same row, both terminals reading them alike. Backspaces would be shorter
// for a step or two, but a move uses no control byte besides CR, which no
// host or terminal rewrites.
void column_move(Move& m, int from_col, int col) {
    if (col == from_col) return;
    if (col == 1) {
        m.put('\r');
        return;
    }
    if (col > from_col) {
        m.csi(col - from_col, 'C');
        return;
    }
    if (1 + csi_length(col - 1) < csi_length(from_col - col)) {
        m.put('\r');
        m.csi(col - 1, 'C');
    } else {
        m.csi(from_col - col, 'D');
    }
}

// The bytes of a move to (col, row): nothing when the remote cursor is
// certainly there already, the shortest relative form when it is certainly
// elsewhere on the screen, the full position otherwise.
Move cursor_move(int row, int col) {
    Move full;
    const int rows = Console.win_bottom - Console.win_top + 1;
    const bool here = remote_cursor_here();
    const bool on_screen = row >= 1 && row <= kSureRows && row <= rows && col >= 1 && col <= kScreenCols;
    // Most moves of a typed key go where the cursor already is.
    if (row == Console.cur_row && col == Console.cur_col && here && on_screen) return full;
    full.put(0x1B);
    full.put('[');
    full.number(row);
    full.put(';');
    full.number(col);
    full.put('f');
    if (!here || !on_screen) return full;
    // Hosts and terminals in new-line mode make a line feed CR LF, so a line
    // feed moves down only from the first column, where both readings agree.
    // Line feeds never scroll here: the target row is above the window's bottom.
    Move rel;
    const int down = row - Console.cur_row;
    if (down > 0) rel.csi(down, 'B');
    if (down < 0) rel.csi(-down, 'A');
    column_move(rel, Console.cur_col, col);
    if (down > 0 && down <= 3) {
        Move from_start;
        from_start.put('\r');
        for (int i = 0; i < down; ++i) from_start.put('\n');
        column_move(from_start, 1, col);
        if (from_start.size < rel.size) rel = from_start;
    }
    return rel.size < full.size ? rel : full;
}

}  // namespace

void door_write(const Text& text) {
    door_poll();
    if (text.empty() && empty_write_changes_nothing()) return;
    if (needs_expansion(text))
        send_and_draw(expand_codes(text));
    else
        send_and_draw(text);
}

bool door_write_typed_key(std::uint8_t ch, std::uint8_t attr, int row, int col) {
    // A door that polls by count counts every poll: it takes the three calls.
    if (!Door.SuperviseByClock) return false;
    const std::uint32_t pass = pass_number();
    door_poll();
    // The supervision may have written or moved the cursor: what the three
    // calls would look at is looked at after it. In a new pass they would
    // supervise again.
    if (pass_number() != pass || ch == '@' || ch == 0x01) return false;
    // door_write_colour_code: the colour is in force and the screens agree.
    if (Door.FullColourMode || attr != Console.attr || !empty_write_changes_nothing()) return false;
    // door_goto: the cursor stands there already.
    if (row != Console.cur_row || col != Console.cur_col || row < 1 || row > kSureRows ||
        row > Console.win_bottom - Console.win_top + 1 || col < 1 || col > kScreenCols)
        return false;
    send_and_draw_byte(ch);
    return true;
}

void door_write_colour_code(std::uint8_t attr) {
    door_poll();
    const int fg = attr & 0x0F, bg = attr >> 4;
    // The expansion of a colour in force is empty and changes nothing.
    if (!Door.FullColourMode && Door.RemoteFg == fg && Door.RemoteBg == bg) {
        if (!empty_write_changes_nothing()) send_and_draw(Text());
        return;
    }
    static const char kHex[] = "0123456789ABCDEF";
    const std::uint8_t code[4] = {'@', 'X', static_cast<std::uint8_t>(kHex[bg]), static_cast<std::uint8_t>(kHex[fg])};
    send_and_draw(expand_codes(Text(code, sizeof code)));
}

// Backgrounds 8 to 15 are the blinking ones: the colour of the low three bits
// with the blink rendition. Only the rendition reset turns blinking off, so
// a steady background after a blinking one sends the foreground again behind
// a reset.
void door_write_color(std::int32_t bg, std::int32_t fg, std::int32_t third, const Text& text) {
    assert(fg >= 0 && fg <= 15 && bg >= 0 && bg <= 15);
    fg &= 0x0F;
    bg &= 0x0F;
    bool codes = Door.CodesEnabled;
    Door.CodesEnabled = false;
    Text seq = "\x1B[";
    bool fg_sent = false;
    bool stop_blinking = Door.RemoteBg >= 8 && bg < 8;
    if (fg != Door.RemoteFg || stop_blinking) {
        // The entries for 0 to 7 begin with the rendition reset.
        if (stop_blinking && fg >= 8) seq += "0;";
        seq += SgrFgTable[fg];
        fg_sent = true;
        if (fg < 8 || stop_blinking) Door.RemoteBg = 0;
    }
    if (bg != Door.RemoteBg) {
        if (fg_sent) seq += ";";
        seq += SgrBgTable[bg & 7];
        if (bg >= 8) seq += ";5";
    }
    if (seq.size() > 2) {
        seq += "m";
        door_write(seq);
    }
    Door.CodesEnabled = codes;
    door_write(text);
}

void door_writeln_color(std::int32_t bg, std::int32_t fg, std::int32_t third, const Text& text) {
    door_write_color(bg, fg, third, text + "\r\n");
}

void door_set_color(std::int16_t bg, std::int16_t fg, std::int16_t third) { door_write_color(bg, fg, third, Text()); }

void door_clear() {
    door_write("\x1B[0m");
    // A PC terminal homes the cursor on a clear, a VT100-like one does not.
    door_write("\x1B[2J\x1B[H");
}

// The move is worked out after the supervision has run, since that may
// write and move the cursor itself.
void door_goto(std::int16_t row, std::int16_t col) {
    door_poll();
    // Where the cursor stands already (cursor_move would give nothing).
    if (row == Console.cur_row && col == Console.cur_col && row >= 1 && row <= kSureRows &&
        row <= Console.win_bottom - Console.win_top + 1 && col >= 1 && col <= kScreenCols &&
        empty_write_changes_nothing())
        return;
    const Move m = cursor_move(row, col);
    if (m.size == 0 && empty_write_changes_nothing()) return;
    send_and_draw(Text(m.bytes, m.size));
}

void door_repaint(const std::uint8_t* cells, int cursor_col, int cursor_row) {
    door_clear();
    // The saved cells are drawn as they were, never read for codes.
    const bool codes = Door.CodesEnabled;
    Door.CodesEnabled = false;
    door_goto(1, 1);
    // Every cell but the last of row 24, so that neither screen scrolls.
    constexpr int kWindowCells = kScreenCols * (kScreenRows - 1);
    for (int i = 0; i < kWindowCells - 1; ++i) {
        const std::uint8_t ch = cells[i * 2];
        const std::uint8_t attr = cells[i * 2 + 1];
        door_write_color(attr >> 4, attr & 0x0F, 0, Text(&ch, 1));
    }
    door_goto(static_cast<std::int16_t>(cursor_row), static_cast<std::int16_t>(cursor_col));
    Door.CodesEnabled = codes;
}

namespace {
constexpr std::size_t kPieceSize = 170;

// The last place that holds the name wins.
Text find_text_file(const Text& name, const Text& directory) {
    Text places[5];
    int count = 0;
    if (Door.RecordsLoaded) places[count++] = Door.Config.TextFilePath() + "\\" + name;
    // An installed copy's pictures, unless a copy beside the program wins.
    if (!Console.data_dir.empty()) places[count++] = Console.data_dir + "\\" + name;
    places[count++] = Console.program_dir + "\\" + name;
    places[count++] = name;
    places[count++] = directory + "\\" + name;
    Text found;
    for (int i = 0; i < count; ++i) {
        Text path = single_backslashes(places[i]);
        if (dos_find(path.view())) found = path;
    }
    return found;
}

// Shows a text file piece by piece; the line ends are the file's own
// structure and go out as the door's.
void show_open_text(DosFile& file, void (*write)(const Text&)) {
    DosTextReader in(file);
    while (!in.at_end()) {
        for (;;) {
            Text piece;
            while (piece.size() < kPieceSize && !in.at_end() && !in.at_line_end()) piece += in.take();
            // An "@" among the last three bytes may open a four-byte colour
            // code: read on until it stands fourth from the end.
            std::size_t more = 0;
            for (std::size_t back = 0; back < 3 && back < piece.size(); ++back) {
                if (piece[piece.size() - 1 - back] == '@') {
                    more = 3 - back;
                    break;
                }
            }
            while (more > 0 && !in.at_end() && !in.at_line_end()) {
                piece += in.take();
                --more;
            }
            write(piece);
            if (in.at_end() || in.at_line_end()) break;
        }
        if (in.at_line_end()) {
            in.skip_line_end();
            door_write("\r\n");
        }
    }
}
}  // namespace

void show_text_file(const Text& name, const Text& directory) {
    Door.FileMode = Door.ShareFileMode;
    Text path = find_text_file(name, directory);
    if (path.empty()) return;
    // A text file is only read, so it is opened read-only whatever the mode.
    DosFile file = DosFile::open(path.view(), kOpenReadOnly);
    if (!file.is_open()) return;
    show_open_text(file, door_write);
    Door.FileMode = Door.ShareFileMode;
}

void door_write_callers(const Text& text) {
    bool caller_text = Door.CallerText;
    Door.CallerText = true;
    door_write(printable_text(text));
    Door.CallerText = caller_text;
}

void show_callers_text(DosFile& file) { show_open_text(file, door_write_callers); }
