// Fake platform pieces for the unit tests: a link, a keyboard, a screen, a
// clock that advances as the door waits, and a process end that throws
// instead of ending the test binary.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

// Thrown by FakeProcessEnd::end so a test can see the exit code.
struct ExitCalled {
    int code;
};

// Runs f: the exit code when it ends the program, -1 when it returns.
template <typename F>
int exit_code_after(F&& f) {
    try {
        f();
    } catch (const ExitCalled& e) {
        return e.code;
    }
    return -1;
}

// Stands in for a platform hook that is handed one record (Plat.page_command,
// Plat.host_line_known): keeps the last record handed over and counts the
// calls. The hooks are plain function pointers, hence the static members.
template <typename T>
struct HookCalls {
    static inline T last{};
    static inline int count = 0;
    static void record(const T& v) {
        last = v;
        ++count;
    }
};

class FakeClock : public Clock {
public:
    // Hundredths since midnight, and the date shown with it.
    std::int64_t now_hundredths = 12 * 360000;  // noon
    int year = 2024, month = 3, day = 5;
    int slice_hundredths = 1;  // how far one time slice moves the clock
    int slices = 0;            // time slices given away
    int pauses_ms = 0;         // milliseconds of fixed pauses
    // A loaded machine: every wait for input wakes this much later.
    int overshoot_hundredths = 0;
    // The earliest time (hundredths) at which input is due, or -1; a wait for
    // input ends there. Set by FakePlatform from the link and the keyboard.
    std::function<std::int64_t()> next_arrival;

    ClockReading now() override;
    void give_away_slice() override;
    void wait_for_input(int ms) override;
    void pause_ms(int ms) override;
    void wait_for_output(int ms) override;
    std::int64_t monotonic_ms() override { return now_hundredths * 10; }
    void set_time(int hour, int minute, int second, int hundredths = 0);
};

class FakeLink : public Link {
public:
    explicit FakeLink(FakeClock* clock = nullptr) : clock_(clock) {}

    bool carrier_present = true;
    bool dtr = true;
    bool carrier_follows_dtr = false;  // a modem that hangs up when DTR drops
    std::vector<bool> dtr_changes;
    std::int64_t dtr_dropped_at = -1;  // the clock when DTR first went low
    // Bytes the caller sends, each due at a clock time (hundredths).
    std::deque<std::pair<std::int64_t, std::uint8_t>> rx;
    std::string tx;                 // everything the door sent
    std::size_t take_per_call = 0;  // 0: takes everything offered
    bool full = false;              // a caller who stopped reading: takes nothing
    int send_calls = 0;
    int purge_input_calls = 0;
    int purge_output_calls = 0;
    int carrier_calls = 0;
    // Drops the carrier after this many more bytes have been sent (-1: never).
    long drop_carrier_after = -1;
    // Drops the carrier when the clock reaches this time (hundredths; -1: never).
    std::int64_t drop_carrier_at = -1;
    std::int64_t carrier_missed_at = -1;  // the clock when carrier() first answered false
    // Every byte read stands for a character decoded from the caller's
    // character set, as a UTF-8 link marks them.
    bool characters = false;
    // Called with every byte the door reads, before it acts on it.
    std::function<void(std::uint8_t)> on_read;

    void arrive(const std::string& bytes, std::int64_t at = 0);
    // When the next byte is due (hundredths), or -1 when none waits.
    std::int64_t next_due() const { return rx.empty() ? -1 : rx.front().first; }

    bool carrier() override;
    bool data_ready() override;
    int read_byte() override;
    // The bytes due by now.
    std::size_t buffered() const override;
    std::size_t send(const std::uint8_t* bytes, std::size_t n) override;
    void set_dtr(bool on) override;
    void purge_input() override;
    void purge_output() override;
    bool read_was_character() const override { return characters; }
    // The line is known gone without asking it (end of input seen).
    bool lost = false;
    bool known_lost() const override { return lost; }
    // The line's end wakes a wait (a socket's does; modem lines do not).
    bool ends_wake = true;
    bool end_wakes() const override { return ends_wake; }

private:
    FakeClock* clock_;
};

class FakeKeyboard : public LocalKeyboard {
public:
    std::deque<std::uint8_t> keys;  // key bytes: a character, or 0 then scan code
    bool scroll = false;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> stuffed;
    // Key bytes the sysop types later, each at a clock time (hundredths);
    // they join `keys` once the clock has reached it.
    std::deque<std::pair<std::int64_t, std::uint8_t>> later;
    FakeClock* clock = nullptr;

    void type(const std::string& s);
    void type_extended(std::uint8_t scan);
    void type_at(std::int64_t at, const std::string& s);
    // When the next key is due (hundredths), or -1 when none waits.
    std::int64_t next_due() const { return !keys.empty() ? 0 : later.empty() ? -1 : later.front().first; }

    bool key_ready() override {
        arrive_due();
        return !keys.empty();
    }
    std::uint8_t read_key() override;
    void flush() override { keys.clear(); }
    void stuff_key(std::uint8_t ch, std::uint8_t scan) override { stuffed.emplace_back(ch, scan); }
    bool scroll_lock() override { return scroll; }

private:
    void arrive_due();
};

class FakeScreen : public ScreenOutput {
public:
    int presents = 0;
    int beeps = 0;
    bool closed = false;
    // The speaker: the frequency of each tone_on, 0 for each tone_off.
    std::vector<int> tones;
    // Called with the cells on every present, to look at a screen the door
    // draws over later.
    std::function<void(const std::uint8_t* cells)> on_present;
    void present(const std::uint8_t* cells, int, int) override {
        ++presents;
        if (on_present) on_present(cells);
    }
    void beep() override { ++beeps; }
    void tone_on(int hz) override { tones.push_back(hz); }
    void tone_off() override { tones.push_back(0); }
    void close(const std::uint8_t*) override { closed = true; }
    // false: a door without a local screen.
    bool visible = true;
    bool shown() override { return visible; }
};

class FakeProcessEnd : public ProcessEnd {
public:
    [[noreturn]] void end(int code) override { throw ExitCalled{code}; }
};

// Owns one of each fake and installs them in Plat; the link is opened by
// fossil_init through open_link, as in the program.
struct FakePlatform {
    FakeClock clock;
    FakeLink link{&clock};
    FakeKeyboard keyboard;
    FakeScreen screen;
    FakeProcessEnd process;
    bool link_opens = true;
    int link_opened = 0;

    FakePlatform();
    ~FakePlatform();
};

// Everything the local screen shows on one row (1 to 25), as characters.
std::string screen_row(int row);
// The attribute byte of a cell.
std::uint8_t screen_attr(int col, int row);
