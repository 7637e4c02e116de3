// Feeds the character-set question's answer reader whatever a caller may
// send: it hands back only bytes it was given, in their order, holds no more
// than its buffer, ends at its deadline, and an answer sent after any
// garbage that has not ended it is still understood.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/charset_probe.h"

namespace {

// kept must be a subsequence of in.
bool subsequence(const std::string& kept, const std::uint8_t* in, std::size_t n) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < n && k < kept.size(); ++i)
        if (static_cast<std::uint8_t>(kept[k]) == in[i]) ++k;
    return k == kept.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CharsetProbe p;
    charset_probe_start(p, 0, kCharsetWaitMs);
    std::string kept;
    std::size_t fed = 0;
    for (; fed < size && !charset_probe_done(p); ++fed) {
        charset_probe_feed(p, data[fed], kept);
        if (p.held_len < 0 || p.held_len > static_cast<int>(p.held.size())) std::abort();
        charset_probe_tick(p, kCharsetWaitMs - 1, kept);
        if (charset_probe_done(p) && p.answer == CharsetAnswer::NoAnswer) std::abort();
    }
    if (!subsequence(kept, data, fed)) std::abort();
    if (!charset_probe_done(p)) {
        CharsetProbe q = p;
        std::string more;
        for (char b : std::string("\x1B[1;3R")) charset_probe_feed(q, static_cast<std::uint8_t>(b), more);
        if (q.answer != CharsetAnswer::Cp437) std::abort();
        charset_probe_tick(p, kCharsetWaitMs, kept);
        if (p.answer != CharsetAnswer::NoAnswer || p.state != CharsetProbeState::Ground) std::abort();
        if (!subsequence(kept, data, fed)) std::abort();
    }
    return 0;
}
