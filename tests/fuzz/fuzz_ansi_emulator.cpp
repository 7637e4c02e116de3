// Feeds arbitrary bytes to the local ANSI emulator on the session screen
// (80 x 25, window rows 1 to 24) and checks after every text that the
// cursor is inside the window, the parameter buffer holds only digits and
// ";", and the status row was not touched.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/ansi_emulator.h"
#include "console/direct_video.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "fakes/fake_platform.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void check_invariants(const std::uint8_t* status_row) {
    if (Console.cur_col < Console.win_left || Console.cur_col > Console.win_right) fail("cursor column outside window");
    if (Console.cur_row < Console.win_top || Console.cur_row > Console.win_bottom) fail("cursor row outside window");
    const Text& params = Console.ansi.ansi_params;
    if (params.size() > 255) fail("parameters longer than 255 bytes");
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::uint8_t c = params[i];
        if (!((c >= '0' && c <= '9') || c == ';')) fail("parameter byte that is neither digit nor ';'");
    }
    if (static_cast<int>(Console.ansi.ansi_mode) > static_cast<int>(AnsiMode::Sequence)) fail("unknown emulator mode");
    if (std::memcmp(&Console.cells[24 * 160], status_row, 160) != 0) fail("status row changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FakePlatform* platform = new FakePlatform;
    (void)platform;

    console_reset();
    console_set_window(1, 1, 80, 24);
    Door = DoorState{};
    Door.LocalMode = true;
    // Only the emulator is under test: no supervision pass (status bar,
    // time checks) runs inside the clears that VT sends through the door.
    Door.SupervisionOn = false;
    write_at(1, 25, 14, 1, Text(" status row: the emulator never writes here "));
    std::uint8_t status_row[160];
    std::memcpy(status_row, &Console.cells[24 * 160], sizeof status_row);

    // The first byte picks the length of the texts, so sequences are cut at
    // every place across writes.
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 255;
    ++data;
    --size;
    for (std::size_t i = 0; i < size; i += chunk) {
        const std::size_t n = size - i < chunk ? size - i : chunk;
        local_ansi_write(Text(data + i, n));
        check_invariants(status_row);
    }
    return 0;
}
