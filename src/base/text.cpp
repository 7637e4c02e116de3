// Texts of at most 255 bytes, and the forms they are shown in.
#include "base/text.h"

#include <algorithm>
#include <cstring>

// Clamps lengths to kMax before they go into the one-byte len_, so a count of 300 becomes 255
// instead of wrapping to 44. Edits happen in place in the fixed array, and the searches compare
// raw bytes and return npos when nothing matches.
void Text::assign(const std::uint8_t* p, std::size_t n) {
    len_ = static_cast<std::uint8_t>(std::min(n, kMax));
    if (len_ > 0) std::memmove(bytes_.data(), p, len_);
}

void Text::resize(std::size_t n, std::uint8_t fill) {
    n = std::min(n, kMax);
    for (std::size_t i = len_; i < n; ++i) bytes_[i] = fill;
    len_ = static_cast<std::uint8_t>(n);
}

Text& Text::append(const std::uint8_t* p, std::size_t n) {
    std::size_t room = kMax - len_;
    std::size_t take = std::min(n, room);
    if (take > 0) std::memmove(bytes_.data() + len_, p, take);
    len_ = static_cast<std::uint8_t>(len_ + take);
    return *this;
}

void Text::insert(std::size_t pos, const Text& t) {
    assert(pos <= len_);
    if (pos > len_) pos = len_;
    Text copy = t;  // t may be *this
    std::size_t total = std::min<std::size_t>(len_ + copy.size(), kMax);
    // With 250 bytes and 10 inserted at 100, total is 255 and 145 of the 150 tail bytes stay; at
    // 248 no tail stays and only 7 new bytes fit.
    std::size_t tail_keep = total > pos + copy.size() ? total - pos - copy.size() : 0;
    std::size_t ins = std::min(copy.size(), total - pos);
    // The tail moves first, since the copy below overwrites its old place.
    std::memmove(bytes_.data() + pos + ins, bytes_.data() + pos, tail_keep);
    std::memcpy(bytes_.data() + pos, copy.data(), ins);
    len_ = static_cast<std::uint8_t>(total);
}

void Text::erase(std::size_t pos, std::size_t n) {
    if (pos >= len_) return;
    // Also turns the default npos into "up to the end".
    n = std::min(n, len_ - pos);
    std::memmove(bytes_.data() + pos, bytes_.data() + pos + n, len_ - pos - n);
    len_ = static_cast<std::uint8_t>(len_ - n);
}

std::size_t Text::find(const Text& pattern, std::size_t from) const {
    // An empty pattern matches at from itself, even just past the last byte.
    if (pattern.size() == 0) return from <= len_ ? from : npos;
    if (pattern.size() > len_) return npos;
    for (std::size_t i = from; i + pattern.size() <= len_; ++i) {
        if (std::memcmp(bytes_.data() + i, pattern.data(), pattern.size()) == 0) return i;
    }
    return npos;
}

std::size_t Text::find(std::uint8_t b, std::size_t from) const {
    for (std::size_t i = from; i < len_; ++i)
        if (bytes_[i] == b) return i;
    return npos;
}

Text Text::substr(std::size_t pos, std::size_t n) const {
    if (pos >= len_) return {};
    return Text(bytes_.data() + pos, std::min(n, len_ - pos));
}

Text number_text(long long n) {
    // Digits from the end of a buffer, the sign last: no string is built.
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = end;
    // Negating as unsigned also gives the magnitude of the smallest long long, which signed
    // negation would overflow.
    unsigned long long u = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    // Runs at least once, so 0 gives "0".
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (n < 0) *--p = '-';
    return Text(reinterpret_cast<const std::uint8_t*>(p), static_cast<std::size_t>(end - p));
}

Text printable_text(const Text& t) {
    constexpr std::uint8_t kBackspace = 8;
    Text out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        std::uint8_t b = t[i];
        // A backspace takes back the last byte kept, not a control byte already dropped: "ab",
        // ESC, backspace gives "a".
        if (b >= 32)
            out.push_back(b);
        else if (b == kBackspace && !out.empty())
            out.erase(out.size() - 1);
    }
    return out;
}
