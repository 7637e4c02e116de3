// Text: a code page 437 byte string of at most 255 bytes.
//
// Every text the door handles is one of these. No operation can make a Text
// longer than 255 bytes: whatever would pass that is cut off at the end, which
// is what the host's length-prefixed strings do. Only the bytes in use are
// ever written or read: the room behind them is left as it is, so that
// building a short text costs its length and not the whole 255 bytes.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class Text {
public:
    static constexpr std::size_t kMax = 255;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // Provided, not defaulted: a value-initialised Text would otherwise be
    // zero-filled whole.
    Text() {}  // NOLINT(modernize-use-equals-default)
    Text(const char* s) : Text(std::string_view(s)) {}  // NOLINT: literals read naturally
    Text(std::string_view s) { assign(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }  // NOLINT
    Text(const std::uint8_t* p, std::size_t n) { assign(p, n); }
    Text(std::size_t n, std::uint8_t fill) { resize(n, fill); }

    std::size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t* data() { return bytes_.data(); }
    std::uint8_t operator[](std::size_t i) const { assert(i < len_); return bytes_[i]; }
    std::uint8_t& operator[](std::size_t i) { assert(i < len_); return bytes_[i]; }
    std::uint8_t back() const { assert(len_ > 0); return bytes_[len_ - 1]; }

    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), len_}; }
    std::string str() const { return std::string(view()); }

    void clear() { len_ = 0; }
    void assign(const std::uint8_t* p, std::size_t n);
    // Cuts the text to n bytes, or pads it with `fill` up to n (at most 255).
    void resize(std::size_t n, std::uint8_t fill = ' ');

    Text& append(const std::uint8_t* p, std::size_t n);
    Text& append(const Text& t) { return append(t.data(), t.size()); }
    Text& append(std::string_view s) { return append(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }
    Text& append(const char* s) { return append(std::string_view(s)); }
    Text& push_back(std::uint8_t b) {
        if (len_ < kMax) bytes_[len_++] = b;
        return *this;
    }
    Text& operator+=(const Text& t) { return append(t); }
    Text& operator+=(std::string_view s) { return append(s); }
    Text& operator+=(const char* s) { return append(s); }
    Text& operator+=(std::uint8_t b) { return push_back(b); }
    Text& operator+=(char c) { return push_back(static_cast<std::uint8_t>(c)); }

    // Inserts at pos (pos <= size); what passes 255 bytes falls off the end.
    void insert(std::size_t pos, const Text& t);
    // Removes up to n bytes from pos; a pos past the end removes nothing.
    void erase(std::size_t pos, std::size_t n = npos);
    std::size_t find(const Text& pattern, std::size_t from = 0) const;
    std::size_t find(std::uint8_t b, std::size_t from = 0) const;
    bool contains(const Text& pattern) const { return find(pattern) != npos; }
    Text substr(std::size_t pos, std::size_t n = npos) const;

    friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
    friend bool operator!=(const Text& a, const Text& b) { return !(a == b); }
    friend Text operator+(Text a, const Text& b) { a.append(b); return a; }

private:
    std::uint8_t len_ = 0;
    std::array<std::uint8_t, kMax> bytes_;  // only the first len_ are set
};

// Decimal form of a signed number, minus sign when negative, no leading zeros.
Text number_text(long long n);

// The text as a terminal would show it, for texts that others typed or
// filled in (names, cities, activity lines, online messages): the control
// bytes below 32 are left out, as the chat leaves them out of typed keys, so
// nothing in the text can act on the terminal it reaches (ESC sequences,
// BEL, cursor moves); a backspace takes back the byte before it, as it does
// in typing, so an overstruck character shows as it did on the screen.
Text printable_text(const Text& t);
