// The fake platform's pieces, and the kit's hooks filled for each test.
#include "fakes/fake_platform.h"

#include "base/kit_hooks.h"
#include "chat/kit_hooks_install.h"
#include "console/local_console.h"

// Splits a running count of hundredths into a time of day. 4338040 gives hour 12, minute 723 % 60
// = 3, second 43380 % 60 = 0 and 40 hundredths. Past midnight the time wraps, but the date stays
// as set.
ClockReading FakeClock::now() {
    std::int64_t h = now_hundredths % 8640000;
    ClockReading r;
    r.year = year;
    r.month = month;
    r.day = day;
    r.hour = static_cast<int>(h / 360000);
    r.minute = static_cast<int>(h / 6000 % 60);
    r.second = static_cast<int>(h / 100 % 60);
    r.hundredths = static_cast<int>(h % 100);
    return r;
}

void FakeClock::give_away_slice() {
    platform_before_wait();
    ++slices;
    now_hundredths += slice_hundredths;
}

void FakeClock::wait_for_input(int ms) {
    platform_before_wait();
    ++slices;
    // Rounded up, so 25 ms becomes 3 hundredths; the least step is 1, so a loop of waits always
    // moves the clock.
    std::int64_t step = ms < 10 ? 1 : (ms + 9) / 10;  // a wait never ends early
    if (next_arrival) {
        // Input that comes meanwhile ends the wait when it comes.
        std::int64_t due = next_arrival();
        // A negative due time means nothing is coming. Input that is already due still costs one
        // hundredth.
        if (due >= 0 && due - now_hundredths < step) step = due > now_hundredths ? due - now_hundredths : 1;
    }
    now_hundredths += step + overshoot_hundredths;
}

void FakeClock::pause_ms(int ms) {
    platform_before_wait();
    pauses_ms += ms;
    // Rounds down: a pause under 10 ms adds to pauses_ms but leaves the clock where it is.
    now_hundredths += ms / 10;
}

void FakeClock::wait_for_output(int ms) {
    platform_before_wait();
    ++slices;
    now_hundredths += ms < 10 ? 1 : ms / 10;
}

void FakeClock::set_time(int hour, int minute, int second, int hundredths) {
    now_hundredths = hour * 360000LL + minute * 6000LL + second * 100LL + hundredths;
}

// Bytes are read in the order they were added, and only the front one's time is looked at, so a
// late byte holds back earlier ones added after it.
void FakeLink::arrive(const std::string& bytes, std::int64_t at) {
    for (char c : bytes) rx.emplace_back(at, static_cast<std::uint8_t>(c));
}

bool FakeLink::carrier() {
    ++carrier_calls;
    // A planned drop takes effect only when somebody asks; carrier_missed_at then keeps the first
    // time the answer was no.
    if (drop_carrier_at >= 0 && clock_ != nullptr && clock_->now_hundredths >= drop_carrier_at) carrier_present = false;
    if (!carrier_present && carrier_missed_at < 0 && clock_ != nullptr) carrier_missed_at = clock_->now_hundredths;
    return carrier_present;
}

bool FakeLink::data_ready() {
    if (rx.empty()) return false;
    return clock_ == nullptr || rx.front().first <= clock_->now_hundredths;
}

std::size_t FakeLink::buffered() const {
    std::size_t n = 0;
    while (n < rx.size() && (clock_ == nullptr || rx[n].first <= clock_->now_hundredths)) ++n;
    return n;
}

int FakeLink::read_byte() {
    if (!data_ready()) return -1;
    int b = rx.front().second;
    rx.pop_front();
    if (on_read) on_read(static_cast<std::uint8_t>(b));
    return b;
}

std::size_t FakeLink::send(const std::uint8_t* bytes, std::size_t n) {
    ++send_calls;
    // A full link takes nothing, and a take_per_call of 0 means no limit.
    std::size_t take = full ? 0 : take_per_call == 0 ? n : std::min(n, take_per_call);
    tx.append(reinterpret_cast<const char*>(bytes), take);
    if (drop_carrier_after >= 0) {
        // Counts accepted bytes only. The call that reaches the limit still delivers all it took,
        // and -1 then switches the countdown off.
        drop_carrier_after -= static_cast<long>(take);
        if (drop_carrier_after <= 0) {
            carrier_present = false;
            drop_carrier_after = -1;
        }
    }
    return take;
}

void FakeLink::set_dtr(bool on) {
    dtr = on;
    if (!on && carrier_follows_dtr) carrier_present = false;
    if (!on && dtr_dropped_at < 0 && clock_ != nullptr) dtr_dropped_at = clock_->now_hundredths;
    dtr_changes.push_back(on);
}

void FakeLink::purge_input() {
    ++purge_input_calls;
    // Also drops bytes whose arrival time has not come yet.
    rx.clear();
}

// tx is left alone, so tests can still see everything that was sent.
void FakeLink::purge_output() { ++purge_output_calls; }

void FakeKeyboard::type(const std::string& s) {
    for (char c : s) keys.push_back(static_cast<std::uint8_t>(c));
}

void FakeKeyboard::type_extended(std::uint8_t scan) {
    keys.push_back(0);
    keys.push_back(scan);
}

void FakeKeyboard::type_at(std::int64_t at, const std::string& s) {
    for (char c : s) later.emplace_back(at, static_cast<std::uint8_t>(c));
}

void FakeKeyboard::arrive_due() {
    while (!later.empty() && (clock == nullptr || later.front().first <= clock->now_hundredths)) {
        keys.push_back(later.front().second);
        later.pop_front();
    }
}

// 0 means no key, but it is also the first byte of a special key, as type_extended queues it.
std::uint8_t FakeKeyboard::read_key() {
    arrive_due();
    if (keys.empty()) return 0;
    std::uint8_t k = keys.front();
    keys.pop_front();
    return k;
}

namespace {
// Lets the free function open_fake_link reach the fake that is in use, so only one FakePlatform
// can exist at a time.
FakePlatform* current = nullptr;

Link* open_fake_link(int, LinkNotice) {
    if (!current->link_opens) return nullptr;
    ++current->link_opened;
    return &current->link;
}
}  // namespace

FakePlatform::FakePlatform() {
    current = this;
    Plat = Platform{};
    Plat.open_link = open_fake_link;
    keyboard.clock = &clock;
    // Gives the earlier of the next link byte and the next key, a negative value meaning none. It
    // captures this, so the object must stay where it is.
    clock.next_arrival = [this] {
        std::int64_t a = link.next_due(), b = keyboard.next_due();
        if (a < 0) return b;
        if (b < 0) return a;
        return a < b ? a : b;
    };
    Plat.keyboard = &keyboard;
    Plat.screen = &screen;
    Plat.clock = &clock;
    Plat.process = &process;
    // The kit under test runs with the features the program gives it.
    install_kit_hooks();
}

// Clears the global tables, which would otherwise keep pointing into this object.
FakePlatform::~FakePlatform() {
    Hooks = KitHooks{};
    Plat = Platform{};
    current = nullptr;
}

std::string screen_row(int row) {
    std::string s;
    // Rows and columns count from 1, and a cell is a character byte followed by its attribute:
    // column 1 of row 2 is at 160, its attribute at 161.
    for (int c = 1; c <= kScreenCols; ++c) s += static_cast<char>(Console.cells[((row - 1) * 80 + c - 1) * 2]);
    return s;
}

std::uint8_t screen_attr(int col, int row) { return Console.cells[((row - 1) * 80 + col - 1) * 2 + 1]; }
