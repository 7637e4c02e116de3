// The UTF-8 receive machine and the code page 437 to UTF-8 send step.
#include "platform/utf8.h"

#include "platform/cp437.h"

namespace {

constexpr std::uint8_t kUnknown = '?';

void emit(Utf8Output& out, std::uint8_t b, bool character) {
    out.bytes[out.count] = b;
    out.character[out.count] = character;
    ++out.count;
}

void give_back(Utf8Decoder& d, Utf8Output& out) {
    for (int i = 0; i < d.held_count; ++i) emit(out, d.held[i], false);
    d.held_count = 0;
    d.state = Utf8State::Ground;
}

void begin(Utf8Decoder& d, std::uint8_t lead, Utf8State state, char32_t bits, std::uint8_t low, std::uint8_t high) {
    d.state = state;
    d.code = bits;
    d.held[0] = lead;
    d.held_count = 1;
    d.low = low;
    d.high = high;
}

// A byte between characters: ASCII, a lead byte, or one that starts nothing.
void ground(Utf8Decoder& d, std::uint8_t b, Utf8Output& out) {
    if (b < 0x80) {
        emit(out, b, false);
    } else if (b >= 0xC2 && b <= 0xDF) {
        begin(d, b, Utf8State::Want1, b & 0x1F, 0x80, 0xBF);
    } else if (b >= 0xE0 && b <= 0xEF) {
        // E0 would allow overlong forms below 0xA0, ED the surrogates above 0x9F.
        std::uint8_t low = b == 0xE0 ? 0xA0 : 0x80;
        std::uint8_t high = b == 0xED ? 0x9F : 0xBF;
        begin(d, b, Utf8State::Want2, b & 0x0F, low, high);
    } else if (b >= 0xF0 && b <= 0xF4) {
        // F0 would allow overlong forms, F4 code points above U+10FFFF.
        std::uint8_t low = b == 0xF0 ? 0x90 : 0x80;
        std::uint8_t high = b == 0xF4 ? 0x8F : 0xBF;
        begin(d, b, Utf8State::Want3, b & 0x07, low, high);
    } else {
        // A continuation byte out of place, or C0, C1, F5 to FF.
        emit(out, b, false);
    }
}

}  // namespace

void utf8_receive(Utf8Decoder& d, std::uint8_t b, Utf8Output& out) {
    switch (d.state) {
        case Utf8State::Ground:
            ground(d, b, out);
            return;
        case Utf8State::Want3:
        case Utf8State::Want2:
        case Utf8State::Want1:
            break;
    }
    if (b < d.low || b > d.high) {
        // The sequence breaks off: its bytes were code page 437 after all,
        // and this one starts afresh.
        give_back(d, out);
        ground(d, b, out);
        return;
    }
    d.code = (d.code << 6) | (b & 0x3F);
    d.low = 0x80;
    d.high = 0xBF;
    switch (d.state) {
        case Utf8State::Want3:
            d.held[d.held_count++] = b;
            d.state = Utf8State::Want2;
            return;
        case Utf8State::Want2:
            d.held[d.held_count++] = b;
            d.state = Utf8State::Want1;
            return;
        case Utf8State::Want1: {
            // A look-alike is never longer than the sequence it stands for,
            // so it fits where the held bytes would have gone.
            std::string_view like = cp437_lookalike(d.code);
            int cp437 = cp437_from_unicode(d.code);
            if (!like.empty()) {
                for (char c : like) emit(out, static_cast<std::uint8_t>(c), true);
            } else {
                emit(out, cp437 < 0 ? kUnknown : static_cast<std::uint8_t>(cp437), true);
            }
            d.held_count = 0;
            d.state = Utf8State::Ground;
            return;
        }
        case Utf8State::Ground:
            return;
    }
}

void utf8_flush(Utf8Decoder& d, Utf8Output& out) {
    if (d.state != Utf8State::Ground) give_back(d, out);
}

int utf8_from_cp437(std::uint8_t b, std::uint8_t out[3]) {
    if (b < 0x80) {
        out[0] = b;
        return 1;
    }
    char bytes[4];
    int n = utf8_encode(cp437_glyph(b), bytes);
    for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(bytes[i]);
    return n;
}

std::size_t utf8_sequence_length(std::uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 1;
}
