// The terminal's key sequences decoded into PC keyboard words, a state machine
// that resumes across reads.
#include "platform/key_decoder.h"

#include "platform/cp437.h"

namespace {

using S = KeyDecoderState;

constexpr std::uint8_t kEsc = 27;

// The keys terminals send as sequences.
enum class Key : std::uint8_t {
    None, Up, Down, Left, Right, Home, End, PgUp, PgDn, Insert, Delete, BackTab,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

// Modifier bits as terminals number them (parameter value less 1).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

void emit(std::vector<PcKey>& out, std::uint8_t ch) { out.push_back(PcKey{ch, 0}); }
void emit_extended(std::vector<PcKey>& out, std::uint8_t scan) { out.push_back(PcKey{0, scan}); }

// The PC's scan code for ALT and a character; 0 when the PC has none.
std::uint8_t alt_scan(std::uint8_t c) {
    // Q to P, A to L, Z to M: the letter rows of the PC keyboard.
    static constexpr std::uint8_t kLetters[26] = {
        30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A to M
        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N to Z
    };
    if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
    if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
    if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(120 + (c - '1'));
    if (c == '0') return 129;
    if (c == '-') return 130;
    if (c == '=') return 131;
    return 0;
}

std::uint8_t function_scan(int n, int mods) {
    // F1 to F10: plain, shifted, with CTRL, with ALT. F11 and F12 have their
    // own block on the enhanced keyboard.
    if (n <= 10) {
        if (mods & kAlt) return static_cast<std::uint8_t>(103 + n);
        if (mods & kCtrl) return static_cast<std::uint8_t>(93 + n);
        if (mods & kShift) return static_cast<std::uint8_t>(83 + n);
        return static_cast<std::uint8_t>(58 + n);
    }
    int i = n - 11;
    if (mods & kAlt) return static_cast<std::uint8_t>(139 + i);
    if (mods & kCtrl) return static_cast<std::uint8_t>(137 + i);
    if (mods & kShift) return static_cast<std::uint8_t>(135 + i);
    return static_cast<std::uint8_t>(133 + i);
}

// Modified arrows and editing keys come through as the plain key, as the
// PC gives them with Shift.
void emit_key(std::vector<PcKey>& out, Key k, int mods) {
    switch (k) {
        case Key::None: return;
        case Key::Up: emit_extended(out, 72); return;
        case Key::Down: emit_extended(out, 80); return;
        case Key::Left: emit_extended(out, 75); return;
        case Key::Right: emit_extended(out, 77); return;
        case Key::Home: emit_extended(out, 71); return;
        case Key::End: emit_extended(out, 79); return;
        case Key::PgUp: emit_extended(out, 73); return;
        case Key::PgDn: emit_extended(out, 81); return;
        case Key::Insert: emit_extended(out, 82); return;
        case Key::Delete: emit_extended(out, 83); return;
        case Key::BackTab: emit_extended(out, 15); return;
        default: break;
    }
    int n = static_cast<int>(k) - static_cast<int>(Key::F1) + 1;
    emit_extended(out, function_scan(n, mods));
}

// The numbers of a parameter string "a;b"; missing ones are 0.
void parse_params(const KeyDecoder& d, int& p1, int& p2) {
    int v[2] = {0, 0};
    int i = 0;
    for (int k = 0; k < d.param_len; ++k) {
        std::uint8_t c = d.params[k];
        if (c == ';') {
            if (++i == 2) break;
        } else if (c >= '0' && c <= '9' && v[i] < 1000) {
            v[i] = v[i] * 10 + (c - '0');
        }
    }
    p1 = v[0];
    p2 = v[1];
}

int modifiers(int param, bool alt_prefix) {
    int mods = param > 1 ? param - 1 : 0;
    if (alt_prefix) mods |= kAlt;
    return mods;
}

Key tilde_key(int n) {
    switch (n) {
        case 1: case 7: return Key::Home;
        case 2: return Key::Insert;
        case 3: return Key::Delete;
        case 4: case 8: return Key::End;
        case 5: return Key::PgUp;
        case 6: return Key::PgDn;
        case 11: return Key::F1;
        case 12: return Key::F2;
        case 13: return Key::F3;
        case 14: return Key::F4;
        case 15: return Key::F5;
        case 17: return Key::F6;
        case 18: return Key::F7;
        case 19: return Key::F8;
        case 20: return Key::F9;
        case 21: return Key::F10;
        case 23: return Key::F11;
        case 24: return Key::F12;
        default: return Key::None;
    }
}

// The finals shared by ESC [ and ESC O.
Key letter_key(std::uint8_t f) {
    switch (f) {
        case 'A': return Key::Up;
        case 'B': return Key::Down;
        case 'C': return Key::Right;
        case 'D': return Key::Left;
        case 'H': return Key::Home;
        case 'F': return Key::End;
        case 'P': return Key::F1;
        case 'Q': return Key::F2;
        case 'R': return Key::F3;
        case 'S': return Key::F4;
        default: return Key::None;
    }
}

void finish_csi(KeyDecoder& d, std::uint8_t final_byte, std::vector<PcKey>& out) {
    if (d.odd) return;
    int p1, p2;
    parse_params(d, p1, p2);
    if (final_byte == '~') {
        emit_key(out, tilde_key(p1), modifiers(p2, d.alt));
    } else if (final_byte == 'Z') {
        emit_key(out, Key::BackTab, 0);
    } else {
        // ESC [ 1 ; m A: the first parameter is a placeholder for the modifier.
        emit_key(out, letter_key(final_byte), modifiers(p2, d.alt));
    }
}

void finish_ss3(KeyDecoder& d, std::uint8_t final_byte, std::vector<PcKey>& out) {
    if (d.odd) return;
    if (final_byte == 'M') {  // Enter on the application keypad
        emit(out, 13);
        return;
    }
    // Some terminals put the modifier straight after the O (ESC O 3 P).
    int p1, p2;
    parse_params(d, p1, p2);
    int mod_param = p2 != 0 ? p2 : p1;
    emit_key(out, letter_key(final_byte), modifiers(mod_param, d.alt));
}

void start_sequence(KeyDecoder& d, S state, bool alt) {
    d.state = state;
    d.alt = alt;
    d.param_len = 0;
    d.odd = false;
}

void collect_param(KeyDecoder& d, std::uint8_t b) {
    if (d.param_len == static_cast<int>(d.params.size())) {
        d.odd = true;
        return;
    }
    d.params[d.param_len++] = b;
    if (b != ';' && (b < '0' || b > '9')) d.odd = true;  // < = > ?: private forms
}

// A high byte that is no character's start: a terminal that sends ALT by
// setting the eighth bit.
void emit_meta(std::vector<PcKey>& out, std::uint8_t b) {
    std::uint8_t scan = alt_scan(static_cast<std::uint8_t>(b & 0x7F));
    if (scan != 0) emit_extended(out, scan);
}

void finish_character(KeyDecoder& d, std::vector<PcKey>& out) {
    static constexpr char32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    char32_t cp = d.code_point;
    if (cp < kSmallest[d.cont_needed] || cp > 0x10FFFF) return;
    std::string_view like = cp437_lookalike(cp);
    for (char c : like) emit(out, static_cast<std::uint8_t>(c));
    int b = cp437_from_unicode(cp);
    if (like.empty() && b >= 0) emit(out, static_cast<std::uint8_t>(b));
}

void ground(KeyDecoder& d, std::uint8_t b, std::vector<PcKey>& out) {
    if (b == kEsc) {
        d.state = S::Esc;
    } else if (b == 127 || b == 8) {
        emit(out, 8);
    } else if (b == 0) {
        emit_extended(out, 3);  // CTRL-@, which the PC reports as 0 and 3
    } else if (b < 0x80) {
        emit(out, b);
    } else if (b >= 0xC2 && b <= 0xF4) {
        d.state = S::Utf8;
        d.lead = b;
        d.cont_needed = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        d.cont_seen = 0;
        d.code_point = b & (b < 0xE0 ? 0x1F : b < 0xF0 ? 0x0F : 0x07);
    } else {
        emit_meta(out, b);
    }
}

}  // namespace

void key_decoder_feed(KeyDecoder& d, std::uint8_t b, std::vector<PcKey>& out) {
    switch (d.state) {
        case S::Ground:
            ground(d, b, out);
            return;

        case S::Esc:
            if (b == '[') {
                start_sequence(d, S::Csi, false);
            } else if (b == 'O') {
                start_sequence(d, S::Ss3, false);
            } else if (b == kEsc) {
                d.state = S::EscEsc;
            } else if (std::uint8_t scan = alt_scan(b); scan != 0) {
                d.state = S::Ground;
                emit_extended(out, scan);
            } else {
                // ESC and then something ALT cannot make: both as typed.
                d.state = S::Ground;
                emit(out, kEsc);
                ground(d, b, out);
            }
            return;

        case S::EscEsc:
            if (b == '[') {
                start_sequence(d, S::Csi, true);
            } else if (b == 'O') {
                start_sequence(d, S::Ss3, true);
            } else {
                emit(out, kEsc);
                d.state = S::Esc;
                key_decoder_feed(d, b, out);
            }
            return;

        case S::Csi:
            if (b == '[' && d.param_len == 0 && !d.odd) {
                d.state = S::LinuxFn;
            } else if (b >= 0x30 && b <= 0x3F) {
                collect_param(d, b);
            } else if (b >= 0x20 && b <= 0x2F) {
                d.odd = true;  // intermediate bytes: no key of ours
            } else if (b >= 0x40 && b <= 0x7E) {
                d.state = S::Ground;
                finish_csi(d, b, out);
            } else {
                // No sequence byte: the sequence is dropped, the byte
                // starts afresh.
                d.state = S::Ground;
                ground(d, b, out);
            }
            return;

        case S::Ss3:
            if ((b >= '0' && b <= '9') || b == ';') {
                collect_param(d, b);
            } else if (b >= 0x40 && b <= 0x7E) {
                d.state = S::Ground;
                finish_ss3(d, b, out);
            } else {
                d.state = S::Ground;
                ground(d, b, out);
            }
            return;

        case S::LinuxFn:
            d.state = S::Ground;
            if (b >= 'A' && b <= 'E') {
                emit_key(out, static_cast<Key>(static_cast<int>(Key::F1) + (b - 'A')), d.alt ? kAlt : 0);
            } else if (b < 0x20 || b > 0x7E) {
                ground(d, b, out);
            }
            return;

        case S::Utf8:
            if (b >= 0x80 && b <= 0xBF) {
                d.code_point = (d.code_point << 6) | (b & 0x3F);
                if (++d.cont_seen == d.cont_needed) {
                    d.state = S::Ground;
                    finish_character(d, out);
                }
                return;
            }
            // The character broke off. A lead byte on its own was ALT with
            // the eighth bit; a character cut short is dropped.
            d.state = S::Ground;
            if (d.cont_seen == 0) emit_meta(out, d.lead);
            ground(d, b, out);
            return;
    }
}

void key_decoder_timeout(KeyDecoder& d, std::vector<PcKey>& out) {
    switch (d.state) {
        case S::Ground:
            break;
        case S::Esc:
            emit(out, kEsc);
            break;
        case S::EscEsc:
            emit(out, kEsc);
            emit(out, kEsc);
            break;
        case S::Csi:
            // ESC and "[" typed by hand; a sequence cut short is dropped.
            if (!d.alt && d.param_len == 0 && !d.odd) {
                emit(out, kEsc);
                emit(out, '[');
            }
            break;
        case S::Ss3:
            if (!d.alt && d.param_len == 0) emit_extended(out, alt_scan('O'));
            break;
        case S::LinuxFn:
            break;
        case S::Utf8:
            if (d.cont_seen == 0) emit_meta(out, d.lead);
            break;
    }
    d.state = S::Ground;
}

bool key_decoder_pending(const KeyDecoder& d) { return d.state != S::Ground; }
