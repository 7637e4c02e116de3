// The serial driver's operations, as the rest of the door sees the line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "door/door_state.h"

// The port index of a local session, which names no port.
constexpr std::uint16_t kNoPort = 0xFFFF;

bool fossil_init(std::uint8_t port);
// The driver has been started for a port (never in a local session).
bool fossil_open();
void fossil_set_dtr(bool on);
bool fossil_carrier();
// A NUL right after a CR (telnet's bare CR, on any line) is dropped here
// and never counts as data.
bool fossil_data_ready();
// fossil_read's way for a byte after a CR, a byte read ahead, or a wait.
std::uint8_t fossil_read_held_or_waiting();
// Every key of a paste comes this way: the byte after anything but a CR,
// with none read ahead, is the link's next as it is. What follows a CR is
// looked at afresh, for the NUL that may come with it.
inline std::uint8_t fossil_read() {
    LineInput& in = Door.LineIn;
    Link* link = Door.FossilPortIndex == kNoPort ? nullptr : Plat.link;
    if (link != nullptr && !in.after_cr && in.held < 0) {
        int b = link->read_byte();
        if (b >= 0) {
            in.last_character = link->read_was_character();
            in.after_cr = b == '\r';
            if (Door.LineBytesWaiting > 0 && !in.after_cr) --Door.LineBytesWaiting;
            else Door.LineBytesWaiting = 0;
            return static_cast<std::uint8_t>(b);
        }
    }
    return fossil_read_held_or_waiting();
}
// The byte the next fossil_read gives, left waiting; -1 when none waits.
int fossil_peek();
// The byte fossil_read gave last stands for a character the caller's terminal
// sent in its own character set (UTF-8), never for part of a key code.
inline bool fossil_read_was_character() {
    return Door.FossilPortIndex != kNoPort && Plat.link != nullptr && Door.LineIn.last_character;
}
// The line is already known to be gone (end of input, a hang-up signal):
// a look that costs no system call.
bool fossil_line_lost();
void fossil_purge_output();
void fossil_purge_input();
// Hands the bytes to the driver, which gathers them for the line. True when
// it took them at the first offer, nothing kept before them: then nothing
// of the door ran meanwhile (no wait, no supervision, no drop).
bool remote_send(std::size_t count, const std::uint8_t* bytes);
// Sends what the driver has gathered, without waiting; run before every
// wait of the clock, so the bytes of one key or one idle step leave in one
// block.
void fossil_flush();
// Waits a few seconds at most for the line to take everything gathered so
// far; true once it has. A stalled or lost line waits not at all.
bool fossil_drain();
// At the end: waits a few seconds at most for the line to take what is
// still gathered; a stalled line waits not at all.
void fossil_finish_output();
// Before the first screen: the line settles which character set the caller's
// terminal shows (asking it, where the sysop left that open). Kept in
// DoorState for the status bar and logged with the host files.
void fossil_settle_charset();
// Logs the character set the line found out, once ("caller's terminal:
// UTF-8"); one the sysop set is not logged.
void log_caller_charset();
// Texts dropped whole because the line had stalled, since the start.
std::uint64_t fossil_dropped_texts();
// Bytes of an earlier text that a stalled line has not taken yet.
bool fossil_output_kept();
