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

// Sends expanded bytes, lets `draw` put them on the local screen, and takes
// from the emulator what the remote terminal now shows.
template <class Draw>
[[gnu::always_inline]] inline void send_then_draw(const Text& out, Draw draw) {
    std::uint64_t dropped = fossil_dropped_texts();
    // Nothing to send (a colour or a place already in force) and nothing
    // kept from before: there is nothing for the line to do.
    if (!Door.LocalMode && (!out.empty() || fossil_output_kept())) remote_send(out.size(), out.data());
    // A stalled line drops whole texts: then the caller's colours and cursor
    // are not known any more.
    const bool sent = fossil_dropped_texts() == dropped;
    Console.ansi.cursor_sure = sent && remote_cursor_here();
    draw();
    after_send_and_draw(sent);
}

// Sends expanded bytes and draws them through the emulator.
void send_and_draw(const Text& out) {
    send_then_draw(out, [&out] {
        if (!out.empty()) local_ansi_write(out);
    });
}

// The rest of send_and_draw for a byte that a slow line kept the door
// waiting for: whatever ran meanwhile is taken as any text's is.
[[gnu::noinline]] void draw_after_slow_send(std::uint8_t b, std::uint64_t dropped) {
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
};

// Puts a move's bytes one after another: the place to put at is the
// writer's own, which no byte put can be taken to overwrite.
struct MoveWriter {
    std::uint8_t* p;
    void put(std::uint8_t b) { *p++ = b; }
    void number(int n) {
        // Mostly a row or a column: one or two digits.
        if (n >= 0 && n < 100) {
            if (n >= 10) put(static_cast<std::uint8_t>('0' + n / 10));
            put(static_cast<std::uint8_t>('0' + n % 10));
            return;
        }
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
    void position(int row, int col) {
        put(0x1B);
        put('[');
        number(row);
        put(';');
        number(col);
        put('f');
    }
};

// The digits of n >= 1.
[[gnu::always_inline]] inline std::size_t digits_of(int n) {
    return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : 5;
}

// The length of ESC [ n final, the count left out when it is 1 (n >= 1).
[[gnu::always_inline]] inline std::size_t csi_length(int n) { return n == 1 ? 3 : 3 + digits_of(n); }

// The shortest bytes that take a cursor from (from_col, row) to col on the
// same row, both terminals reading them alike. Backspaces would be shorter
// for a step or two, but a move uses no control byte besides CR, which no
// host or terminal rewrites. Whether it begins with CR, and its length.
[[gnu::always_inline]] inline bool column_move_from_start(int from_col, int col) {
    return col < from_col && col != 1 && 1 + csi_length(col - 1) < csi_length(from_col - col);
}

[[gnu::always_inline]] inline std::size_t column_move_length(int from_col, int col) {
    if (col == from_col) return 0;
    if (col == 1) return 1;
    if (col > from_col) return csi_length(col - from_col);
    return column_move_from_start(from_col, col) ? 1 + csi_length(col - 1) : csi_length(from_col - col);
}

[[gnu::always_inline]] inline void column_move(MoveWriter& m, int from_col, int col) {
    if (col == from_col) return;
    if (col == 1) {
        m.put('\r');
    } else if (col > from_col) {
        m.csi(col - from_col, 'C');
    } else if (column_move_from_start(from_col, col)) {
        m.put('\r');
        m.csi(col - 1, 'C');
    } else {
        m.csi(from_col - col, 'D');
    }
}

// Whether (col, row) lies where a terminal and the local window place a
// cursor alike.
bool on_sure_screen(int row, int col) {
    return row >= 1 && row <= kSureRows && row <= Console.win_bottom - Console.win_top + 1 && col >= 1 &&
           col <= kScreenCols;
}

// The bytes of a move from (from_col, from_row) to (col, row): nothing when
// the remote cursor is certainly there already (`here`: it certainly stands
// at the from place), the shortest relative form when it is certainly
// elsewhere on the screen, the full position otherwise (and where two are
// as short, the first of full, rows then columns, and a line's start then
// line feeds). The lengths are weighed before any byte is put.
Move cursor_move(int row, int col, int from_col, int from_row, bool here) {
    Move move;
    MoveWriter m{move.bytes};
    const bool on_screen = on_sure_screen(row, col);
    if (!here || !on_screen) {
        m.position(row, col);
    } else if (row != from_row || col != from_col) {
        // (Most moves of a typed key go where the cursor already is.)
        const std::size_t full = 4 + digits_of(row) + digits_of(col);
        const int down = row - from_row;
        std::size_t rel =
            (down > 0 ? csi_length(down) : down < 0 ? csi_length(-down) : 0) + column_move_length(from_col, col);
        // Hosts and terminals in new-line mode make a line feed CR LF, so a
        // line feed moves down only from the first column, where both
        // readings agree. Line feeds never scroll here: the target row is
        // above the window's bottom.
        bool line_feeds = false;
        if (down > 0 && down <= 3) {
            const std::size_t from_start = 1 + static_cast<std::size_t>(down) + column_move_length(1, col);
            line_feeds = from_start < rel;
            if (line_feeds) rel = from_start;
        }
        if (rel >= full) {
            m.position(row, col);
        } else if (line_feeds) {
            m.put('\r');
            m.put('\n');
            if (down >= 2) m.put('\n');
            if (down >= 3) m.put('\n');
            column_move(m, 1, col);
        } else {
            if (down > 0) m.csi(down, 'B');
            if (down < 0) m.csi(-down, 'A');
            column_move(m, from_col, col);
        }
    }
    move.size = static_cast<std::size_t>(m.p - move.bytes);
    return move;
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
    // calls would look at is looked at after it (in a new pass they would
    // supervise again). door_write_colour_code sends nothing: the colour is
    // in force and the screens agree. door_goto sends nothing: the cursor
    // stands there already. door_write sends the byte as it is (no code) and
    // the emulator puts it in its cell.
    if (pass_number() != pass || Door.FullColourMode || attr != Console.attr || !empty_write_changes_nothing() ||
        row != Console.cur_row || col != Console.cur_col || row > kSureRows ||
        row > Console.win_bottom - Console.win_top + 1 || col >= Console.win_right || ch == '@' || ch == 0x01 ||
        !ansi_plain_byte(ch))
        return false;
    const std::uint64_t dropped = fossil_dropped_texts();
    if (!Door.LocalMode && !remote_send(1, &ch)) {
        draw_after_slow_send(ch, dropped);
        return true;
    }
    // Nothing but the line's buffer ran: the colours stay, the key goes into
    // its cell, and both cursors stand after it.
    local_ansi_put_plain(ch);
    Console.ansi.cursor_sure = true;
    Door.RemoteCol = static_cast<std::int16_t>(Console.cur_col);
    if (pass_carrier_check_due()) check_carrier();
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
    send_and_draw(colour_code_expansion(attr));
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

namespace {
// door_goto once the cursor is not known to stand there already.
[[gnu::noinline]] void goto_by_move(std::int16_t row, std::int16_t col) {
    const Move m = cursor_move(row, col, Console.cur_col, Console.cur_row, remote_cursor_here());
    if (m.size == 0 && empty_write_changes_nothing()) return;
    send_and_draw(Text(m.bytes, m.size));
}
}  // namespace

// The move is worked out after the supervision has run, since that may
// write and move the cursor itself.
void door_goto(std::int16_t row, std::int16_t col) {
    door_poll();
    // Where the cursor stands already (cursor_move would give nothing).
    if (row == Console.cur_row && col == Console.cur_col && on_sure_screen(row, col) && empty_write_changes_nothing())
        return;
    goto_by_move(row, col);
}

// What the caller's terminal and the local screen show once the gathered
// bytes are out: known when every write would change nothing now, so that
// the remote cursor and colour are the local ones. Each write first gives
// the supervision its turn, which in a chat comes once in a pass: once here
// stands for them all until the next flush, in which a slow line may begin
// another pass.
void ComposedWrite::take_state() {
    if (Door.SuperviseByClock) door_poll();
    known_ = empty_write_changes_nothing();
    col_ = taken_col_ = Console.cur_col;
    row_ = taken_row_ = Console.cur_row;
    attr_ = taken_attr_ = Console.attr;
    taken_bottom_ = Console.win_bottom;
}

void ComposedWrite::add(Kind kind, std::uint8_t a, std::uint8_t b, bool position) {
    assert(piece_count_ < pieces_.size());
    pieces_[piece_count_++] = Piece{kind, a, b, position};
}

// Whether the local screen stands where the pieces began: nothing but their
// own bytes went to the line since (a slow line's wait may have run the
// supervision, which writes too), so they do to it what the emulator would
// make of their bytes.
bool ComposedWrite::screen_as_taken() const {
    return Console.cur_col == taken_col_ && Console.cur_row == taken_row_ && Console.attr == taken_attr_ &&
           Console.ansi.ansi_mode == AnsiMode::Ground && Console.win_left == 1 && Console.win_top == 1 &&
           Console.win_right == kScreenCols && Console.win_bottom == taken_bottom_;
}

// The pieces on the local screen, as the emulator draws their bytes: every
// move lands inside the window and the rows a terminal has (a position makes
// the cursor sure, the window being the whole screen's), every run of plain
// bytes ends left of the last column.
void ComposedWrite::draw_pieces() {
    LocalConsole& c = Console;
    for (std::size_t i = 0; i < piece_count_; ++i) {
        const Piece& piece = pieces_[i];
        switch (piece.kind) {
        case Kind::Move:
            c.cur_row = piece.a;
            c.cur_col = piece.b;
            if (piece.position) c.ansi.cursor_sure = true;
            c.dirty = true;
            break;
        case Kind::Colour:
            c.attr = piece.a;
            break;
        case Kind::Plain:
            local_ansi_put_plain_run(pending_.data() + piece.a, piece.b);
            break;
        case Kind::Clear:
            console_clear_eol();
            break;
        }
    }
}

// A piece of up to n bytes is worked out from the state after the bytes
// before it: when they would not leave room for it, they go out first.
void ComposedWrite::room_for(std::size_t n) {
    if (pending_.size() + n > Text::kMax) flush();
    if (pending_.empty()) take_state();
}

// The pieces drawn; the debug build first has the emulator read their bytes
// and checks that the pieces did the same to the screen.
void ComposedWrite::draw_pieces_checked() {
#ifndef NDEBUG
    struct Drawn {
        std::array<std::uint8_t, kScreenBytes> cells;
        int col, row;
        std::uint8_t attr;
        bool dirty, sure;
        AnsiMode mode;
        bool operator==(const Drawn&) const = default;
    };
    auto now = [] {
        return Drawn{Console.cells, Console.cur_col, Console.cur_row, Console.attr,
                     Console.dirty, Console.ansi.cursor_sure, Console.ansi.ansi_mode};
    };
    const Drawn before = now();
    local_ansi_write(pending_);
    const Drawn by_emulator = now();
    Console.cells = before.cells;
    Console.cur_col = before.col;
    Console.cur_row = before.row;
    Console.attr = before.attr;
    Console.dirty = before.dirty;
    Console.ansi.cursor_sure = before.sure;
    draw_pieces();
    assert(now() == by_emulator);
#else
    draw_pieces();
#endif
}

// send_and_draw of the gathered bytes, drawn from their pieces where the
// local screen still stands where they began.
void ComposedWrite::flush() {
    if (pending_.empty()) return;
    send_then_draw(pending_, [this] {
        if (screen_as_taken())
            draw_pieces_checked();
        else
            local_ansi_write(pending_);
    });
    pending_.clear();
    piece_count_ = 0;
}

void ComposedWrite::go(int row, int col) {
    room_for(sizeof(Move::bytes));
    if (!known_ || !on_sure_screen(row, col)) {
        flush();
        door_goto(static_cast<std::int16_t>(row), static_cast<std::int16_t>(col));
        return;
    }
    if (row == row_ && col == col_) return;
    const Move m = cursor_move(row, col, col_, row_, true);
    add(Kind::Move, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col), m.bytes[m.size - 1] == 'f');
    pending_.append(m.bytes, m.size);
    row_ = row;
    col_ = col;
}

void ComposedWrite::colour(std::uint8_t attr) {
    // ESC [ 0 ; 1 ; 3 x ; 5 ; 4 x m at the longest.
    room_for(16);
    if (!known_) {
        door_write_colour_code(attr);
        return;
    }
    if (!Door.FullColourMode && attr == attr_) return;
    // door_write_colour_code's expansion, from the colours the gathered bytes
    // leave (the remote ones as well, as the single writes leave them), and
    // the attribute the local screen makes of it, which both then show.
    const Text seq = colour_code_expansion(attr);
    const int after = seq.empty() ? attr_ : ansi_rendition_of(attr_, seq.data(), seq.size());
    if (after < 0) {
        flush();
        send_and_draw(seq);
        return;
    }
    if (!seq.empty()) add(Kind::Colour, static_cast<std::uint8_t>(after));
    pending_.append(seq);
    attr_ = static_cast<std::uint8_t>(after);
    Door.RemoteFg = static_cast<std::int16_t>(attr_ & 0x0F);
    Door.RemoteBg = static_cast<std::int16_t>(attr_ >> 4);
}

bool ComposedWrite::plain(const std::uint8_t* p, std::size_t n) {
    room_for(n);
    // The bytes are drawn in their cells and the cursor stays sure: none
    // reaches the last column, where a terminal waits and the PC moves on.
    const bool ok = known_ && col_ + static_cast<int>(n) <= kScreenCols && ansi_plain_codeless(p, n);
    if (!ok) {
        flush();
        return false;
    }
    if (n > 0) add(Kind::Plain, static_cast<std::uint8_t>(pending_.size()), static_cast<std::uint8_t>(n));
    pending_.append(p, n);
    col_ += static_cast<int>(n);
    return true;
}

void ComposedWrite::clear_to_end() {
    static const std::uint8_t kClear[] = {0x1B, '[', 'K'};
    room_for(sizeof kClear);
    if (!known_) {
        door_write("\x1B[K");
        return;
    }
    add(Kind::Clear, 0);
    pending_.append(kClear, sizeof kClear);
}

int ComposedWrite::col() {
    if (pending_.empty()) take_state();
    return col_;
}

int ComposedWrite::row() {
    if (pending_.empty()) take_state();
    return row_;
}

std::uint8_t ComposedWrite::attr() {
    if (pending_.empty()) take_state();
    return attr_;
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
