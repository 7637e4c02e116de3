// Asking the caller's terminal which character set it shows: the question's
// bytes, and a resumable machine that reads the answer out of what the
// caller sends. Pure: no I/O, fed the caller's bytes and the clock.
//
// The question is a carriage return, one two-byte UTF-8 character and a
// cursor-position request. A terminal that decodes UTF-8 draws one cell and
// reports column 2; one that shows each byte as a character (code page 437)
// draws two and reports column 3. A host that translates the door's code
// page 437 for a UTF-8 caller turns the two bytes into two characters, so
// the answer is column 3 there too, which is what such a host wants.
//
// Everything the caller sends that is not a cursor report (the keys typed
// while the question is out) is handed back in order. A report of another
// column, or a malformed one, is dropped and the machine waits on.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// CR, U+00E9 in UTF-8, ESC [ 6 n.
inline constexpr std::string_view kCharsetQuestion = "\r\xC3\xA9\x1B[6n";
// Blanks over what the question drew (one cell or two), the cursor back
// at the line's start.
inline constexpr std::string_view kCharsetErase = "\r  \r";
// How long the door waits for the answer before it goes by what it knows.
inline constexpr int kCharsetWaitMs = 1500;

enum class CharsetAnswer : std::uint8_t {
    Pending,   // asked, no answer yet
    Utf8,      // column 2
    Cp437,     // column 3
    NoAnswer,  // the time ran out
};

enum class CharsetProbeState : std::uint8_t {
    Ground,  // between the caller's keys
    Esc,     // ESC seen
    Csi,     // ESC [ and its parameters
};

struct CharsetProbe {
    CharsetProbeState state = CharsetProbeState::Ground;
    CharsetAnswer answer = CharsetAnswer::Pending;
    std::int64_t deadline_ms = 0;
    // The sequence under way, handed back when it proves to be a key.
    std::array<std::uint8_t, 16> held{};
    int held_len = 0;
    bool odd = false;  // a private, intermediate or overlong form: no report of ours
    int numbers[2] = {0, 0};  // row and column so far
    int number_index = 0;
};

// The question has gone out at now_ms; the answer is waited for wait_ms.
void charset_probe_start(CharsetProbe& p, std::int64_t now_ms, int wait_ms);
// One byte from the caller, past the line's protocol and before any
// character set is applied. Bytes that are no answer are appended to kept.
void charset_probe_feed(CharsetProbe& p, std::uint8_t byte, std::string& kept);
// The clock: at the deadline the machine ends without an answer and hands
// back what it held.
void charset_probe_tick(CharsetProbe& p, std::int64_t now_ms, std::string& kept);
inline bool charset_probe_done(const CharsetProbe& p) { return p.answer != CharsetAnswer::Pending; }
