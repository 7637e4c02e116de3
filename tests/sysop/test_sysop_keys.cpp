/*
 * Feeds keys to a fake keyboard and checks what sysop_read_key hands back. A plain character comes
 * through as its own code, while a key led by a zero byte depends on Door.RecordsLoaded: before
 * the records are loaded it is swallowed, afterwards it is either a hot key, which acts on the
 * caller record and the status bar and returns kKeyHandled, or a key code for the chat. That flag
 * must therefore be settled before the read. Waiting is tested with a keyboard whose key becomes
 * ready at a set time on the fake clock.
 */
#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>

#include "door/door_fixture.h"
#include "door/helpers.h"
#include "door/input.h"
#include "door/records_fixture.h"
#include "sysop/sysop_keys.h"

namespace {

using door_test::DoorSession;
using door_test::RecordsSession;

struct ReadCase {
    const char* name;
    std::deque<std::uint8_t> keys;
    bool records_loaded;
    std::int32_t code;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class SysopReadKey : public DoorSession, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SysopReadKey, HandsTheKeyOn) {
    const ReadCase& c = GetParam();
    start({"-L"});
    Door.RecordsLoaded = c.records_loaded;
    fake.keyboard.keys = c.keys;
    EXPECT_EQ(sysop_read_key(), c.code);
    // Both bytes of an extended key are taken.
    EXPECT_TRUE(fake.keyboard.keys.empty());
}

INSTANTIATE_TEST_SUITE_P(
    SysopKeys, SysopReadKey,
    ::testing::Values(
        ReadCase{"Letter", {'a'}, false, 'a'},
        ReadCase{"Enter", {13}, true, 13},
        ReadCase{"Escape", {27}, false, 27},
        ReadCase{"ArrowBeforeRecordsIsNothing", {0, 72}, false, kKeyHandled},
        ReadCase{"F1BeforeRecordsIsNothing", {0, 59}, false, kKeyHandled},
        ReadCase{"ArrowWithRecords", {0, 72}, true, kKeyUp},
        ReadCase{"DeleteWithRecords", {0, 83}, true, kKeyDelete}),
    [](const auto& info) { return std::string(info.param.name); });

// A keyboard whose key is typed at a given clock time.
class LaterKeyboard : public LocalKeyboard {
public:
    LaterKeyboard(FakeClock& clock, std::int64_t at, std::uint8_t key) : clock_(clock), at_(at), key_(key) {}
    // Ready for one key: after it has been read nothing more comes, however late it gets.
    bool key_ready() override { return !taken_ && clock_.now_hundredths >= at_; }
    std::uint8_t read_key() override {
        taken_ = true;
        return key_;
    }
    void flush() override {}
    void stuff_key(std::uint8_t, std::uint8_t) override {}

private:
    FakeClock& clock_;
    std::int64_t at_;
    std::uint8_t key_;
    bool taken_ = false;
};

TEST_F(DoorSession, WaitsForTheKeyAndCountsItAsActivity) {
    start({"-L"});
    fake.clock.set_time(9, 0, 0);
    // 1000 hundredths are ten seconds, so the key is not there at the first look and the read must
    // wait.
    LaterKeyboard later(fake.clock, fake.clock.now_hundredths + 1000, 'y');
    Plat.keyboard = &later;
    Door.LastActivity = 0;
    int polls_before = Door.PollCount;
    EXPECT_EQ(sysop_read_key(), 'y');
    // Set again once the key has come, ten seconds on.
    EXPECT_EQ(Door.LastActivity, 9 * 3600 + 10);
    // At least one time slice is given up for each hundredth waited, so the wait does not hold the
    // processor.
    EXPECT_GE(fake.clock.slices, 1000);
    EXPECT_NE(Door.PollCount, polls_before);  // the wait ran the supervision
    // Plat must not keep a pointer to later, which ends with this test.
    Plat.keyboard = &fake.keyboard;
}

// The status-bar keys act once the records are loaded and are no key for
// whoever asked; the bar shows their page at once.
struct HotKeyCase {
    const char* name;
    std::uint8_t scan;
    std::int16_t time_left;  // minutes left before the key
    std::int16_t page;       // the page the bar shows after it
    std::string bar_start;   // the bar's first characters after it
};

void PrintTo(const HotKeyCase& c, std::ostream* os) { *os << c.name; }

class SysopHotKey : public RecordsSession, public ::testing::WithParamInterface<HotKeyCase> {};

TEST_P(SysopHotKey, ActsAndIsSwallowed) {
    const HotKeyCase& c = GetParam();
    start({"-L"});
    load_records();
    // The session starts now, so Left on page 2 is the record's time without minutes taken off.
    Door.SessionStart = seconds_since_midnight();
    Door.ExitInfo.SetTimeLeft(static_cast<std::uint16_t>(c.time_left));
    Door.ExitInfo.SetTimeUsed(40);
    Door.ExitInfo.SetUserName("Bob");
    Door.ExitInfo.SetSecurity(20);
    fake.keyboard.type_extended(c.scan);
    EXPECT_EQ(sysop_read_key(), kKeyHandled);
    EXPECT_EQ(Door.ExitInfo.StatusPage(), c.page);
    EXPECT_EQ(screen_row(25).substr(0, c.bar_start.size()), c.bar_start);
}

// PgUp and PgDn switch to page 2, where the new time can be seen: 10 + 2 = 12 and 1 - 2 = -1,
// which is shown as a negative number and not wrapped round. Page 8 starts with the marquee's
// blanks, and page 10 has no text.
INSTANTIATE_TEST_SUITE_P(
    Keys, SysopHotKey,
    ::testing::Values(HotKeyCase{"F1", 59, 30, 1, "T:300 \xB3" "Bob "},
                      HotKeyCase{"F2", 60, 30, 2, "T:300 \xB3Sec:20    \xB3Left:30"},
                      HotKeyCase{"F3", 61, 30, 3, "T:300 \xB3Voice:"},
                      HotKeyCase{"F4", 62, 30, 4, "T:300 \xB3" "DLS:0"},
                      HotKeyCase{"F5", 63, 30, 5, "T:300 \xB3" "FIRST:"},
                      HotKeyCase{"F6", 64, 30, 6, "T:300 \xB3" "ALT:[C]HAT"},
                      HotKeyCase{"F7", 65, 30, 7, "T:300 \xB3" "ALT:[R]ECIEVE"},
                      HotKeyCase{"F8", 66, 30, 8, "T:300 \xB3 "},
                      HotKeyCase{"F9", 67, 30, 9, "T:300 \xB3Page Reason:"},
                      HotKeyCase{"F10", 68, 30, 10, std::string(80, ' ')},
                      HotKeyCase{"PgUpGivesTwoMinutes", 73, 10, 2, "T:300 \xB3Sec:20    \xB3Left:12 "},
                      HotKeyCase{"PgDnTakesTwoMinutes", 81, 1, 2, "T:300 \xB3Sec:20    \xB3Left:-1 "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordsSession, PgUpAndPgDnMoveTheTimeOnTheRecord) {
    start({"-L"});
    load_records();
    Door.ExitInfo.SetTimeLeft(10);
    Door.ExitInfo.SetTimeUsed(50);
    fake.keyboard.type_extended(73);
    EXPECT_EQ(sysop_read_key(), kKeyHandled);
    EXPECT_EQ(Door.ExitInfo.TimeLeft(), 12);
    EXPECT_EQ(Door.ExitInfo.TimeUsed(), 48);
    fake.keyboard.type_extended(81);
    // Two keys wait, and each read handles one of them: time left 12 - 2 - 2 = 8, time used 48 + 2
    // + 2 = 52, their sum staying at 60.
    fake.keyboard.type_extended(81);
    EXPECT_EQ(sysop_read_key(), kKeyHandled);
    EXPECT_EQ(sysop_read_key(), kKeyHandled);
    EXPECT_EQ(Door.ExitInfo.TimeLeft(), 8);
    EXPECT_EQ(Door.ExitInfo.TimeUsed(), 52);
    // An extended key that is no hot key reaches the chat.
    fake.keyboard.type_extended(75);
    EXPECT_EQ(sysop_read_key(), kKeyLeft);
    EXPECT_EQ(Door.ExitInfo.TimeLeft(), 8);
}

}  // namespace
