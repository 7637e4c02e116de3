// Shared fixture of the console tests: fake platform pieces, a fresh
// console with the session window (rows 1 to 24), and helpers to read cells.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "console/ansi_emulator.h"
#include "console/direct_video.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/fossil.h"
#include "fakes/fake_platform.h"

class LocalConsoleTest : public ::testing::Test {
protected:
    FakePlatform platform;

    void SetUp() override {
        console_reset();
        console_set_window(1, 1, 80, 24);
        Door = DoorState{};
        Door.LocalMode = true;
        // The clears that VT and restore_screen send pass the door's
        // supervision; keep its status bar and time checks out of these tests.
        Door.SupervisionOn = false;
    }
    void TearDown() override { console_reset(); }

    // A remote session on port 1: what the door sends lands in platform.link.tx.
    void go_remote() {
        Door.LocalMode = false;
        ASSERT_TRUE(fossil_init(1));
    }

    static std::uint8_t ch(int col, int row) { return Console.cells[((row - 1) * 80 + col - 1) * 2]; }
    static std::uint8_t at(int col, int row) { return screen_attr(col, row); }
    // The characters of `n` cells from (col, row) on.
    static std::string chars(int col, int row, int n) { return screen_row(row).substr(col - 1, n); }

    // Feeds bytes to the emulator in texts of at most `chunk` bytes.
    static void feed(std::string_view bytes, std::size_t chunk = 255) {
        for (std::size_t i = 0; i < bytes.size(); i += chunk) local_ansi_write(Text(bytes.substr(i, chunk)));
    }
    // Feeds bytes as two texts, split at `at`.
    static void feed_split(std::string_view bytes, std::size_t at) {
        feed(bytes.substr(0, at));
        feed(bytes.substr(at));
    }
};
