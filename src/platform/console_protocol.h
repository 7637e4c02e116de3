// What the door and an attached sysop's console say to each other over the
// console socket.
//
// Each side's first byte is its protocol version. After it the door sends
// messages of one type byte and a payload of a size the type fixes or that
// its first bytes give:
//
//   'F' 4000 cells, cursor column, cursor row   the whole screen
//   'C' first cell (2), count (2), 2 x count     cells that changed (cell
//                                                index from 0, low byte first)
//   'U' cursor column, cursor row                the cursor moved
//   'B'                                          a beep
//   'T' hertz (2)                                a tone until 't'
//   't'                                          the tone ends
//   'P' node (2), name length, name, reason      a caller pages the sysop
//       length, reason                           (code page 437 texts)
//   'X'                                          the door has ended
//
// The console sends only keys, 'K' character scan (a PC key word: a
// character, or 0 and the scan code of an extended key). Anything else ends
// its attachment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/key_decoder.h"

constexpr std::uint8_t kConsoleProtocolVersion = 1;
constexpr int kConsoleCols = 80, kConsoleRows = 25;
constexpr int kConsoleCells = kConsoleCols * kConsoleRows;
constexpr int kConsoleScreenBytes = kConsoleCells * 2;

namespace console_msg {
constexpr std::uint8_t kFrame = 'F', kCells = 'C', kCursor = 'U', kBeep = 'B', kTone = 'T', kToneOff = 't',
                       kPage = 'P', kEnd = 'X', kKey = 'K';
}

// ---- the door's side

// Reads what one console sends: its version, then keys.
enum class ConsoleInputState : std::uint8_t {
    Version,  // nothing read yet
    Type,     // between messages
    KeyChar,  // 'K' read
    KeyScan,  // 'K' and its character read
    Refused,  // a wrong version or an unknown message: the console is let go
};

struct ConsoleInputReader {
    ConsoleInputState state = ConsoleInputState::Version;
    std::uint8_t ch = 0;
};

// Feeds one byte; a completed key is appended to keys. Answers false once
// the console has to be let go.
bool console_input_feed(ConsoleInputReader& r, std::uint8_t byte, std::vector<PcKey>& keys);

// The messages that bring a console that has seen `before` (with its
// cursor) up to `now`: the changed cells in runs, and the cursor when it
// moved. Nothing at all when nothing changed.
void console_encode_changes(const std::uint8_t* before, int before_col, int before_row, const std::uint8_t* now,
                            int col, int row, std::string& out);
void console_encode_frame(const std::uint8_t* cells, int col, int row, std::string& out);
void console_encode_page(int node, const std::string& name, const std::string& reason, std::string& out);

// ---- the console's side

enum class DoorOutputState : std::uint8_t {
    Version,
    Type,
    Payload,  // collecting the fixed part or the rest of a message
    Refused,  // a version this console does not speak, or a message it does not know
};

// What the door's messages have done to the console's copy of the screen.
struct DoorOutputEvents {
    bool screen_changed = false;
    int beeps = 0;
    int tone_hz = -1;      // >0 a tone began, 0 it ended, -1 no change
    bool page = false;     // page_node, page_name and page_reason are new
    bool ended = false;
};

struct DoorOutputReader {
    DoorOutputState state = DoorOutputState::Version;
    std::uint8_t version = 0;  // the door's, once read
    std::uint8_t type = 0;
    std::vector<std::uint8_t> part;  // the message read so far, type excluded
    std::size_t need = 0;            // bytes of it still to come before it can be judged

    std::array<std::uint8_t, kConsoleScreenBytes> cells{};
    int cursor_col = 1, cursor_row = 1;
    bool have_frame = false;
    int page_node = 0;
    std::string page_name, page_reason;
};

// Feeds one byte from the door. Answers false once the door's bytes make no
// sense to this console (the version byte tells which).
bool door_output_feed(DoorOutputReader& r, std::uint8_t byte, DoorOutputEvents& ev);
