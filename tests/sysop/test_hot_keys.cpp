// Every hot key of the sysop through sysop_read_key, in each place the door
// waits for a key: while the chat runs, during the page and inside the
// internal chatter. Each key acts, the saved screens stay paired, and the
// keys that end the session end it there too.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "chat/chat_host_files.h"
#include "chat/chat_state.h"
#include "chat/page_sequence.h"
#include "console/direct_video.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/host_records.h"
#include "door/input.h"
#include "door/startup.h"
#include "fakes/fake_platform.h"
#include "nodes/internal_chatter.h"
#include "sysop/hot_key_actions.h"
#include "sysop/sysop_keys.h"

namespace {

const char kLogName[] = "HOTKEYS.LOG";
const char kWelcome[] = "Welcome to the board";

std::string read_file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The texts of the log's lines, without their date, time and node.
std::vector<std::string> log_texts() {
    const std::string all = read_file(kLogName);
    std::vector<std::string> texts;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find("\r\n", at);
        if (end == std::string::npos) end = all.size();
        const std::string line = all.substr(at, end - at);
        const std::size_t ra = line.find(" RA");
        texts.push_back(ra == std::string::npos ? line : line.substr(ra + 6));
        at = end + 2;
    }
    return texts;
}

bool has_line(const std::vector<std::string>& log, const std::string& line) {
    for (const std::string& l : log)
        if (l == line) return true;
    return false;
}

