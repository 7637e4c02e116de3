/*
 * Feeds scripted bytes to the charset probe and checks both its verdict and what becomes of the
 * caller's typing. Each case starts a probe at a fixed time, feeds it until it is done and may
 * then move the clock. Feed and tick hand bytes back through the same string, and whatever was
 * never fed is added to it, so one expected value covers every key in its order.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/charset_probe.h"

namespace {

// Not zero, so a deadline counted from zero instead of from the start would fail the case that
// must still be pending one millisecond early.
constexpr std::int64_t kStart = 1000;

struct ProbeCase {
    const char* name;
    std::string in;  // fed a byte at a time until the machine is done
    int tick_ms;     // then the clock, this long after the question (-1: not)
    CharsetAnswer answer;
    std::string kept;  // handed back, then what was left unfed
};

// The caller's keys come back in order; cursor reports never do.
const ProbeCase kCases[] = {
    {"a UTF-8 terminal: column 2", "\x1B[5;2R", -1, CharsetAnswer::Utf8, ""},
    {"a code page 437 terminal: column 3", "\x1B[24;3R", -1, CharsetAnswer::Cp437, ""},
    {"keys before the answer are kept, those after are left", "ab\x1B[A\xC3\xA9\x1B[1;3Rcd", -1,
     CharsetAnswer::Cp437, "ab\x1B[A\xC3\xA9" "cd"},
    {"a function key is kept whole", "\x1B[1;5A\x1B[15~\x1BOP", kCharsetWaitMs, CharsetAnswer::NoAnswer,
     "\x1B[1;5A\x1B[15~\x1BOP"},
    {"ALT-x and a lone ESC are kept", "\x1Bx\x1B\x1B[1;2R", -1, CharsetAnswer::Utf8, "\x1Bx\x1B"},
    {"nothing: no answer at the deadline", "hi", kCharsetWaitMs, CharsetAnswer::NoAnswer, "hi"},
    {"before the deadline it waits on", "hi", kCharsetWaitMs - 1, CharsetAnswer::Pending, "hi"},
    {"answered twice: the second is left for the key reader", "\x1B[1;2R\x1B[1;2R", -1, CharsetAnswer::Utf8,
     "\x1B[1;2R"},
    {"another column is swallowed, the next answer counts", "\x1B[3;7R\x1B[3;3R", -1, CharsetAnswer::Cp437, ""},
    {"malformed reports are swallowed", "\x1B[;R\x1B[?1;2R\x1B[1;2;3R\x1B[99999999;2R\x1B[2Rk",
     kCharsetWaitMs, CharsetAnswer::NoAnswer, "k"},
    {"an overlong sequence is dropped", "\x1B[" + std::string(30, '1') + "~z", kCharsetWaitMs,
     CharsetAnswer::NoAnswer, "z"},
    {"a sequence broken by a control byte is kept", "\x1B[1\r", kCharsetWaitMs, CharsetAnswer::NoAnswer,
     "\x1B[1\r"},
    {"a report cut by the deadline goes on as bytes", "\x1B[24;", kCharsetWaitMs, CharsetAnswer::NoAnswer,
     "\x1B[24;"},
    {"an answer after garbage still counts", "\x1B[\x1B\x1B[2;3R", -1, CharsetAnswer::Cp437, "\x1B[\x1B"},
};

TEST(CharsetProbe, ReadsTheAnswerAndKeepsTheKeys) {
    for (const ProbeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CharsetProbe p;
        charset_probe_start(p, kStart, kCharsetWaitMs);
        std::string kept;
        std::size_t i = 0;
        // Ends on the byte that settles the answer, leaving i on the first unfed byte. With "ab",
        // a cursor key, é, the report and "cd", it stops after the report's R, and "cd" comes from
        // the input itself.
        for (; i < c.in.size() && !charset_probe_done(p); ++i)
            charset_probe_feed(p, static_cast<std::uint8_t>(c.in[i]), kept);
        // Cases with -1 skip this and must be answered by their bytes alone.
        if (c.tick_ms >= 0) charset_probe_tick(p, kStart + c.tick_ms, kept);
        EXPECT_EQ(p.answer, c.answer);
        EXPECT_EQ(kept + c.in.substr(i), c.kept);
    }
}

TEST(CharsetProbe, AnAnswerBeforeTheDeadlineStandsAfterIt) {
    CharsetProbe p;
    charset_probe_start(p, kStart, kCharsetWaitMs);
    std::string kept;
    for (char b : std::string("\x1B[9;2R")) charset_probe_feed(p, static_cast<std::uint8_t>(b), kept);
    // Ten waits later is well past the deadline, yet the tick must neither turn a settled answer
    // into NoAnswer nor hand back bytes.
    charset_probe_tick(p, kStart + 10 * kCharsetWaitMs, kept);
    EXPECT_EQ(p.answer, CharsetAnswer::Utf8);
    EXPECT_EQ(kept, "");
}

}  // namespace
