// The eight screen wipes: what each leaves on the local screen, what the
// caller's terminal draws from the bytes it was sent, and the frames between.
#include <array>
#include <vector>

#include "chat/screen_wipes.h"
#include "commands_fixture.h"
#include "console/ansi_emulator.h"
#include "console/direct_video.h"
#include "door/output.h"

namespace commands_test {
namespace {

using Cells = std::array<std::uint8_t, kScreenBytes>;

constexpr std::uint8_t kPictureAttr = 0x1E;  // yellow on blue

char picture_char(int row) { return static_cast<char>('A' + row - 1); }
std::uint8_t cell_char(const Cells& c, int col, int row) { return c[((row - 1) * 80 + col - 1) * 2]; }
std::uint8_t cell_attr(const Cells& c, int col, int row) { return c[((row - 1) * 80 + col - 1) * 2 + 1]; }

// A blank cell: a blank on a black background (whatever the foreground).
bool blank(const Cells& c, int col, int row) { return cell_char(c, col, row) == ' ' && (cell_attr(c, col, row) & 0x70) == 0; }
bool picture(const Cells& c, int col, int row) {
    return cell_char(c, col, row) == static_cast<std::uint8_t>(picture_char(row)) && cell_attr(c, col, row) == kPictureAttr;
}

struct Probe {
    int col, row;
    char ch;  // ' ' for a blank cell, '*' for the picture's
};

struct WipeCase {
    int wipe;
    int frames;                // retraces during the wipe
    std::string first_bytes;   // how the wipe begins on the line
    int probe_frame;           // the frame (from 1) the probes look at; 0 for none
    std::vector<Probe> probes;
};

class WipeTest : public CommandsTest {
protected:
    std::vector<Cells> frames;

    void SetUp() override { prepare(); }

    // A remote chat over a screen of picture; the link's record starts empty.
    void prepare() {
        plat.screen.on_present = nullptr;
        plat.link.tx.clear();
        start("/N1");
        // Rows 1 to 24 of picture through the output path, as the chat
        // screen is; row 24 stops at column 79, where a write into the
        // last cell would scroll.
        for (int row = 1; row <= 24; ++row) {
            door_goto(static_cast<std::int16_t>(row), 1);
            door_write("@X1E");
            door_write(Text(std::string(row == 24 ? 79 : 80, picture_char(row))));
        }
        door_write("@X0A");  // the chat leaves a black background current
        plat.screen.on_present = [this](const std::uint8_t* cells) {
            Cells c;
            std::copy(cells, cells + kScreenBytes, c.begin());
            frames.push_back(c);
        };
        console_present();
        frames.clear();
    }
    void TearDown() override {
        plat.screen.on_present = nullptr;
        CommandsTest::TearDown();
    }

    static Cells local_cells() { return Console.cells; }

