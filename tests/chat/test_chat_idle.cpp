// A quiet chat on the fake clock: it sleeps between the moments something
// is due, and the jokes, the status bar's clock, the time limit, the
// inactivity watchdog and the carrier check still come at their time, also
// when every wait wakes late (a loaded machine).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "chat/chat_host_files.h"
#include "chat/chat_state.h"
#include "chat/quips.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/fossil.h"
#include "door/startup.h"
#include "fakes/fake_platform.h"

namespace {

constexpr std::int64_t kSecond = 100;  // hundredths
// The wake for a new second comes a moment after it begins.
constexpr std::int64_t kJustAfter = 1;

class QuietChat : public ::testing::Test {
protected:
    FakePlatform plat;
    std::int64_t t0 = 0;
    // The status bar's idle count ("T:") each time the screen was shown,
    // with the time it was shown at.
    std::vector<std::pair<std::int64_t, std::string>> bars;

    void start(std::uint16_t inactivity = 9999, std::uint16_t minutes_left = 120) {
        write_chat_host_files();
        // The test's own limits on top of the common host files.
        ExitInfoRecord exitinfo;
        exitinfo.SetTimeLeft(minutes_left);
        exitinfo.SetStatusPage(1);
        std::ofstream("EXITINFO.BBS", std::ios::binary)
            .write(reinterpret_cast<const char*>(exitinfo.bytes.data()), exitinfo.bytes.size());
        RaConfig config;
        config.SetInactivityTimeout(inactivity);
        config.SetSystemPath(".");
        std::ofstream("CONFIG.RA", std::ios::binary)
            .write(reinterpret_cast<const char*>(config.bytes.data()), config.bytes.size());
        start_chat();
        // A seed whose joke pick hits nowhere in the first two minutes.
        for (std::uint32_t seed = 1;; ++seed) {
            Chat.random_state = seed;
            if (passes_to_next_quip(1250 * 120) == 0) break;
        }
        plat.link.carrier_follows_dtr = true;
        plat.screen.on_present = [this](const std::uint8_t*) {
            bars.emplace_back(plat.clock.now_hundredths, screen_row(25).substr(0, 6));
        };
        t0 = plat.clock.now_hundredths;
        plat.clock.slices = 0;
    }

    // Runs the chat until the program ends; the fake time it ended at.
    std::int64_t run() {
        try {
            run_chat();
        } catch (const ExitCalled&) {
        }
        return plat.clock.now_hundredths;
    }

