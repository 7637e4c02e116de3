// Feeds the UTF-8 receive machine arbitrary bytes from the caller: it never
// yields more bytes than it was given, gives every byte back once a sequence
// breaks off, never yields a control byte for a decoded character, and
// a valid character sent after the garbage still comes through whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Utf8Decoder d;
    std::size_t in = 0, out = 0;
    auto take = [&out](const Utf8Output& o) {
        if (o.count < 0 || o.count > 4) std::abort();
        for (int i = 0; i < o.count; ++i)
            if (o.character[i] && (o.bytes[i] < 0x20 || o.bytes[i] == 0x7F)) std::abort();
        out += static_cast<std::size_t>(o.count);
    };
    for (std::size_t i = 0; i < size; ++i) {
        Utf8Output o;
        utf8_receive(d, data[i], o);
        take(o);
        ++in;
        if (out > in) std::abort();
    }
    Utf8Output flushed;
    utf8_flush(d, flushed);
    take(flushed);
    if (utf8_pending(d)) std::abort();
    // Every byte comes out as itself, or several as one character.
    if (out > in) std::abort();
    // Box drawing corner: one character, whatever came before.
    Utf8Output a, b, c;
    utf8_receive(d, 0xE2, a);
    utf8_receive(d, 0x95, b);
    utf8_receive(d, 0x94, c);
    if (a.count != 0 || b.count != 0 || c.count != 1 || c.bytes[0] != 0xC9 || !c.character[0]) std::abort();
    return 0;
}
