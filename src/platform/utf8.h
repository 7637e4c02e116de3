// The caller's UTF-8 terminal in code page 437 terms: a resumable receive
// machine that turns UTF-8 from the caller into the door's bytes, and the
// send side's code page 437 to UTF-8. Pure: no I/O, the link moves the bytes.
//
// A character without a code page 437 form becomes its look-alike
// (cp437_lookalike: "..." for the ellipsis, one byte per character of it),
// else "?". Bytes that are no
// UTF-8 (a stray continuation byte, a lead byte whose sequence breaks off,
// an overlong form, a surrogate, a code point above U+10FFFF) are taken as
// the code page 437 bytes they are, so a caller whose terminal sends code
// page 437 after all still types what it means.
#pragma once

#include <cstddef>
#include <cstdint>

enum class Utf8State : std::uint8_t {
    Ground,     // between characters
    Want3,      // after a four-byte lead: three continuation bytes to come
    Want2,      // two to come (after a three-byte lead, or the first of four)
    Want1,      // the last continuation byte to come
};

struct Utf8Decoder {
    Utf8State state = Utf8State::Ground;
    char32_t code = 0;
    // The bytes of the sequence so far, given back as code page 437 bytes
    // when it breaks off.
    std::uint8_t held[3] = {};
    std::uint8_t held_count = 0;
    // The range the next continuation byte must lie in (narrower after the
    // leads whose second byte rules out overlong forms and surrogates).
    std::uint8_t low = 0x80, high = 0xBF;
};

// What one step yields for the door: up to four bytes, each marked whether
// it stands for a decoded character (never to be read as part of a key code).
struct Utf8Output {
    std::uint8_t bytes[4] = {};
    bool character[4] = {};
    int count = 0;
};

// Feeds one byte from the caller; appends what it yields to out.
void utf8_receive(Utf8Decoder& d, std::uint8_t byte, Utf8Output& out);

// Ends a sequence that has waited too long: its bytes as code page 437.
void utf8_flush(Utf8Decoder& d, Utf8Output& out);

// Whether a sequence is under way.
inline bool utf8_pending(const Utf8Decoder& d) { return d.state != Utf8State::Ground; }

// The UTF-8 form of a code page 437 byte into out (at most 3 bytes); returns
// its length. Bytes below 128 stay as they are: the controls act on the
// caller's terminal as they do on a code page 437 one.
int utf8_from_cp437(std::uint8_t b, std::uint8_t out[3]);

// Length of the UTF-8 character that starts with b, as utf8_from_cp437
// writes them: 1 for ASCII and for bytes that start none.
std::size_t utf8_sequence_length(std::uint8_t b);