    void caller_types_at(std::int64_t at, const std::string& bytes) { plat.link.arrive(bytes, t0 + at); }
};

struct Load {
    const char* name;
    int overshoot;  // hundredths every wait wakes late
};
class QuietChatUnderLoad : public QuietChat, public ::testing::WithParamInterface<Load> {
protected:
    void SetUp() override { plat.clock.overshoot_hundredths = GetParam().overshoot; }
};

// One wake a second (and a few for the start and the end): the supervision's
// second, nothing else; each second's idle count is shown.
TEST_P(QuietChatUnderLoad, SleepsButShowsEverySecondsCount) {
    start();
    caller_types_at(60 * kSecond, "\x1B");
    int wakes = -1;
    plat.link.on_read = [&](std::uint8_t) { wakes = plat.clock.slices; };
    run();
    EXPECT_GE(wakes, 55);
    EXPECT_LE(wakes, 62);
    // Every count from 9998 down to 9941 was on the bar within its second.
    for (int idle = 1; idle < 59; ++idle) {
        std::string want = "T:" + std::to_string(9999 - idle);
        bool seen = false;
        for (const auto& [at, bar] : bars) {
            if (bar.rfind(want, 0) != 0) continue;
            // The bar is drawn before the count is taken, so it shows the
            // count of the second before.
            EXPECT_LE(at - t0, (idle + 1) * kSecond + kJustAfter + GetParam().overshoot) << want;
            seen = true;
            break;
        }
        EXPECT_TRUE(seen) << want << " never shown";
    }
}

// The watchdog acts at its second: the idle count reaches the timeout then.
TEST_P(QuietChatUnderLoad, InactivityFiresAtItsSecond) {
    start(7);
    run();
    std::int64_t hung_up = plat.link.dtr_dropped_at - t0;
    EXPECT_GE(hung_up, 7 * kSecond);
    EXPECT_LE(hung_up, 7 * kSecond + kJustAfter + GetParam().overshoot);
}

// The time limit too: one minute left ends the session one minute in.
TEST_P(QuietChatUnderLoad, TimeUpFiresAtItsSecond) {
    start(9999, 1);
    run();
    EXPECT_TRUE(Door.TimeUpHangup);
    // After the time-up screen's half-second pause.
    std::int64_t hung_up = plat.link.dtr_dropped_at - t0;
    EXPECT_GE(hung_up, 60 * kSecond + 50);
    EXPECT_LE(hung_up, 60 * kSecond + 50 + kJustAfter + GetParam().overshoot);
}

// A caller who hangs up while nobody types is noticed within a second.
TEST_P(QuietChatUnderLoad, CarrierLossIsNoticedWithinASecond) {
    start();
    plat.link.drop_carrier_at = t0 + 20 * kSecond + 37;
    run();
    ASSERT_TRUE(Door.CarrierLost);
    std::int64_t noticed = plat.link.carrier_missed_at;
    EXPECT_GE(noticed, plat.link.drop_carrier_at);
    EXPECT_LE(noticed - plat.link.drop_carrier_at, kSecond + kJustAfter + GetParam().overshoot);
}

// The idle passes the sleeping chat counts are those of the old machines,
// 1250 a second, so the jokes keep their pace; the pick still draws once per
// pass, and a joke starts in the wake in which its pass comes.
TEST_P(QuietChatUnderLoad, JokeStartsOnItsPass) {
    start();
    std::int64_t hit = passes_to_next_quip(1250 * 600);
    ASSERT_GT(hit, 1250 * 120) << "the seed keeps the first two minutes free";
    std::int64_t shown_at = -1;
    plat.screen.on_present = [&](const std::uint8_t*) {
        if (shown_at < 0 && (!Chat.title_marquee.empty() || !Chat.flash_message.empty()))
            shown_at = plat.clock.now_hundredths;
    };
    std::int64_t due = hit * 100 / 1250;  // hundredths from the start
    caller_types_at(due + 30 * kSecond, "\x1B");
    run();
    ASSERT_GE(shown_at, 0) << "no joke";
    EXPECT_GE(shown_at - t0, due - 1);
    EXPECT_LE(shown_at - t0, due + 2 + GetParam().overshoot);
}

INSTANTIATE_TEST_SUITE_P(Loads, QuietChatUnderLoad,
                         ::testing::Values(Load{"Idle", 0}, Load{"Loaded", 30}, Load{"HeavilyLoaded", 85}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuietChat, PassesAddUpToTheTimeSlept) {
    start();
    caller_types_at(90 * kSecond, "\x1B");
    run();
    // 90 s of sleep at 1250 passes a second, less what the wake at the end
    // had not yet counted.
    EXPECT_GE(Chat.idle_passes, 1250u * 90 - 20);
    EXPECT_LE(Chat.idle_passes, 1250u * 90 + 20);
}

// Half a minute of quiet with a joke-free seed: not a byte for the caller
// (the status bar is the sysop's alone).
TEST_F(QuietChat, NothingIsSentWhileNothingHappens) {
    start();
    std::size_t before = 0;
    plat.screen.on_present = [&](const std::uint8_t*) {
        if (plat.clock.now_hundredths - t0 <= kSecond) before = plat.link.tx.size();  // the chat screen is up
    };
    caller_types_at(30 * kSecond, "\x1B");
    std::string at_esc;
    plat.link.on_read = [&](std::uint8_t b) {
        if (b == 27) at_esc = plat.link.tx;
    };
    run();
    EXPECT_EQ(at_esc.size(), before);
}

}  // namespace
