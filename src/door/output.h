// The text output pipeline: every text the caller sees goes through door_write.
#pragma once

#include <array>
#include <cstdint>

#include "base/text.h"

class DosFile;

void door_write(const Text& text);
// door_write of the colour code "@X" and the attribute's two hexadecimal
// digits, without building and expanding it when both screens show that
// colour already.
void door_write_colour_code(std::uint8_t attr);
// A typed key: door_write_colour_code(attr), door_goto(row, col) and
// door_write of the one byte, when the first two would send nothing and the
// byte holds no code, without building a text. False, and nothing written,
// for a key that needs the three calls (after the poll they begin with).
bool door_write_typed_key(std::uint8_t ch, std::uint8_t attr, int row, int col);
void door_write_color(std::int32_t bg, std::int32_t fg, std::int32_t third, const Text& text);
void door_writeln_color(std::int32_t bg, std::int32_t fg, std::int32_t third, const Text& text);
void door_set_color(std::int16_t bg, std::int16_t fg, std::int16_t third);
void door_clear();
void door_goto(std::int16_t row, std::int16_t col);

// One drawing of many moves and runs of text (a window's scroll) gathered
// into texts of up to 255 bytes that go to the link and the local screen
// whole: the very bytes that door_goto, door_write_colour_code and
// door_write would send one by one, worked out from where the caller's
// cursor and colour stand once the bytes before them are out. Where those
// are not known, or a piece is not plain text inside the row, the bytes
// gathered so far go out and the piece is written on its own. Whoever
// writes past it in between calls flush first.
class ComposedWrite {
public:
    ComposedWrite() = default;
    ~ComposedWrite() { flush(); }
    ComposedWrite(const ComposedWrite&) = delete;
    ComposedWrite& operator=(const ComposedWrite&) = delete;

    // door_goto.
    void go(int row, int col);
    // door_write_colour_code.
    void colour(std::uint8_t attr);
    // door_write of bytes that hold no code and no control byte and end left
    // of the screen's last column; false (with the bytes before flushed)
    // for any other, which the caller writes itself.
    bool plain(const std::uint8_t* p, std::size_t n);
    // door_write of a clear to the end of the row.
    void clear_to_end();
    // Where the local cursor and colour stand once the gathered bytes are drawn.
    int col();
    int row();
    std::uint8_t attr();
    void flush();

private:
    // What a gathered piece does to the local screen, kept so that the flush
    // draws it without reading its bytes again: a move to (row, col), whole
    // (a position) or relative; a colour; the plain bytes [start, start +
    // size) of pending_ from the cursor on; a clear to the row's end.
    enum class Kind : std::uint8_t { Move, Colour, Plain, Clear };
    struct Piece {
        Kind kind;
        std::uint8_t a, b;  // move: row, col; colour: attr in a; plain: start, size
        bool position;
    };
    void room_for(std::size_t n);
    void take_state();
    void add(Kind kind, std::uint8_t a, std::uint8_t b = 0, bool position = false);
    bool screen_as_taken() const;
    void draw_pieces();
    void draw_pieces_checked();
    Text pending_;
    // Every piece puts at least one byte into pending_.
    std::array<Piece, Text::kMax> pieces_;
    std::size_t piece_count_ = 0;
    bool known_ = false;
    int col_ = 0, row_ = 0;
    std::uint8_t attr_ = 0;
    // The local cursor, colour and window's bottom when the pieces began.
    int taken_col_ = 0, taken_row_ = 0, taken_bottom_ = 0;
    std::uint8_t taken_attr_ = 0;
};
// Clears both screens and draws rows 1 to 24 of saved cells (character,
// attribute) on both, then puts the cursor at (col, row).
void door_repaint(const std::uint8_t* cells, int cursor_col, int cursor_row);
void show_text_file(const Text& name, const Text& directory);

// A text another caller typed or filled in (a name, a city, a message line):
// its colour, position and clear codes show, no code in it acts on the door
// (hang-up, who's online), and none of its control bytes reaches a terminal.
void door_write_callers(const Text& text);
// Shows an open text file that other callers wrote, each line as
// door_write_callers writes it.
void show_callers_text(DosFile& file);
