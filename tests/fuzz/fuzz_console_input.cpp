// Feeds arbitrary bytes, as an attached console would send them, to the
// door's reader of console input, and the same bytes as the door's output to
// a console's reader; checks that a refused reader stays refused, that keys
// come only from whole messages, and that the console's copy of the cursor
// stays a byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/console_protocol.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ConsoleInputReader in;
    std::vector<PcKey> keys;
    bool refused = false;
    std::size_t taken = 0;
    for (std::size_t i = 0; i < size; ++i) {
        bool alive = console_input_feed(in, data[i], keys);
        if (refused && alive) fail("a refused console was heard again");
        if (!alive) refused = true;
        if (alive) ++taken;
    }
    // One version byte, then three bytes a key.
    if (taken > 0 && keys.size() > (taken - 1) / 3) fail("more keys than whole messages");

    DoorOutputReader out;
    DoorOutputEvents ev;
    bool out_refused = false;
    for (std::size_t i = 0; i < size; ++i) {
        bool alive = door_output_feed(out, data[i], ev);
        if (out_refused && alive) fail("a refused door was heard again");
        if (!alive) out_refused = true;
        if (out.cursor_col < 0 || out.cursor_col > 255 || out.cursor_row < 0 || out.cursor_row > 255)
            fail("cursor out of range");
        if (out.part.size() > kConsoleScreenBytes + 2 + 600) fail("a message grew without bound");
    }
    return 0;
}
