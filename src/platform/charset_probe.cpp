// The character-set question's answer read out of the caller's bytes.
#include "platform/charset_probe.h"

#include <cassert>

namespace {

using S = CharsetProbeState;

constexpr std::uint8_t kEsc = 27;
constexpr int kLargestNumber = 9999;

// What a finished report of a column means.
struct ColumnMeaning {
    int column;
    CharsetAnswer answer;
};
constexpr ColumnMeaning kColumns[] = {
    {2, CharsetAnswer::Utf8},
    {3, CharsetAnswer::Cp437},
};

void hold(CharsetProbe& p, std::uint8_t b) {
    if (p.held_len == static_cast<int>(p.held.size())) {
        // No key sends this much: whatever it is, it is not handed back.
        p.odd = true;
        return;
    }
    p.held[static_cast<std::size_t>(p.held_len++)] = b;
}

void give_back(CharsetProbe& p, std::string& kept) {
    for (int i = 0; i < p.held_len; ++i) kept += static_cast<char>(p.held[static_cast<std::size_t>(i)]);
    p.held_len = 0;
    p.state = S::Ground;
}

void ground(CharsetProbe& p, std::uint8_t b, std::string& kept) {
    if (b != kEsc) {
        kept += static_cast<char>(b);
        return;
    }
    p.state = S::Esc;
    p.held_len = 0;
    p.odd = false;
    hold(p, b);
}

void parameter(CharsetProbe& p, std::uint8_t b) {
    hold(p, b);
    if (b == ';') {
        if (++p.number_index > 1) p.odd = true;
    } else if (b >= '0' && b <= '9') {
        int& n = p.numbers[p.number_index > 1 ? 1 : p.number_index];
        n = n * 10 + (b - '0');
        if (n > kLargestNumber) {
            n = kLargestNumber;
            p.odd = true;
        }
    } else {
        p.odd = true;  // < = > ?: a private form
    }
}

// A report ends the sequence and is swallowed whatever it says; only a
// well-formed one of a known column answers the question.
void finish(CharsetProbe& p, std::uint8_t final_byte, std::string& kept) {
    if (final_byte != 'R') {
        if (p.odd) {
            p.held_len = 0;
            p.state = S::Ground;
            return;
        }
        hold(p, final_byte);
        give_back(p, kept);
        return;
    }
    p.held_len = 0;
    p.state = S::Ground;
    if (p.odd || p.number_index != 1) return;
    for (const ColumnMeaning& m : kColumns)
        if (p.numbers[1] == m.column) p.answer = m.answer;
}

}  // namespace

void charset_probe_start(CharsetProbe& p, std::int64_t now_ms, int wait_ms) {
    p = CharsetProbe{};
    p.deadline_ms = now_ms + wait_ms;
}

void charset_probe_feed(CharsetProbe& p, std::uint8_t b, std::string& kept) {
    assert(!charset_probe_done(p));
    switch (p.state) {
        case S::Ground:
            ground(p, b, kept);
            return;
        case S::Esc:
            if (b == '[') {
                hold(p, b);
                p.state = S::Csi;
                p.numbers[0] = p.numbers[1] = 0;
                p.number_index = 0;
                return;
            }
            give_back(p, kept);
            ground(p, b, kept);
            return;
        case S::Csi:
            if (b >= 0x30 && b <= 0x3F) {
                parameter(p, b);
            } else if (b >= 0x20 && b <= 0x2F) {
                hold(p, b);
                p.odd = true;
            } else if (b >= 0x40 && b <= 0x7E) {
                finish(p, b, kept);
            } else {
                // No sequence byte: what was held was typed, and this byte
                // starts afresh.
                if (p.odd) p.held_len = 0;
                give_back(p, kept);
                ground(p, b, kept);
            }
            return;
    }
}

void charset_probe_tick(CharsetProbe& p, std::int64_t now_ms, std::string& kept) {
    if (charset_probe_done(p) || now_ms < p.deadline_ms) return;
    // A report cut off by the deadline goes on as the caller's bytes; the
    // key reader knows a cursor report when the rest of it comes.
    if (!p.odd) give_back(p, kept);
    p.held_len = 0;
    p.state = S::Ground;
    p.answer = CharsetAnswer::NoAnswer;
}
