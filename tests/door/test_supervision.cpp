/*
 * Runs the door's supervision against a fake clock, link, keyboard and screen, covering lost
 * carrier, time up, inactivity, hanging up and the length of a quiet sleep. A test starts a
 * session, changes the fakes or the shared Door state, calls the kit, and then looks at what was
 * sent, drawn, logged or stuffed. When the door ends, exit_code_of or a catch of ExitCalled turns
 * that exit into a value, so the state it left can still be examined. PollCount is set by hand in
 * many tests, because it decides which door_poll call does a full check.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "door/door_fixture.h"
#include "door/helpers.h"
#include "door/input.h"
#include "door/output.h"
#include "door/records_fixture.h"
#include "door/supervision.h"
#include "nodes/node_activity.h"

namespace {

using door_test::DoorSession;

TEST_F(DoorSession, PollActsOnEveryFiftiethCall) {
    Door.PollCount = 0;
    // 120 calls cover two full rounds and part of a third: the counter is back at 0 on calls 50
    // and 100 and stands at 20 at the end.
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
    // These 49 calls leave the counter one short of a round, so the carrier goes just before the
    // call that checks it.
    for (int call = 1; call < 50; ++call) door_poll();
    fake.link.carrier_present = false;
    EXPECT_EQ(exit_code_of([] { door_poll(); }), 0);
    // The 20 characters are the \xFE mark plus the 19 of the text; the blank after \xFE also ends
    // the hex escape, which would otherwise take in a following hex digit.
    EXPECT_EQ(screen_row(1).substr(0, 20), "\xFE Error Carrier Lost");
    EXPECT_TRUE(Door.CarrierLost);
}

// A line the link already knows is gone (end of input, a hang-up signal)
// ends the door at the very next poll, not at the next round of fifty.
TEST_F(DoorSession, PollEndsAtOnceOnALineKnownGone) {
    start_remote();
    Door.PollCount = 0;
    door_poll();
    fake.link.carrier_present = false;
    // This flag makes the difference to the test before: with carrier_present alone cleared, the
    // second call of a round would notice nothing.
    fake.link.lost = true;
    EXPECT_EQ(exit_code_of([] { door_poll(); }), 0);
    EXPECT_EQ(screen_row(1).substr(0, 20), "\xFE Error Carrier Lost");
}

// Shared by both hooks and kept from one test to the next, so a test that installs a hook sets it
// to 0 first.
int hook_calls = 0;
void count_hook() { ++hook_calls; }
// Writes while the carrier is already gone, which brings the output code back into the carrier
// check from inside the loss report.
void writing_hook() {
    ++hook_calls;
    door_write("goodbye");
}

struct CarrierLossCase {
    const char* name;
    const char* port;
    const char* speed;
    const char* node;
    // Expected text of screen rows 1 to 4, without the blanks that fill each row.
    const char* lines[4];
};

// googletest finds this overload through the argument's type and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const CarrierLossCase& c, std::ostream* os) { *os << c.name; }

class CarrierLoss : public DoorSession, public ::testing::WithParamInterface<CarrierLossCase> {};

TEST_P(CarrierLoss, ReportOnTheLocalScreenThenExit) {
    const CarrierLossCase& c = GetParam();
    start({c.speed, c.port, c.node});
    hook_calls = 0;
    Door.CarrierLostHook = count_hook;
    // An attribute other than 15, so that the check of the report rows proves the report sets its
    // own colour.
    console_set_attr(0x1E);
    door_write("hello");
    fake.link.carrier_present = false;
    // Emptied so that the last check sees just the bytes sent after the carrier went.
    fake.link.tx.clear();
    int code = exit_code_of([] { door_write("lost?"); });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Door.CarrierLost);
    EXPECT_EQ(hook_calls, 1);
    for (int row = 1; row <= 4; ++row) {
        std::string want = c.lines[row - 1];
        // The whole row is compared, so leftovers count as errors: "\xFE Port 1" has 8 characters
        // and needs 72 blanks after it, and nothing of "hello" may remain in row 1.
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
    // The link takes 4 bytes a call and counts down from 6: the first call leaves 2, the second
    // leaves -2 and drops the carrier. Eight bytes are out by then, and "89" must not follow.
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
    // Remembered after the loss, to show that later text reaches the screen without a single
    // further call to the link.
    int sends = fake.link.send_calls;
    door_write("second");
    EXPECT_EQ(fake.link.send_calls, sends);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(screen_row(1).substr(0, 11), "firstsecond");
    // Every wait and key read now returns at once.
    std::int64_t t = fake.clock.now_hundredths;
    door_wait(100);
    // With the carrier lost, 13, the code of Enter, comes back although no key was typed, so a
    // loop waiting for Enter ends. The unchanged clock proves that neither call waited.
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
    // One call only: if the write inside the hook started a second report, the hook would be
    // called again from within itself.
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

using door_test::read_file;
using door_test::RecordsSession;
using door_test::TimedKeyboard;
using door_test::write_file;

std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Goes on one character after each hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// One complete hang-up attempt as it appears in tx, 9 bytes long; the byte counts in the
// ModemHangUp cases depend on that length.
const std::string kAttempt = "+++ATH0\r\n";
// A special key is a zero byte followed by its scan code; 35 is the H key.
const std::vector<std::pair<std::uint8_t, std::uint8_t>> kAltH = {{0, 35}};

TEST_F(RecordsSession, PollChecksOnTheFiftiethCallAndAgainOnTheHundredth) {
    start({"-L"});
    load_records();
    Door.ExitInfo.SetStatusPage(1);
    Door.ExitInfo.SetUserName("Bob");
    Door.PollCount = 0;
    for (int call = 1; call < 50; ++call) {
        door_poll();
        ASSERT_EQ(screen_row(25), std::string(80, ' ')) << call;
    }
    // 2000 hundredths are the 20 idle seconds expected below.
    fake.clock.now_hundredths += 2000;
    door_poll();
    // The literal is split because B is a hex digit and would otherwise become part of the \xB3
    // escape. The bar still shows 300 although this same check finds 20 idle seconds; the check on
    // the hundredth call shows 280.
    EXPECT_EQ(screen_row(25).substr(0, 10), "T:300 \xB3" "Bob");
    EXPECT_EQ(Door.IdleSeconds, 20);
    Door.ExitInfo.SetStatusPage(2);
    for (int call = 51; call < 100; ++call) {
        door_poll();
        // Page 2 is already chosen, but the old page must stay on screen until the next full
        // check. The name starts at offset 7, after "T:300 " and the bar character.
        ASSERT_EQ(screen_row(25).substr(7, 3), "Bob") << call;
    }
    door_poll();
    EXPECT_EQ(screen_row(25).substr(0, 11), "T:280 \xB3Sec:");
}

// Time up with keys typed ahead of the check or during its pause: only a
// Backspace among them keeps the caller on, with half an hour more.
struct TimeUpCase {
    const char* name;
    std::string ahead;         // typed before the check
    std::string during_pause;  // typed while the time-up line shows
    bool continues;
};

void PrintTo(const TimeUpCase& c, std::ostream* os) { *os << c.name; }

class TimeUp : public RecordsSession, public ::testing::WithParamInterface<TimeUpCase> {};

TEST_P(TimeUp, HangsUpUnlessTheSysopGrantsHalfAnHour) {
    const TimeUpCase& c = GetParam();
    start({"-L"});
    load_records();
    make_log();
    TimedKeyboard keyboard(fake.clock);
    Plat.keyboard = &keyboard;
    // Time 0 is long past, so these keys are waiting before the check begins. The others come 20
    // hundredths from now, inside the 500 ms pause, which lasts 50 hundredths.
    keyboard.type_at(0, c.ahead);
    keyboard.type_at(fake.clock.now_hundredths + 20, c.during_pause);
    Door.ExitInfo.SetTimeLeft(0);
    Door.PollCount = 0;
    for (int call = 1; call < 50; ++call) door_poll();
    // Time is already up, yet the first 49 calls must not act on it.
    EXPECT_EQ(log_text(), "");
    if (!c.continues) {
        EXPECT_EQ(exit_code_of([] { door_poll(); }), 0);
        EXPECT_TRUE(Door.TimeUpHangup);
        EXPECT_EQ(keyboard.stuffed, kAltH);
        EXPECT_EQ(log_text(), "> 05-Mar 12:00:00 RA00 QOR-DOOR :  time up!\r\n"
                              "> 05-Mar 12:00:00 RA00 QOR-DOOR :  hanging up now\r\n");
        return;
    }
    door_poll();
    EXPECT_EQ(screen_row(1).substr(0, 26), "YOUR TIME IS UP! GOODBYE!!");
    EXPECT_EQ(screen_attr(1, 1), 0x0C);
    EXPECT_EQ(fake.clock.pauses_ms, 500);
    // Read as a signed number, so that a time left which had run below zero would show up as
    // negative and not as a huge value.
    EXPECT_EQ(static_cast<std::int16_t>(Door.ExitInfo.TimeLeft()), 30);
    EXPECT_EQ(Door.ExitInfo.TimeUsed(), 20);
    EXPECT_TRUE(Door.SupervisionOn);
    EXPECT_FALSE(Door.TimeUpHangup);
    EXPECT_TRUE(keyboard.keys.empty());  // the keys after the Backspace went too
    EXPECT_TRUE(keyboard.stuffed.empty());
    // The limit is watched again from the half hour on.
    // (The caller keeps typing meanwhile.)
    fake.clock.now_hundredths += 29 * 6000;
    // Without this the 29 quiet minutes would set off the inactivity limit before the time limit
    // could be tested.
    Door.LastActivity = seconds_since_midnight();
    // Makes the next call a checking one. After 29 of the 30 granted minutes it lets the caller
    // stay; the same step one minute later ends the door.
    Door.PollCount = 49;
    door_poll();
    fake.clock.now_hundredths += 1 * 6000;
    Door.LastActivity = seconds_since_midnight();
    Door.PollCount = 49;
    EXPECT_EQ(exit_code_of([] { door_poll(); }), 0);
    EXPECT_TRUE(Door.TimeUpHangup);
    // One entry comes from the check that granted the half hour, the other from the final one.
    EXPECT_EQ(count_of(log_text(), "QOR-DOOR :  time up!"), 2);
}

// The last case passes its length of 3 because its text begins with a zero byte, where a plain
// literal would end. That zero and the code after it form one special key, which must not hide the
// Backspace behind it.
INSTANTIATE_TEST_SUITE_P(
    Supervision, TimeUp,
    ::testing::Values(TimeUpCase{"NoKey", "", "", false}, TimeUpCase{"OtherKeys", "xy", "", false},
                      TimeUpCase{"BackspaceTypedAhead", "\b", "", true},
                      TimeUpCase{"BackspaceAfterOtherKeys", "xy\b", "", true},
                      TimeUpCase{"KeysAfterTheBackspaceAreDropped", "\bzz", "", true},
                      TimeUpCase{"BackspaceDuringThePause", "", "\b", true},
                      TimeUpCase{"HotKeyThenBackspace", std::string("\0\x3C\b", 3), "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordsSession, TimeUpOnALineHangsUpWithTheModem) {
    start_remote();
    load_records();
    Door.ExitInfo.SetTimeLeft(0);
    Door.PollCount = 49;
    EXPECT_EQ(exit_code_of([] { door_poll(); }), 0);
    // The escape sequences reset the colours, clear the screen, move the cursor home and choose
    // bright red, the remote counterpart of attribute 0x0C. The carrier never drops here, so all
    // seven attempts follow.
    EXPECT_EQ(fake.link.tx, "\x1B[0m\x1B[2J\x1B[H\x1B[1;31mYOUR TIME IS UP! GOODBYE!!\r\n" + repeated(kAttempt, 7));
    // DTR goes low once and is raised again before the door ends.
    EXPECT_EQ(fake.link.dtr_changes, (std::vector<bool>{false, true}));
    // The stuffed key belongs to local sessions; a session on a line hangs up through the modem
    // instead.
    EXPECT_TRUE(fake.keyboard.stuffed.empty());
}

// The inactivity watchdog, on a line whose modem ignores the hang-up: the
// log shows when it acted; a remote byte or a sysop key at 179 seconds
// starts the count again.
struct IdleCase {
    const char* name;
    std::uint16_t timeout;
    bool remote_byte;
    bool sysop_key;
    const char* acted_at;
};

void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }

class Inactivity : public RecordsSession, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(Inactivity, HangsUpTheIdleCaller) {
    const IdleCase& c = GetParam();
    start_remote();
    load_records();
    make_log();
    Door.Config.SetInactivityTimeout(c.timeout);
    TimedKeyboard keyboard(fake.clock);
    Plat.keyboard = &keyboard;
    // 179 seconds, one short of the 180 second limit. Input at 12:02:59 therefore moves the
    // hang-up to 12:05:59.
    std::int64_t at179 = fake.clock.now_hundredths + 17900;
    if (c.remote_byte) fake.link.arrive("a", at179);
    if (c.sysop_key) keyboard.type_at(at179, "k");
    // The loop has no end of its own; it is left only when the exit comes out of door_get_key.
    EXPECT_EQ(exit_code_of([] {
                  for (;;) door_get_key();
              }),
              0);
    std::string log = log_text();
    EXPECT_EQ(count_of(log, "user inactivety whatchdoc"), 1) << log;
    EXPECT_EQ(log, std::string("> 05-Mar ") + c.acted_at + " RA00 QOR-DOOR :  user inactivety whatchdoc\r\n" +
                       "> 05-Mar " + c.acted_at + " RA00 QOR-DOOR :  hanging up now\r\n");
    // The modem commands go out before the wake-up text, and the text still reaches the line
    // because this modem keeps its carrier.
    std::string tail = repeated(kAttempt, 7) + "\x1B[0m\x1B[2J\x1B[H\x1B[1;31mWAKE UP!\r\n";
    // Stops the test when tx is shorter than the tail, since the unsigned subtraction in the next
    // check would wrap round to a huge offset.
    ASSERT_GE(fake.link.tx.size(), tail.size());
    EXPECT_EQ(fake.link.tx.substr(fake.link.tx.size() - tail.size()), tail);
    EXPECT_EQ(screen_row(1).substr(0, 8), "WAKE UP!");
    EXPECT_TRUE(Door.SupervisionOn);
}

INSTANTIATE_TEST_SUITE_P(Supervision, Inactivity,
                         ::testing::Values(IdleCase{"QuietCaller", 180, false, false, "12:03:00"},
                                           IdleCase{"RemoteByteAt179", 180, true, false, "12:05:59"},
                                           IdleCase{"SysopKeyAt179", 180, false, true, "12:05:59"},
                                           IdleCase{"NoTimeoutActsAtTheFirstCheck", 0, false, false, "12:00:00"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Hanging up a local session leaves the host's hang-up key behind.
struct LocalHangUpCase {
    const char* name;
    // Passed to hang_up: 0 writes the log line and the two screen lines, while the value 1 used
    // here suppresses both along with the pause.
    std::int32_t quiet;
    // Whether the records count as loaded at the moment of the hang-up; without them no key is
    // stuffed and the node's file stays, but the door ends all the same.
    bool records;
};

void PrintTo(const LocalHangUpCase& c, std::ostream* os) { *os << c.name; }

class LocalHangUp : public RecordsSession, public ::testing::WithParamInterface<LocalHangUpCase> {};

TEST_P(LocalHangUp, StuffsAltHAndEnds) {
    const LocalHangUpCase& c = GetParam();
    start({"-L"});
    load_records();
    make_log();
    // Gives the hang-up a file to delete, so that its absence afterwards means something.
    write_file(dir / "USERDOES.0", "BUSY\r\n");
    Door.RecordsLoaded = c.records;
    fake.keyboard.type("abc");
    EXPECT_EQ(exit_code_of([&] { hang_up(c.quiet); }), 0);
    EXPECT_FALSE(Door.RecordsLoaded);
    if (!c.records) {
        EXPECT_TRUE(fake.keyboard.stuffed.empty());
        EXPECT_TRUE(std::filesystem::exists(dir / "USERDOES.0"));
        return;
    }
    EXPECT_EQ(fake.keyboard.stuffed, kAltH);
    EXPECT_TRUE(fake.keyboard.keys.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "USERDOES.0"));
    bool logged = c.quiet == 0;
    EXPECT_EQ(log_text(), logged ? "> 05-Mar 12:00:00 RA00 QOR-DOOR :  hanging up now\r\n" : "");
    // Comparing with logged tests both directions: the line must be there when logging and must be
    // missing when quiet.
    EXPECT_EQ(screen_row(1).substr(0, 32) == "ALT-H STUFFED IN KEYBOARD BUFFER", logged);
    EXPECT_EQ(screen_row(2).substr(0, 40) == "THIS MAY NOT WORK ON EVERY PC/RA VERSION", logged);
    EXPECT_EQ(fake.clock.pauses_ms, logged ? 30 : 0);
}

INSTANTIATE_TEST_SUITE_P(Supervision, LocalHangUp,
                         ::testing::Values(LocalHangUpCase{"Logging", 0, true}, LocalHangUpCase{"Quiet", 1, true},
                                           LocalHangUpCase{"WithoutRecords", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A modem that drops the carrier as soon as DTR goes low.
class DtrDroppingLink : public FakeLink {
public:
    using FakeLink::FakeLink;
    void set_dtr(bool on) override {
        // The base method runs first so that dtr_changes still records the step, which the test
        // checks.
        FakeLink::set_dtr(on);
        if (!on) carrier_present = false;
    }
};

TEST_F(DoorSession, HangUpThatTakesTheCarrierSendsNoModemCommands) {
    start_remote();
    DtrDroppingLink line(&fake.clock);
    // Put in place after the start, because opening the port hands out the fake platform's own
    // link.
    Plat.link = &line;
    std::int64_t t = fake.clock.now_hundredths;
    // True means the carrier is gone. With HaltOnCarrierLoss left as it was, hang_up itself still
    // returns, and the door ends only at the next write.
    EXPECT_TRUE(hang_up(1));
    EXPECT_EQ(line.tx, "");
    EXPECT_EQ(line.dtr_changes, (std::vector<bool>{false, true}));
    EXPECT_GE(fake.clock.now_hundredths - t, 30);
    // The next output ends the door through the carrier-loss report.
    EXPECT_EQ(exit_code_of([] { door_write("still there?"); }), 0);
    EXPECT_EQ(screen_row(1).substr(0, 20), "\xFE Error Carrier Lost");
}

struct ModemCase {
    const char* name;
    long drop_after;  // bytes sent before the carrier goes; -1 never
    bool halt;
    std::string tx;
    bool ends;
    // Compared only when hang_up returns, that is when ends is false; true stands for a carrier
    // that went.
    bool result;
};

void PrintTo(const ModemCase& c, std::ostream* os) { *os << c.name; }

class ModemHangUp : public DoorSession, public ::testing::WithParamInterface<ModemCase> {};

TEST_P(ModemHangUp, TriesSevenTimesWhileTheCarrierStays) {
    const ModemCase& c = GetParam();
    start_remote();
    Door.HaltOnCarrierLoss = c.halt;
    fake.link.drop_carrier_after = c.drop_after;
    bool result = false;
    bool ended = false;
    // Caught by hand because a case may either return or end the door, and both the result and the
    // fact of the exit are needed afterwards.
    try {
        result = hang_up(1);
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.code, 0);
        ended = true;
    }
    EXPECT_EQ(fake.link.tx, c.tx);
    EXPECT_EQ(ended, c.ends);
    if (ended) {
        EXPECT_EQ(screen_row(1).substr(0, 20), "\xFE Error Carrier Lost");
    } else {
        EXPECT_EQ(result, c.result);
    }
}

// Two attempts are 18 bytes, so a limit of 21 is reached with the third "+++" and its "ATH0" is
// never sent. A limit of 9 is reached at the end of the first attempt; with halt off, hang_up then
// returns true instead of ending the door.
INSTANTIATE_TEST_SUITE_P(
    Supervision, ModemHangUp,
    ::testing::Values(ModemCase{"ModemIgnoresTheCommands", -1, true, repeated(kAttempt, 7), false, false},
                      ModemCase{"CarrierDropsInTheThirdAttempt", 21, true, repeated(kAttempt, 2) + "+++", true, false},
                      ModemCase{"CarrierDropsAfterTheFirstAttemptGoingOnLocally", 9, false, kAttempt, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DoorSession, ModemAttemptsAreSpacedOut) {
    start_remote();
    std::int64_t t = fake.clock.now_hundredths;
    EXPECT_FALSE(hang_up(1));
    // DTR low 30 hundredths, then seven attempts of 50 + 150 + 150.
    EXPECT_GE(fake.clock.now_hundredths - t, 30 + 7 * 350);
    // Counted since the link was made, not since hang_up was called, so a purge added to the
    // session start would change these numbers too.
    EXPECT_EQ(fake.link.purge_input_calls, 8);
    EXPECT_EQ(fake.link.purge_output_calls, 8);
}

TEST_F(RecordsSession, LostCarrierIsToldToTheOtherNodes) {
    start_remote();
    load_records();
    // Keeps the door running after the loss, so that a later change of the node's text can be
    // tried.
    Door.HaltOnCarrierLoss = false;
    fake.link.carrier_present = false;
    door_write("x");
    EXPECT_TRUE(Door.CarrierLost);
    EXPECT_EQ(read_file(dir / "USERDOES.0"), "QOR-DOOR, USER LOST CARRIER!\r\n");
    EXPECT_EQ(Door.ActivityText, Text("QOR-DOOR, USER LOST CARRIER!"));
    // Nothing is written over it afterwards.
    set_node_doing(", LOOKING WHO'S ONLINE");
    EXPECT_EQ(read_file(dir / "USERDOES.0"), "QOR-DOOR, USER LOST CARRIER!\r\n");
}

}  // namespace

namespace {

// A message watch with a switch for being broken. When broken it reports a change on every call,
// so code that relies on it has to look for itself; -1 says there is no descriptor to wait on.
class FakeWatch : public DirectoryWatch {
public:
    bool works = true;
    bool changed() override { return !works; }
    bool working() const override { return works; }
    int wait_fd() const override { return -1; }
    void take() override {}
};

struct QuietCase {
    const char* name;
    bool screen_shown;
    bool watched;
    bool watch_works;
    bool end_wakes;
    std::int32_t idle_seconds;  // since the last key, of a 300 s limit
    std::int32_t minutes_left;
    std::int32_t session_seconds;  // since the session clock started
    // A range and not one value, because the sleep depends on how far into the current second the
    // clock stands.
    std::int32_t want_ms_at_least, want_ms_at_most;
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

class QuietSleep : public door_test::RecordsSession, public ::testing::WithParamInterface<QuietCase> {};

// A door with nobody to draw for sleeps to the second at which a limit can
// act, at most 30 s; whatever else has to be looked at keeps it to a second.
TEST_P(QuietSleep, SleepsUntilALimitCanAct) {
    const QuietCase& c = GetParam();
    start({"-B38400", "-P1", "-N1"});
    load_records();
    fake.screen.visible = c.screen_shown;
    fake.link.ends_wake = c.end_wakes;
    FakeWatch watch;
    watch.works = c.watch_works;
    Plat.watch = c.watched ? &watch : nullptr;
    Door.ExitInfo.SetTimeLeft(static_cast<std::uint16_t>(c.minutes_left));
    // Moving the start and the last key back has the effect of time having passed, without moving
    // the clock.
    Door.SessionStart = seconds_since_midnight() - c.session_seconds;
    Door.LastActivity = seconds_since_midnight() - c.idle_seconds;
    fake.clock.now_hundredths += 40;  // into the second
    Door.SuperviseByClock = true;
    // A check is done first so that the sleep is worked out from the state it leaves behind.
    supervise_when_due();
    std::int32_t due = quiet_supervision_due_in_ms();
    Door.SuperviseByClock = false;
    // The watch is a local object, so the platform must let go of it before the test returns.
    Plat.watch = nullptr;
    EXPECT_GE(due, c.want_ms_at_least);
    EXPECT_LE(due, c.want_ms_at_most);
}

// The idle case has 300 - 290 = 10 seconds left and the time-up case 60 - 40 = 20, each less the
// 400 ms already gone. In the first case both limits are far off and the 30 second cap applies.
// Each of the last four has one reason to wake within a second.
INSTANTIATE_TEST_SUITE_P(
    Supervision, QuietSleep,
    ::testing::Values(QuietCase{"NobodyToDrawFor", false, true, true, true, 0, 60, 0, 29000, 30000},
                      QuietCase{"IdleLimitInTenSeconds", false, true, true, true, 290, 60, 0, 9000, 10000},
                      QuietCase{"TimeUpInTwentySeconds", false, true, true, true, 0, 1, 40, 19000, 20000},
                      QuietCase{"AConsoleShowsTheBar", true, true, true, true, 0, 60, 0, 1, 1000},
                      QuietCase{"NoWatchOnTheMessages", false, false, true, true, 0, 60, 0, 1, 1000},
                      QuietCase{"ABrokenWatch", false, true, false, true, 0, 60, 0, 1, 1000},
                      QuietCase{"ModemLinesToLookAt", false, true, true, false, 0, 60, 0, 1, 1000}),
    [](const ::testing::TestParamInfo<QuietCase>& i) { return std::string(i.param.name); });

}  // namespace
