#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>

#include "door/door_fixture.h"
#include "door/input.h"
#include "sysop/sysop_keys.h"

namespace {

using door_test::DoorSession;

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
    LaterKeyboard later(fake.clock, fake.clock.now_hundredths + 1000, 'y');
    Plat.keyboard = &later;
    Door.LastActivity = 0;
    int polls_before = Door.PollCount;
    EXPECT_EQ(sysop_read_key(), 'y');
    // Set again once the key has come, ten seconds on.
    EXPECT_EQ(Door.LastActivity, 9 * 3600 + 10);
    EXPECT_GE(fake.clock.slices, 1000);
    EXPECT_NE(Door.PollCount, polls_before);  // the wait ran the supervision
    Plat.keyboard = &fake.keyboard;
}

}  // namespace