std::string ext(std::uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// The programs the keys ran, one command line each, in place of the
// machine's: the shell, the transfer batch files, the host's chat program.
std::vector<std::vector<std::string>> programs_ran;

int record_program(const std::vector<std::string>& argv) {
    programs_ran.push_back(argv);
    return 0;
}

enum class Where { Chat, Page, Chatter };

const char* where_name(Where w) {
    switch (w) {
    case Where::Chat: return "while the chat runs";
    case Where::Page: return "during the page";
    case Where::Chatter: return "inside the internal chatter";
    }
    return "";
}

// What one run left: how it ended, what the caller was sent, the caller
// record (written back when the door ended, else as held), the log.
struct Outcome {
    Where where;
    bool ended = false;
    int exit_code = -1;
    std::string tx;
    ExitInfoRecord record;
    std::vector<std::string> log;
    int depth_after = -1;
    bool screen_back = false;  // rows 1 to 23 as before the chatter
    bool dtr_dropped = false;
    std::vector<std::vector<std::string>> programs;
};

// The command line of the one program a key ran, or "" when it ran none or
// more than one.
std::string only_program(const Outcome& r) {
    if (r.programs.size() != 1) return "";
    std::string line;
    for (const std::string& word : r.programs[0]) line += (line.empty() ? "" : " ") + word;
    return line;
}

struct HotKeyCase {
    std::string name;
    std::string keys;  // typed by the sysop: the hot key and what it reads
    bool ends;         // the key ends the session
    std::function<void(const Outcome&)> check;
};

class HotKeys : public ::testing::Test {
protected:
    FakePlatform plat;

    void start() {
        write_chat_host_files(kLogName);
        std::ofstream("WELCOME.ANS", std::ios::binary) << kWelcome;
        plat.link.carrier_present = true;
        start_chat();
        plat.keyboard.keys.clear();
        plat.keyboard.later.clear();
        plat.link.rx.clear();
        plat.link.tx.clear();
        plat.link.dtr_changes.clear();
        plat.link.carrier_follows_dtr = true;
        Door.ExitInfo.SetSecurity(20);
        Door.Config.SetSysopKeyCommand(1, "#WEL#COME");
        Door.Config.SetExternalChatCommand("HOSTCHAT.EXE 1");
        programs_ran.clear();
        Plat.run_program = record_program;
    }

    void TearDown() override { std::remove("WELCOME.ANS"); }

    Outcome run_in(Where where, const std::string& keys) {
        try {
            start();
        } catch (const ExitCalled& e) {
            ADD_FAILURE() << "the session did not start: exit " << e.code;
        }
        Outcome r;
        r.where = where;
        std::array<std::uint8_t, kScreenBytes> before{};
        try {
            switch (where) {
            case Where::Chat:
                plat.keyboard.type(keys + "\x1B");
                run_chat();
            case Where::Page:
                plat.link.arrive("my reason\r");
                plat.keyboard.type_at(plat.clock.now_hundredths + 2000, keys);
                page_sequence();
            case Where::Chatter:
                before = Console.cells;
                plat.keyboard.type(keys + "\x11");
                internal_chatter();
                break;
            }
        } catch (const ExitCalled& e) {
            r.ended = true;
            r.exit_code = e.code;
        }
        r.tx = plat.link.tx;
        const std::string back = read_file("EXITINFO.BBS");
        if (r.ended && back.size() == ExitInfoRecord::kSize)
            std::copy(back.begin(), back.end(), r.record.bytes.begin());
        else
            r.record = Door.ExitInfo;
        r.log = log_texts();
        r.depth_after = Console.stack_depth;
        r.screen_back = std::equal(before.begin(), before.begin() + kScreenCols * 23 * 2, Console.cells.begin());
        for (bool on : plat.link.dtr_changes) r.dtr_dropped = r.dtr_dropped || !on;
        r.programs = programs_ran;
        return r;
    }
};

std::vector<HotKeyCase> hot_key_cases() {
    std::vector<HotKeyCase> cases;
    for (int page = 1; page <= 10; ++page) {
        cases.push_back({"F" + std::to_string(page), ext(static_cast<std::uint8_t>(58 + page)), false,
                         [page](const Outcome& r) { EXPECT_EQ(r.record.StatusPage(), page); }});
    }
    // The caller starts with 120 minutes; the run itself may use one.
    cases.push_back({"PgUp", ext(73), false, [](const Outcome& r) {
                         EXPECT_GE(r.record.TimeLeft(), 121);
                         EXPECT_LE(r.record.TimeLeft(), 122);
                     }});
    cases.push_back({"PgDn", ext(81), false, [](const Outcome& r) {
                         EXPECT_GE(r.record.TimeLeft(), 117);
                         EXPECT_LE(r.record.TimeLeft(), 118);
                     }});
    cases.push_back({"ALT-G", ext(34), false, [](const Outcome& r) {
                         EXPECT_EQ(r.tx.find('\x07'), std::string::npos) << "the line noise rang the bell";
                     }});
    cases.push_back({"ALT-L", ext(38), true, [](const Outcome& r) {
                         EXPECT_EQ(r.record.Security(), 0);
                         EXPECT_TRUE(has_line(r.log, "QOR-DOOR :  SYSOP LOCKED USER OUT"));
                         EXPECT_TRUE(has_line(r.log, "QOR-DOOR :  FORCING HANGUP"));
                         EXPECT_NE(r.tx.find("DON'T EVER COME BACK!!!!"), std::string::npos);
                         EXPECT_TRUE(r.dtr_dropped);
                     }});
    cases.push_back({"ALT-H", ext(35), true, [](const Outcome& r) {
                         EXPECT_EQ(r.record.Security(), 20);
                         EXPECT_TRUE(has_line(r.log, "QOR-DOOR :  SYSOP FORCED HANGUP"));
                         EXPECT_TRUE(r.dtr_dropped);
                     }});
    cases.push_back({"ALT-S, a digit and Enter", ext(31) + "5\r", false,
                     [](const Outcome& r) { EXPECT_EQ(r.record.Security(), 205); }});
    cases.push_back({"ALT-S left with ESC", ext(31) + "5\x1B", false,
                     [](const Outcome& r) { EXPECT_EQ(r.record.Security(), 20); }});
    cases.push_back({"ALT-F1 naming a file", ext(104), false, [](const Outcome& r) {
                         EXPECT_NE(r.tx.find(kWelcome), std::string::npos) << "WELCOME.ANS was not shown";
                     }});
    cases.push_back({"ALT-F2 with no command", ext(105), false, [](const Outcome& r) {
                         EXPECT_FALSE(has_line(r.log, "QOR-DOOR :  alt-f key pressed :"));
                     }});
    // Inside the chatter ALT-Z opens the cheezy chatter, which ESC leaves.
    cases.push_back({"ALT-Z", ext(44) + "hi\x1B", false, [](const Outcome& r) {
                         const char* drawn = r.where == Where::Chatter ? "CHEEZY CHATTER!" : "INTERNAL CHATTER";
                         EXPECT_NE(r.tx.find(drawn), std::string::npos);
                     }});
    // The keys around other programs: each runs its one command line with
    // the screens put back afterwards.
    cases.push_back({"ALT-J", ext(36), false, [](const Outcome& r) {
                         EXPECT_TRUE(has_line(r.log, "QOR-DOOR :  sysop is shelling to dos"));
                         EXPECT_NE(r.tx.find("SYSOP HAS SHELLED TO DOS !!!"), std::string::npos);
                         EXPECT_EQ(r.programs.size(), 1u);
                     }});
    cases.push_back({"ALT-R", ext(19), false, [](const Outcome& r) {
                         EXPECT_NE(only_program(r).find("ZDOWN.BAT"), std::string::npos) << only_program(r);
                     }});
    cases.push_back({"ALT-U with a file named", ext(22) + "A.ZIP\r", false, [](const Outcome& r) {
                         EXPECT_NE(r.tx.find("SYSOP IS TRYING TO SEND YOU A FILE"), std::string::npos);
                         EXPECT_NE(only_program(r).find("ZUP.BAT"), std::string::npos) << only_program(r);
                         EXPECT_NE(only_program(r).find(" A.ZIP"), std::string::npos) << only_program(r);
                     }});
    cases.push_back({"ALT-U left with ESC", ext(22) + "A.ZIP\x1B", false,
                     [](const Outcome& r) { EXPECT_TRUE(r.programs.empty()); }});
    cases.push_back({"ALT-W editing the first line", ext(17) + "X\x1B", false, [](const Outcome& r) {
                         EXPECT_EQ(Door.RunnerTable[0].size() > 0 ? Door.RunnerTable[0][0] : 0, 'X');
                         EXPECT_NE(r.tx.find("Sysop is going to show u something!"), std::string::npos);
                     }});
    cases.push_back({"ALT-C", ext(46), false, [](const Outcome& r) {
                         EXPECT_TRUE(has_line(r.log, "QOR-DOOR :  is pressec alt-chat"));
                         EXPECT_NE(only_program(r).find("HOSTCHAT.EXE"), std::string::npos) << only_program(r);
                     }});
    // The user editor, left with ESC and "no" to the save question: the
    // record stays as it was.
    cases.push_back({"ALT-E left unsaved", ext(18) + "\x1B" + "N", false, [](const Outcome& r) {
                         EXPECT_TRUE(has_line(r.log, "QOR-DOOR :  sysop is editing user"));
                         EXPECT_EQ(r.record.Security(), 20);
                     }});
    return cases;
}

TEST_F(HotKeys, EveryHotKeyActsWhereverTheDoorWaits) {
    for (Where where : {Where::Chat, Where::Page, Where::Chatter}) {
        for (const HotKeyCase& c : hot_key_cases()) {
            SCOPED_TRACE(c.name + " " + where_name(where));
            const Outcome r = run_in(where, c.keys);
            c.check(r);
            if (c.ends) {
                EXPECT_TRUE(r.ended);
                EXPECT_EQ(r.exit_code, 0);
                continue;
            }
            // Every save the key made was restored.
            if (where == Where::Chatter) {
                EXPECT_FALSE(r.ended);
                EXPECT_EQ(r.depth_after, 0);
                EXPECT_TRUE(r.screen_back) << "the screen before the chatter did not come back";
            } else {
                EXPECT_EQ(r.exit_code, 0);
                EXPECT_EQ(r.depth_after, 0);
            }
        }
    }
}

// A hot key that would push a ninth saved screen does nothing: the stack
// never overflows and nothing is left unpaired.
TEST_F(HotKeys, KeysThatSaveTheScreenWaitForRoom) {
    start();
    for (int i = 0; i < 8; ++i) save_screen();
    const auto cells = Console.cells;
    plat.keyboard.type(ext(44) + "\x11");
    EXPECT_EQ(sysop_read_key(), kKeyHandled);
    EXPECT_EQ(Console.stack_depth, 8);
    EXPECT_EQ(Console.cells, cells);
    EXPECT_FALSE(Door.InChatter);
}

TEST(LineNoise, OneToSixtyBytesNeverTheBell) {
    std::size_t shortest = 255, longest = 0;
    for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
        const Text noise = line_noise_text(seed);
        EXPECT_EQ(noise.find(static_cast<std::uint8_t>(7)), Text::npos) << "seed " << seed;
        EXPECT_EQ(noise.find(static_cast<std::uint8_t>(255)), Text::npos) << "seed " << seed;
        shortest = std::min(shortest, noise.size());
        longest = std::max(longest, noise.size());
    }
    EXPECT_LE(longest, 60u);
    EXPECT_GE(longest, 55u);
    EXPECT_LE(shortest, 5u);
}

}  // namespace
