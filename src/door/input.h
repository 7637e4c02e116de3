// Keys from both sides as one stream, waits, and the caller's time.
#pragma once

#include <cstdint>

// Key numbers: 0 to 255 characters, 256 + scan code for extended keys, and
// 2 for a key that has already been dealt with.
constexpr std::int32_t kKeyHandled = 2;
constexpr std::int32_t kKeyUp = 328, kKeyDown = 336, kKeyLeft = 331, kKeyRight = 333;
constexpr std::int32_t kKeyHome = 327, kKeyEnd = 335, kKeyInsert = 338, kKeyDelete = 339;
constexpr std::int32_t kKeyPgUp = 329, kKeyPgDn = 337;

bool local_key_pressed();
std::uint8_t local_read_key();
// One key from the local keyboard as a key number: a character, or 256 + the
// scan code of an extended key. Call only when a key is waiting.
std::int32_t local_read_code();
void flush_local_keys();
void stuff_key(std::uint8_t ch, std::uint8_t scan);
bool remote_char_ready();
std::uint8_t remote_read_char();
// Whether a key waits on either side, the local keyboard asked first: what
// local_key_pressed() || remote_char_ready() says, in one call.
bool key_waiting();
// For a loop that looks for a key before it reads one: what door_get_key()
// gives when key_waiting() finds a key, kNoKey when it finds none. A
// caller's key found so is read without the looks being made again.
constexpr std::int32_t kNoKey = -1;
std::int32_t door_key_if_waiting();
std::int32_t door_get_key();
// Once the door's first screen is drawn: what the caller sent before it was
// meant for the host (the Enter that chose the door), and so is what comes
// in the next 0.3 s, before anybody can have answered the screen. A line end
// at its front (CR, LF or CR LF) is dropped; whatever else stays, as typed.
void drop_line_end_typed_ahead();
void door_wait(std::int32_t hundredths);
void wait_plain(std::int32_t hundredths);
void wait_for_remote(std::int32_t hundredths);
std::int32_t time_left();
void take_time(std::int32_t minutes);
void give_time(std::int32_t minutes);