    // The caller's screen: every byte sent since the start drawn on an
    // emulator of its own (the local one, emptied).
    Cells remote_cells() const {
        Cells saved = Console.cells;
        LocalConsole keep = Console;
        console_reset();
        console_set_window(1, 1, 80, 24);
        const std::string& tx = plat.link.tx;
        for (std::size_t at = 0; at < tx.size(); at += 200) local_ansi_write(Text(std::string_view(tx).substr(at, 200)));
        Cells remote = Console.cells;
        Console = keep;
        Console.cells = saved;
        return remote;
    }
};

TEST_F(WipeTest, EachWipeBlanksBothScreensAsItsTableSays) {
    const std::vector<WipeCase> cases = {
        {1, 46, "\x1B[A\r", 1, {{1, 23, '\xFE'}, {3, 23, 'V'}, {76, 23, ' '}, {77, 23, '*'}, {1, 22, '*'}}},
        {1, 46, "\x1B[A\r", 3, {{1, 23, ' '}, {80, 23, ' '}, {2, 22, ' '}, {3, 22, 'V'}, {1, 21, '*'}}},
        {2, 23, "\x1B[1;1f", 1, {{1, 1, ' '}, {80, 1, ' '}, {1, 2, '*'}, {1, 3, '*'}}},
        {2, 23, "\x1B[1;1f", 13, {{1, 23, ' '}, {1, 22, ' '}, {1, 21, ' '}, {1, 20, '*'}, {1, 2, '*'}}},
        {3, 0, "\x1B[1;1f \r\n \r\n ", 0, {}},
        {4, 0, "\x1B[23A \x1B[2;80f ", 0, {}},
        {5, 23, "\x1B[1;1f", 1, {{40, 1, ' '}, {41, 1, '*'}, {41, 23, ' '}, {40, 23, '*'}, {1, 2, '*'}}},
        {6, 80, "\x1B[1;1f \r\n \r\n ", 1, {{1, 1, ' '}, {1, 11, ' '}, {1, 23, ' '}, {2, 1, '*'}, {1, 24, '*'}}},
        {7, 12, "\x1B[1;1f", 1, {{1, 1, ' '}, {79, 24, ' '}, {1, 2, '*'}, {1, 23, '*'}}},
        {8, 12, "\x1B[12A\r", 1, {{1, 12, ' '}, {79, 13, ' '}, {1, 11, '*'}, {1, 14, '*'}, {80, 12, '*'}}},
    };
    for (const WipeCase& c : cases) {
        SCOPED_TRACE("wipe " + std::to_string(c.wipe) + " frame " + std::to_string(c.probe_frame));
        prepare();
        const std::size_t sent_before = plat.link.tx.size();
        screen_wipe(c.wipe);
        console_present();  // whatever the last frame left undrawn
        const Cells local = local_cells();

        // A retrace shows each frame; the final clear shows at the end.
        ASSERT_EQ(static_cast<int>(frames.size()), c.frames + 1);
        EXPECT_EQ(plat.link.tx.substr(sent_before, c.first_bytes.size()), c.first_bytes);
        if (c.probe_frame > 0) {
            const Cells& f = frames[static_cast<std::size_t>(c.probe_frame - 1)];
            for (const Probe& p : c.probes) {
                if (p.ch == '*')
                    EXPECT_TRUE(picture(f, p.col, p.row)) << p.col << "," << p.row;
                else if (p.ch == ' ')
                    EXPECT_TRUE(blank(f, p.col, p.row)) << p.col << "," << p.row;
                else
                    EXPECT_EQ(cell_char(f, p.col, p.row), static_cast<std::uint8_t>(p.ch)) << p.col << "," << p.row;
            }
        }

        // Every wipe ends on the same screen: rows 1 to 24 blank on black,
        // column 80 and row 24 included.
        int unblanked = 0;
        for (int row = 1; row <= 24; ++row)
            for (int col = 1; col <= 80; ++col) unblanked += blank(local, col, row) ? 0 : 1;
        EXPECT_EQ(unblanked, 0);

        const Cells remote = remote_cells();
        int differ = 0;
        for (int row = 1; row <= 24; ++row)
            for (int col = 1; col <= 80; ++col)
                differ += cell_char(local, col, row) == cell_char(remote, col, row) &&
                                  cell_attr(local, col, row) == cell_attr(remote, col, row)
                              ? 0
                              : 1;
        EXPECT_EQ(differ, 0);
    }
}

// The chat's own ending: a wipe, then the credit and goodbye lines at the top.
TEST_F(WipeTest, ChatFinishWipesBeforeItsLastLines) {
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        prepare();
        Chat.random_state = seed;
        int code = -1;
        try {
            chat_finish();
        } catch (const ExitCalled& e) {
            code = e.code;
        }
        EXPECT_EQ(code, 0);
        const Cells local = local_cells();
        EXPECT_EQ(screen_row(2).substr(0, 28), "\xFE Don't Be So Vexo Next Time");
        EXPECT_NE(screen_row(1).find("VexoChat"), std::string::npos);
        int unblanked = 0;
        for (int row = 3; row <= 24; ++row)
            for (int col = 1; col <= 80; ++col) unblanked += blank(local, col, row) ? 0 : 1;
        EXPECT_EQ(unblanked, 0);
    }
}

}  // namespace
}  // namespace commands_test
