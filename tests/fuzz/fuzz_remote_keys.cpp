// Feeds the remote key reader whatever a caller's terminal sends: bytes on
// the fake line, all at once or each some hundredths after the one before
// (the first input byte gives the gap, so sequences cut by the reader's
// wait are met too). Every key read is a character, an extended key or the
// key already dealt with; each takes at least one byte, so the bytes run
// out after at most as many keys as there were bytes. A byte the reader
// drops (the NUL of a telnet CR NUL) ends no key, so a last letter follows
// the input: the reader is never left waiting on an empty line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/door_state.h"
#include "door/input.h"
#include "fuzz/door_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1024) return 0;
    fuzz::InScratch in_scratch;
    FakePlatform& plat = fuzz::start_door(true);
    const int gap = data[0] % 80;
    std::int64_t at = plat.clock.now_hundredths;
    for (std::size_t i = 1; i < size; ++i) {
        plat.link.arrive(std::string(1, static_cast<char>(data[i])), at);
        at += gap;
    }
    plat.link.arrive("x", at);
    fuzz::runs_through([&] {
        std::size_t keys = 0;
        while (!plat.link.rx.empty()) {
            std::int32_t k = door_get_key();
            if (k < 0 || k > 511) std::abort();
            if (++keys > size + 1) std::abort();
        }
    });
    if (Door.InWhosOnline) std::abort();
    return 0;
}
