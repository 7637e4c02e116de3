// Turns what a terminal sends for its keys into PC keyboard words.
//
// Plain characters come through as themselves (UTF-8 input mapped back to
// code page 437), Backspace as 8 whichever of 8 or 127 the terminal sends,
// and the keys the PC reports as extended keys (function keys, ALT-F keys,
// ALT-letters, arrows and the editing block, Shift-TAB) as character 0 with
// the PC's scan code. The decoder is fed one byte at a time and can stop
// anywhere inside a sequence; a lone ESC cannot be told from the start of a
// sequence until nothing more comes, so the reader reports the pause with
// key_decoder_timeout.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// One key word: a character, or ch 0 and the scan code of an extended key.
struct PcKey {
    std::uint8_t ch = 0;
    std::uint8_t scan = 0;
    friend bool operator==(PcKey, PcKey) = default;
};

enum class KeyDecoderState : std::uint8_t {
    Ground,
    Esc,      // ESC seen
    EscEsc,   // ESC ESC: a sequence with an ALT prefix may follow
    Csi,      // ESC [ and its parameters
    Ss3,      // ESC O
    LinuxFn,  // ESC [ [ (the Linux console's F1 to F5)
    Utf8,     // inside a multi-byte character
};

struct KeyDecoder {
    KeyDecoderState state = KeyDecoderState::Ground;
    bool alt = false;  // the sequence came after an extra ESC
    std::array<std::uint8_t, 16> params{};
    int param_len = 0;
    bool odd = false;  // private or intermediate bytes, or too many parameters
    // The character being assembled.
    std::uint8_t lead = 0;
    int cont_needed = 0;
    int cont_seen = 0;
    char32_t code_point = 0;
};

// Feeds one byte; the keys it completes are appended to out.
void key_decoder_feed(KeyDecoder& d, std::uint8_t byte, std::vector<PcKey>& out);
// Nothing more has come for a while: what is pending is taken as typed
// (a lone ESC is key 27).
void key_decoder_timeout(KeyDecoder& d, std::vector<PcKey>& out);
// A sequence has begun and waits for its next byte or for the timeout.
bool key_decoder_pending(const KeyDecoder& d);
