/*
 * Checks how the door reads keys, waits and keeps the caller's minutes, with a fake clock, link
 * and keyboard in place of the real ones. A test sets the clock or session state, queues bytes
 * with due times or local keys, calls the input functions, then compares the result with the state
 * left in Door and the fakes. Most behaviour is laid out in tables of named rows, each run as a
 * test of its own. Bytes fall due relative to t0, so a test that sets the clock must take t0 again
 * before it queues them.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "door/door_fixture.h"
#include "door/helpers.h"
#include "door/input.h"
#include "door/supervision.h"

namespace {

using door_test::DoorSession;

// Starts every test inside a running remote session; a test that needs another kind of start must
// build on DoorSession directly.
class Input : public DoorSession {
protected:
    // Clock reading, in hundredths, that arrive() counts from. It doesn't follow later calls of
    // set_time.
    std::int64_t t0 = 0;
    // The base must be set up before the session starts, and t0 is read last so that any time
    // spent starting up doesn't shift the due times.
    void SetUp() override {
        DoorSession::SetUp();
        start_remote();
        t0 = fake.clock.now_hundredths;
    }
    // Bytes from the caller, due this many hundredths after the test began.
    void arrive(const std::string& bytes, int after = 0) { fake.link.arrive(bytes, t0 + after); }
};

struct Arrival {
    std::string bytes;
    int after;  // hundredths after the start
};

// One row: everything queued on both sides, and the single key the first read must give. A row
// needs a remote arrival or a local key, because the test of the look calls front() on remote when
// local is empty.
struct KeyCase {
    const char* name;
    std::vector<Arrival> remote;
    std::string local;
    std::int32_t key;
    bool from_local;
    bool characters = false;  // the link decoded the bytes from UTF-8
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Failures then show the row's name instead of its raw contents.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class GetKey : public Input, public ::testing::WithParamInterface<KeyCase> {};

// All input is queued before the one call, and the test never moves the clock itself. A row such
// as RemoteLetterLater, due at 250, therefore passes only if door_get_key lets time run while it
// waits.
TEST_P(GetKey, OneKeyFromEitherSide) {
    const KeyCase& c = GetParam();
    for (const Arrival& a : c.remote) arrive(a.bytes, a.after);
    fake.keyboard.type(c.local);
    fake.link.characters = c.characters;
    EXPECT_EQ(door_get_key(), c.key);
    EXPECT_EQ(Door.LastKeyLocal, c.from_local);
}

// The chat looks for a key before it reads one: the look gives the key
// door_get_key gives, or none while nothing waits yet.
TEST_P(GetKey, TheChatsLookGivesTheSameKey) {
    const KeyCase& c = GetParam();
    Door.SuperviseByClock = true;
    begin_wait_pass();  // as after the chat's wait: the keyboard is looked at
    for (const Arrival& a : c.remote) arrive(a.bytes, a.after);
    fake.keyboard.type(c.local);
    fake.link.characters = c.characters;
    // Only the first arrival decides whether something waits. SequenceInPieces starts at 0, so the
    // look must stay for the pieces at 30 and 60 and give kKeyUp, not a bare escape.
    if (c.local.empty() && c.remote.front().after > 0) {
        EXPECT_EQ(door_key_if_waiting(), kNoKey);
        return;
    }
    EXPECT_EQ(door_key_if_waiting(), c.key);
    EXPECT_EQ(Door.LastKeyLocal, c.from_local);
}

// The escape rows pin the time limit from both sides: "[A" 49 hundredths after the escape still
// makes a cursor key, at 80 the escape stands alone as 27. When a sequence fails, the last byte
// read is the key and those before it are dropped, so ESC [ 5 gives '5'. Strings holding a NUL
// need an explicit length, since a plain literal would end at it. Byte 0xE0 is an insert key on a
// raw link but the character 224 once the link has decoded UTF-8.
INSTANTIATE_TEST_SUITE_P(
    DoorGetKey, GetKey,
    ::testing::Values(
        KeyCase{"RemoteLetter", {{"a", 0}}, "", 'a', false},
        KeyCase{"RemoteLetterLater", {{"q", 250}}, "", 'q', false},
        KeyCase{"LocalLetter", {}, "z", 'z', true},
        KeyCase{"CursorUp", {{"\x1B[A", 0}}, "", kKeyUp, false},
        KeyCase{"CursorDown", {{"\x1B[B", 0}}, "", kKeyDown, false},
        KeyCase{"CursorRight", {{"\x1B[C", 0}}, "", kKeyRight, false},
        KeyCase{"CursorLeft", {{"\x1B[D", 0}}, "", kKeyLeft, false},
        KeyCase{"Home", {{"\x1B[H", 0}}, "", kKeyHome, false},
        KeyCase{"End", {{"\x1B[K", 0}}, "", kKeyEnd, false},
        KeyCase{"SequenceInPieces", {{"\x1B", 0}, {"[", 30}, {"A", 60}}, "", kKeyUp, false},
        KeyCase{"SequenceJustInTime", {{"\x1B", 0}, {"[A", 49}}, "", kKeyUp, false},
        KeyCase{"LoneEscape", {{"\x1B", 0}}, "", 27, false},
        KeyCase{"EscapeThenTooLate", {{"\x1B", 0}, {"[A", 80}}, "", 27, false},
        KeyCase{"EscapeDropsBeforeOtherByte", {{"\x1Bx", 0}}, "", 'x', false},
        KeyCase{"BracketWithoutFinal", {{"\x1B[", 0}}, "", '[', false},
        KeyCase{"BracketThenDigit", {{"\x1B[5", 0}}, "", '5', false},
        KeyCase{"BracketThenOtherLetter", {{"\x1B[Z", 0}}, "", 'Z', false},
        // A terminal's cursor report is no key (late, twice or unasked): it
        // is dealt with.
        KeyCase{"CursorReportIsSwallowed", {{"\x1B[24;80R", 0}}, "", kKeyHandled, false},
        KeyCase{"CursorReportInPieces", {{"\x1B[1", 0}, {";", 30}, {"3R", 60}}, "", kKeyHandled, false},
        KeyCase{"ZeroPrefixedKey", {{std::string("\0H", 2), 0}}, "", 256 + 'H', false},
        KeyCase{"ZeroPrefixedLater", {{std::string("\0", 1), 0}, {"P", 40}}, "", 256 + 'P', false},
        KeyCase{"LoneZero", {{std::string("\0", 1), 0}}, "", 0, false},
        KeyCase{"RuboutIsBackspace", {{"\x7F", 0}}, "", 8, false},
        KeyCase{"Byte224", {{"\xE0", 0}}, "", kKeyInsert, false},
        KeyCase{"CharacterAlphaIsTyped", {{"\xE0", 0}}, "", 224, false, true},
        KeyCase{"RemoteCtrlO", {{"\x0F", 0}}, "", kKeyHandled, false},
        KeyCase{"LocalCtrlO", {}, "\x0F", kKeyHandled, true},
        KeyCase{"BothSidesLocalFirst", {{"r", 0}}, "l", 'l', true}),
    [](const auto& info) { return std::string(info.param.name); });

// Cursor reports vanish from among the keys; what only looks like the start
// of one comes through as the keys it always was, in order.
TEST_F(Input, CursorReportsAmongTheKeys) {
    // Expected keys for the overlong case: the escape and bracket are dropped, the 20 digits and
    // the 'R' come through as typed, then the real report counts as one handled key before 'z'.
    std::vector<std::int32_t> sevens(20, '7');
    sevens.push_back('R');
    sevens.push_back(kKeyHandled);
    sevens.push_back('z');
    struct Case {
        const char* name;
        std::string in;
        std::vector<std::int32_t> keys;
    };
    // A report may carry one number, none, a '?' or three numbers, and each still gives one
    // kKeyHandled. Other endings hand back what followed the bracket, and an escape in the middle
    // begins a new sequence: ESC [ 2 ; ESC [ A gives '2', ';' and kKeyUp.
    const Case cases[] = {
        {"reports back to back, then a key", "\x1B[1;2R\x1B[1;3Rk", {kKeyHandled, kKeyHandled, 'k'}},
        {"a function key", "\x1B[15~", {'1', '5', '~'}},
        {"a modified arrow", "\x1B[1;5A", {'1', ';', '5', 'A'}},
        {"reports of other forms", "\x1B[5R\x1B[;R\x1B[?1;2R\x1B[1;2;3Rx", {kKeyHandled, kKeyHandled, kKeyHandled, kKeyHandled, 'x'}},
        {"a private sequence that is no report", "\x1B[?1;2c", {'?', '1', ';', '2', 'c'}},
        {"a report cut by another sequence", "\x1B[2;\x1B[A", {'2', ';', kKeyUp}},
        {"digits past the read-ahead, then a report", "\x1B[" + std::string(20, '7') + "R\x1B[3;3Rz", sevens},
    };
    // The cases share one session, so each must use up its bytes or the rest would show up in the
    // next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrive(c.in);
        // Reading stops when nothing is ready, so a missing key shows as a shorter list instead of
        // a blocked read. Room for one key more than expected lets a surplus key show as a
        // mismatch while still bounding the loop.
        std::vector<std::int32_t> got;
        while (got.size() < c.keys.size() + 1 && remote_char_ready()) got.push_back(door_get_key());
        EXPECT_EQ(got, c.keys);
    }
}

// Like KeyCase, but for a whole run of remote keys, which must also leave nothing behind.
struct KeysCase {
    const char* name;
    std::vector<Arrival> remote;
    std::vector<std::int32_t> keys;
};

void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }

class GetKeys : public Input, public ::testing::WithParamInterface<KeysCase> {};

// A NUL right after a CR is telnet's bare CR, whichever host passed it on and
// however the bytes were cut: the CR alone, and the NUL starts no key.
TEST_P(GetKeys, KeysInTheOrderTyped) {
    const KeysCase& c = GetParam();
    for (const Arrival& a : c.remote) arrive(a.bytes, a.after);
    for (std::size_t i = 0; i < c.keys.size(); ++i) EXPECT_EQ(door_get_key(), c.keys[i]) << "key " << i;
    // The loop above reads just the expected number of keys, so a surplus byte would go unseen
    // without this check.
    EXPECT_FALSE(remote_char_ready()) << "bytes left over";
}

// The length is given because the constructor would otherwise stop at the NUL and hold the CR
// alone.
const std::string kCrNul("\r\0", 2);
// A letter follows the NUL on purpose: if the NUL were kept as a key prefix, it would swallow the
// 'c' and the list would differ.
const std::vector<std::int32_t> kCrNulKeys = {13, 'c', 'r', 'n', 'u', 'l'};

// The CR is remembered across reads and even over a gap of 300 hundredths. It excuses one NUL
// only: in CR NUL NUL H the second NUL is a prefix again, so the keys are 13 and kKeyUp.
INSTANTIATE_TEST_SUITE_P(
    BareCarriageReturn, GetKeys,
    ::testing::Values(
        KeysCase{"CrNulThenLettersInOneBlock", {{kCrNul + "crnul", 0}}, kCrNulKeys},
        KeysCase{"SplitAfterTheCr", {{"\r", 0}, {std::string("\0crnul", 6), 30}}, kCrNulKeys},
        KeysCase{"SplitAfterTheNul", {{kCrNul, 0}, {"crnul", 30}}, kCrNulKeys},
        KeysCase{"NulLongAfterTheCr", {{"\r", 0}, {std::string("\0crnul", 6), 300}}, kCrNulKeys},
        KeysCase{"TwoEntersAsCrNul", {{kCrNul + kCrNul + "x", 0}}, {13, 13, 'x'}},
        KeysCase{"OnlyTheFirstNulAfterTheCr", {{kCrNul + std::string("\0H", 2), 0}}, {13, kKeyUp}},
        KeysCase{"ANulNotAfterACrStartsAKey", {{std::string("a\0Hb", 4), 0}}, {'a', kKeyUp, 'b'}},
        KeysCase{"CrLfStaysTwoKeys", {{"\r\nx", 0}}, {13, 10, 'x'}}),
    [](const auto& info) { return std::string(info.param.name); });

// The BothSidesLocalFirst row covers the setting left alone, where the local key wins. With 2 the
// order turns round, and the key passed over is kept for the next call.
TEST_F(Input, RemoteServedFirstUnlessLocalKeysFirst) {
    Door.LocalKeysFirst = 2;
    arrive("r");
    fake.keyboard.type("l");
    EXPECT_EQ(door_get_key(), 'r');
    EXPECT_FALSE(Door.LastKeyLocal);
    EXPECT_EQ(door_get_key(), 'l');
    EXPECT_TRUE(Door.LastKeyLocal);
}

TEST_F(Input, LocalExtendedKeyIsNothingBeforeTheRecords) {
    fake.keyboard.type_extended(72);
    EXPECT_EQ(door_get_key(), kKeyHandled);
    // The scan code must go along with the zero before it; left behind, 72 would be read next as a
    // plain 'H'.
    EXPECT_TRUE(fake.keyboard.keys.empty());
}

TEST_F(Input, RemoteByteIsActivity) {
    fake.clock.set_time(14, 0, 0);
    // set_time has moved the clock, so the old t0 would put the arrival at the wrong moment.
    t0 = fake.clock.now_hundredths;
    Door.LastActivity = 0;
    arrive("k", 300);
    EXPECT_EQ(door_get_key(), 'k');
    // LastActivity counts seconds of the day: the byte comes 300 hundredths after 14:00:00, which
    // makes 50400 + 3.
    EXPECT_EQ(Door.LastActivity, 14 * 3600 + 3);
}

// The waiting byte must stay in the link's queue, which shows that 13 is made up by both readers
// and not read from the caller.
TEST_F(Input, CarrierLostReturnsCarriageReturnAndReadsNothing) {
    arrive("a");
    Door.CarrierLost = true;
    EXPECT_EQ(door_get_key(), 13);
    EXPECT_EQ(fake.link.rx.size(), 1u);
    EXPECT_EQ(remote_read_char(), 13);
    EXPECT_EQ(fake.link.rx.size(), 1u);
}

// Built on DoorSession because Input would already have started a remote session. The byte on the
// link must be neither reported nor taken.
TEST_F(DoorSession, LocalSessionReadsOnlyTheKeyboard) {
    start({"-L"});
    fake.link.arrive("r");
    fake.keyboard.type("l");
    EXPECT_FALSE(remote_char_ready());
    EXPECT_EQ(door_get_key(), 'l');
    EXPECT_TRUE(Door.LastKeyLocal);
    EXPECT_EQ(fake.link.rx.size(), 1u);
}

// Each look counts as one poll whether or not it finds something, so three looks add exactly
// three.
TEST_F(Input, LocalKeyPressedAndRemoteCharReadyPoll) {
    int polls = Door.PollCount;
    EXPECT_FALSE(local_key_pressed());
    EXPECT_FALSE(remote_char_ready());
    arrive("x");
    EXPECT_TRUE(remote_char_ready());
    EXPECT_EQ(Door.PollCount, polls + 3);
}

enum class WaitKind { Door, Plain, Remote };

// One row: which wait to run, the time of day it starts, what turns up during it, and the
// inclusive bounds on how long it may take.
struct WaitCase {
    const char* name;
    WaitKind kind;
    // Length asked for, in hundredths.
    std::int32_t n;
    int start_hour, start_minute, start_second, start_hundredths;
    std::string local;  // keys typed before the wait
    int remote_after;   // a caller's byte this many hundredths in; -1: none
    // The upper bound is mostly one hundredth above the lower, leaving room for a wait that ends
    // one tick late.
    int min_elapsed, max_elapsed;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class Wait : public Input, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(Wait, EndsOnTimeOrOnWhatItWatches) {
    const WaitCase& c = GetParam();
    // The order matters: the clock is set first, then t0 is taken, and only then is the caller's
    // byte queued relative to it.
    fake.clock.set_time(c.start_hour, c.start_minute, c.start_second, c.start_hundredths);
    t0 = fake.clock.now_hundredths;
    fake.keyboard.type(c.local);
    if (c.remote_after >= 0) arrive("b", c.remote_after);
    switch (c.kind) {
        case WaitKind::Door: door_wait(c.n); break;
        case WaitKind::Plain: wait_plain(c.n); break;
        case WaitKind::Remote: wait_for_remote(c.n); break;
    }
    std::int64_t elapsed = fake.clock.now_hundredths - t0;
    EXPECT_GE(elapsed, c.min_elapsed);
    EXPECT_LE(elapsed, c.max_elapsed);
    // Waiting gives the processor away on every pass instead of spinning; a
    // plain wait, which watches nothing, sleeps to its end at once.
    EXPECT_EQ(fake.clock.slices, c.kind == WaitKind::Plain ? 1 : elapsed);
}

// A wait ends at midnight even if time is left: from 23:59:59.70 a wait of 100 stops after 30, and
// from 23:59:58 one of 500 stops after 200. The "k" rows show which waits watch the keyboard: the
// door wait ends at once, the other two run their full length.
INSTANTIATE_TEST_SUITE_P(
    Waits, Wait,
    ::testing::Values(
        WaitCase{"DoorWaitRunsOut", WaitKind::Door, 100, 12, 0, 0, 0, "", -1, 100, 101},
        WaitCase{"DoorWaitLocalKey", WaitKind::Door, 100, 12, 0, 0, 0, "k", -1, 0, 0},
        WaitCase{"DoorWaitRemoteByte", WaitKind::Door, 100, 12, 0, 0, 0, "", 40, 40, 41},
        WaitCase{"DoorWaitAcrossMidnight", WaitKind::Door, 100, 23, 59, 59, 70, "", -1, 30, 31},
        WaitCase{"PlainIgnoresKeys", WaitKind::Plain, 30, 12, 0, 0, 0, "k", 5, 30, 31},
        WaitCase{"PlainAcrossMidnight", WaitKind::Plain, 500, 23, 59, 58, 0, "", -1, 200, 201},
        WaitCase{"RemoteWaitIgnoresLocalKey", WaitKind::Remote, 50, 12, 0, 0, 0, "k", -1, 50, 51},
        WaitCase{"RemoteWaitByte", WaitKind::Remote, 50, 12, 0, 0, 0, "", 20, 20, 21},
        WaitCase{"ZeroLengthWait", WaitKind::Door, 0, 12, 0, 0, 0, "", -1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The three waits share one clock check, so a single one that let time pass would fail the test.
TEST_F(Input, WaitsEndAtOnceWhenCarrierIsLost) {
    Door.CarrierLost = true;
    door_wait(100);
    wait_plain(100);
    wait_for_remote(100);
    EXPECT_EQ(fake.clock.now_hundredths, t0);
}

TEST_F(Input, DoorWaitRunsTheSupervisionWaitPlainDoesNot) {
    // Cleared because starting the session may have polled already. The plain wait has to go
    // first, since the count only means something for it while still at zero.
    Door.PollCount = 0;
    wait_plain(20);
    EXPECT_EQ(Door.PollCount, 0);
    door_wait(20);
    EXPECT_GT(Door.PollCount, 0);
}

// The expected value is the stored word read as signed 16-bit, less the whole minutes elapsed.
struct TimeLeftCase {
    const char* name;
    std::uint16_t stored;   // TimeLeft of the caller record
    std::int32_t elapsed;   // seconds since SessionStart
    std::int32_t expected;
};

void PrintTo(const TimeLeftCase& c, std::ostream* os) { *os << c.name; }

class TimeLeft : public Input, public ::testing::WithParamInterface<TimeLeftCase> {};

TEST_P(TimeLeft, MinutesLeftSinceTheSessionClockStarted) {
    const TimeLeftCase& c = GetParam();
    fake.clock.set_time(12, 0, 0);
    Door.ExitInfo.SetTimeLeft(c.stored);
    // SessionStart is in seconds of the day, so 300 elapsed at noon means 43200 - 300 = 42900. A
    // negative elapsed puts the start after the present time.
    Door.SessionStart = 12 * 3600 - c.elapsed;
    EXPECT_EQ(time_left(), c.expected);
}

// Elapsed seconds are divided by 60 and cut toward zero before subtracting. Overdrawn: 390 / 60 is
// 6, and 5 - 6 is -1. With the clock behind, -90 / 60 is -1, which gives 11; rounding down would
// give 12.
INSTANTIATE_TEST_SUITE_P(
    Time, TimeLeft,
    ::testing::Values(
        TimeLeftCase{"Fresh", 10, 0, 10},
        TimeLeftCase{"NotYetAMinute", 10, 59, 10},
        TimeLeftCase{"OneMinute", 10, 60, 9},
        TimeLeftCase{"UsedUp", 5, 300, 0},
        TimeLeftCase{"Overdrawn", 5, 390, -1},
        TimeLeftCase{"StoredNegative", 0xFFFF, 0, -1},
        TimeLeftCase{"ClockBehindTruncatesTowardZero", 10, -90, 11},
        TimeLeftCase{"ClockJustBehind", 10, -30, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// One row: the minutes given or taken, and both counters before and after.
struct TimeChangeCase {
    const char* name;
    bool give;
    std::int32_t minutes;
    std::uint16_t left_before, used_before;
    std::uint16_t left_after, used_after;
};

void PrintTo(const TimeChangeCase& c, std::ostream* os) { *os << c.name; }

class TimeChange : public Input, public ::testing::WithParamInterface<TimeChangeCase> {};

// Giving adds to the time left and subtracts the same amount from the time used; taking does the
// reverse. Both counters wrap at 65536 and are not held at zero.
TEST_P(TimeChange, SixteenBitArithmetic) {
    const TimeChangeCase& c = GetParam();
    Door.ExitInfo.SetTimeLeft(c.left_before);
    Door.ExitInfo.SetTimeUsed(c.used_before);
    if (c.give) give_time(c.minutes); else take_time(c.minutes);
    EXPECT_EQ(Door.ExitInfo.TimeLeft(), c.left_after);
    EXPECT_EQ(Door.ExitInfo.TimeUsed(), c.used_after);
}

// Taking 65539 counts as 3, the low sixteen bits, so 10 becomes 7 and 0 becomes 3. Taking 2 from 1
// wraps to 0xFFFF, which time_left reads as -1.
INSTANTIATE_TEST_SUITE_P(
    Time, TimeChange,
    ::testing::Values(
        TimeChangeCase{"GiveThirty", true, 30, 0, 50, 30, 20},
        TimeChangeCase{"TakeTwo", false, 2, 10, 5, 8, 7},
        TimeChangeCase{"TakeBelowZeroWraps", false, 2, 1, 0, 0xFFFF, 2},
        TimeChangeCase{"GiveBelowZeroUsedWraps", true, 2, 1, 1, 3, 0xFFFF},
        TimeChangeCase{"GiveAtTheTopWraps", true, 1, 0xFFFF, 0, 0, 0xFFFF},
        TimeChangeCase{"OnlyLowSixteenBitsCount", false, 65536 + 3, 10, 0, 7, 3},
        TimeChangeCase{"NegativeTakeGives", false, -2, 10, 5, 12, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Input, FlushAndStuffGoToTheKeyboard) {
    fake.keyboard.type("abc");
    flush_local_keys();
    EXPECT_FALSE(local_key_pressed());
    // The fake records stuffed keys apart from typed ones, as pairs in the order of the arguments.
    stuff_key(0, 35);
    ASSERT_EQ(fake.keyboard.stuffed.size(), 1u);
    EXPECT_EQ(fake.keyboard.stuffed[0], (std::pair<std::uint8_t, std::uint8_t>(0, 35)));
}

// An extended key takes two reads, a zero and then its scan code, so a caller that gets 0 must
// read again to learn which key it was.
TEST_F(Input, LocalReadKeyGivesTheScanCodeOnTheNextCall) {
    fake.keyboard.type_extended(0x48);
    EXPECT_EQ(local_read_key(), 0);
    EXPECT_EQ(local_read_key(), 0x48);
}

}  // namespace
