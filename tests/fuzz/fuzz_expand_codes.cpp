// Feeds expand_codes arbitrary texts under every setting of its flags and
// colour tracking. Input: one byte of flags, one of the colours in force,
// then the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "codes/expand_codes.h"
#include "door/door_state.h"
#include "fakes/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FakePlatform plat;  // the clock codes read its clock
    if (size < 2) return 0;
    std::uint8_t flags = data[0];
    std::uint8_t colours = data[1];
    Text text(data + 2, size - 2);

    Door = DoorState{};
    Door.RecordsLoaded = flags & 1;
    Door.CodesEnabled = flags & 2;
    Door.FullColourMode = flags & 4;
    Door.BaudRate = (flags & 8) ? 2147483647 : 38400;
    Door.DoorVersion = Text(data + 2, (size - 2) % 40);  // a value that may hold codes
    // Undetermined colours, or any pair the local screen can hold.
    Door.RemoteFg = (flags & 16) ? -1 : static_cast<std::int16_t>(colours & 0x0F);
    Door.RemoteBg = (flags & 32) ? -1 : static_cast<std::int16_t>(colours >> 4);
    plat.clock.set_time(flags % 24, colours % 60, (flags ^ colours) % 60, 0);

    Text out = expand_codes(text);
    if (out.size() > Text::kMax) std::abort();
    if (text.empty() && !out.empty()) std::abort();
    if (out.find(std::uint8_t{0x01}) != Text::npos) std::abort();
    if (Door.RemoteFg < -1 || Door.RemoteFg > 15 || Door.RemoteBg < -1 || Door.RemoteBg > 15) std::abort();
    // A text without "@" holds no code: only its 0x01 bytes go.
    if (text.find('@') == Text::npos) {
        Text plain;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] != 0x01) plain.push_back(text[i]);
        if (out != plain) std::abort();
    }
    return 0;
}
