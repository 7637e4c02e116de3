// Small text, number, clock and file helpers shared by the kit.
#include "door/helpers.h"

#include "platform/dos_files.h"
#include "platform/platform.h"

TimeOfDay get_time() {
    ClockReading r = Plat.clock->now();
    TimeOfDay t;
    t.hour = r.hour;
    t.minute = r.minute;
    t.second = r.second;
    t.hundredths = r.hundredths;
    return t;
}

std::int32_t seconds_since_midnight() {
    TimeOfDay t = get_time();
    return t.hour * 3600 + t.minute * 60 + t.second;
}

std::int32_t hundredths_since_midnight() {
    TimeOfDay t = get_time();
    return t.hour * 360000 + t.minute * 6000 + t.second * 100 + t.hundredths;
}

Text two_digits(std::int32_t n) {
    Text t = number_text(n);
    if (t.size() == 1) t.insert(0, "0");
    return t;
}

Text two_chars(const Text& t) {
    if (t.empty()) return "00";
    if (t.size() == 1) return Text("0") + t;
    return t;
}

Text pad_right(const Text& t, std::int32_t width) {
    Text out = t;
    out.append(Text(t.size() < 24 ? 86 : 46, ' '));
    if (width < 0) width = 0;
    if (out.size() > static_cast<std::size_t>(width)) out.resize(static_cast<std::size_t>(width));
    return out;
}

// An optional sign and decimal digits, nothing else; anything that is not such
// a number, or does not fit in 32 bits, reads as 0.
std::int32_t parse_number(const Text& t) {
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    if (i == t.size()) return 0;
    long long value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return 0;
        value = value * 10 + (t[i] - '0');
        if (value > 2147483648LL) return 0;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return 0;
    return static_cast<std::int32_t>(value);
}

Text bit_flags_text(std::uint8_t flags) {
    Text t;
    for (int bit = 0; bit < 8; ++bit) t += (flags & (1u << bit)) ? 'X' : '-';
    return t;
}

namespace {
void drop_leading_blanks(Text& t) {
    std::size_t n = 0;
    while (n < t.size() && t[n] == ' ') ++n;
    t.erase(0, n);
}
}  // namespace

Text nth_word(const Text& t, std::int32_t n) {
    Text rest = t;
    rest += ' ';
    drop_leading_blanks(rest);
    for (std::int32_t i = 1; i < n; ++i) {
        std::size_t blank = rest.find(static_cast<std::uint8_t>(' '));
        rest.erase(0, blank == Text::npos ? Text::npos : blank + 1);
        drop_leading_blanks(rest);
    }
    std::size_t blank = rest.find(static_cast<std::uint8_t>(' '));
    return blank == Text::npos ? rest : rest.substr(0, blank);
}

Text single_backslashes(const Text& path) {
    Text out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\' && !out.empty() && out.back() == '\\') continue;
        out += path[i];
    }
    return out;
}

Text add_backslash(const Text& path) {
    Text t = path;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] == '/') t[i] = '\\';
    t += '\\';
    return single_backslashes(t);
}

void erase_file(const Text& name) { dos_erase(name.view()); }

// The stored texts were made with this same operation: each byte is XORed
// with a value of 128 to 255 drawn from a generator restarted from a fixed
// seed, so decoding twice gives the text back. The generator is the
// decoder's own, so decoding never disturbs the chat's random sequence.
Text decode_text(const Text& stored) {
    std::uint32_t state = 0x56584F43u;
    Text out = stored;
    for (std::size_t i = 0; i < out.size(); ++i) {
        state = state * 1103515245u + 12345u;
        std::uint8_t r = static_cast<std::uint8_t>((state >> 16) & 0x7F);
        out[i] = static_cast<std::uint8_t>(out[i] ^ (0x80 | r));
    }
    return out;
}
