#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "door/door_fixture.h"
#include "door/input.h"
#include "door/output.h"
#include "door/supervision.h"

namespace {

using door_test::DoorSession;

TEST_F(DoorSession, PollActsOnEveryFiftiethCall) {
    Door.PollCount = 0;
    for (int call = 1; call <= 120; ++call) {
        door_poll();
        ASSERT_EQ(Door.PollCount, call % 50) << "call " << call;
    }
}

// A caller who hangs up while nothing is written is noticed by the poll's
// own carrier check, within one round of fifty calls.
TEST_F(DoorSession, PollNoticesALostCarrierWithoutOutput) {
    start_remote();
    Door.PollCount = 0;
    for (int call = 1; call < 50; ++call) door_poll();
    fake.link.carrier_present = false;
    EXPECT_EQ(exit_code_of([] { door_poll(); }), 0);
    EXPECT_EQ(screen_row(1).substr(0, 20), "\xFE Error Carrier Lost");
    EXPECT_TRUE(Door.CarrierLost);
}

int hook_calls = 0;
void count_hook() { ++hook_calls; }
void writing_hook() {
    ++hook_calls;
    door_write("goodbye");
}

struct CarrierLossCase {
    const char* name;
    const char* port;
    const char* speed;
    const char* node;
    const char* lines[4];
};

void PrintTo(const CarrierLossCase& c, std::ostream* os) { *os << c.name; }

class CarrierLoss : public DoorSession, public ::testing::WithParamInterface<CarrierLossCase> {};

TEST_P(CarrierLoss, ReportOnTheLocalScreenThenExit) {
    const CarrierLossCase& c = GetParam();
    start({c.speed, c.port, c.node});
    hook_calls = 0;
    Door.CarrierLostHook = count_hook;
    console_set_attr(0x1E);
    door_write("hello");
    fake.link.carrier_present = false;
    fake.link.tx.clear();
    int code = exit_code_of([] { door_write("lost?"); });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Door.CarrierLost);
    EXPECT_EQ(hook_calls, 1);
    for (int row = 1; row <= 4; ++row) {
        std::string want = c.lines[row - 1];
        EXPECT_EQ(screen_row(row), want + std::string(80 - want.size(), ' ')) << row;
        EXPECT_EQ(screen_attr(1, row), 15);
    }
    EXPECT_EQ(screen_row(5), std::string(80, ' '));
    // The report is the local console's only.
    EXPECT_EQ(fake.link.tx, "lost?");
}

INSTANTIATE_TEST_SUITE_P(
    CheckCarrier, CarrierLoss,
    ::testing::Values(
        CarrierLossCase{"Port1", "/P1", "/B2400", "/N1",
                        {"\xFE Error Carrier Lost", "\xFE Port 1", "\xFE Speed 2400", "\xFE Node 1"}},
        CarrierLossCase{"Port4Node12", "-P4", "-B115200", "-N12",
                        {"\xFE Error Carrier Lost", "\xFE Port 4", "\xFE Speed 115200", "\xFE Node 12"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DoorSession, CarrierDroppingInTheMiddleOfATextIsNoticedAfterIt) {
    start_remote();
    fake.link.take_per_call = 4;
    fake.link.drop_carrier_after = 6;
    int code = exit_code_of([] { door_write("0123456789"); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fake.link.tx, "01234567");  // the dead line took nothing more
    EXPECT_EQ(screen_row(1).substr(0, 20), "\xFE Error Carrier Lost");
}

TEST_F(DoorSession, WithoutHaltTheSessionGoesOnLocally) {
    start_remote();
    Door.HaltOnCarrierLoss = false;
    hook_calls = 0;
    Door.CarrierLostHook = count_hook;
    fake.link.carrier_present = false;
    door_write("first");
    EXPECT_TRUE(Door.CarrierLost);
    EXPECT_TRUE(Door.LocalMode);
    EXPECT_EQ(hook_calls, 1);
    int sends = fake.link.send_calls;
    door_write("second");
    EXPECT_EQ(fake.link.send_calls, sends);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(screen_row(1).substr(0, 11), "firstsecond");
    // Every wait and key read now returns at once.
    std::int64_t t = fake.clock.now_hundredths;
    door_wait(100);
    EXPECT_EQ(door_get_key(), 13);
    EXPECT_EQ(fake.clock.now_hundredths, t);
}

TEST_F(DoorSession, HookThatWritesDoesNotStartTheReportAgain) {
    start_remote();
    hook_calls = 0;
    Door.CarrierLostHook = writing_hook;
    fake.link.carrier_present = false;
    int code = exit_code_of([] { door_write("x"); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(screen_row(1).substr(0, 20), "\xFE Error Carrier Lost");
}

TEST_F(DoorSession, CarrierCheckWithLineAndInLocalMode) {
    start_remote();
    EXPECT_TRUE(check_carrier());
    start({"-L"});
    // The driver has no port to ask: no carrier, but no loss either.
    EXPECT_FALSE(check_carrier());
    EXPECT_FALSE(Door.CarrierLost);
}

}  // namespace
