// Keys from the local keyboard and the line as one stream, the waits, and
// the caller's time.
#include "door/input.h"

#include <cassert>

#include "base/kit_hooks.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/fossil.h"
#include "door/helpers.h"
#include "door/multitasker.h"
#include "door/supervision.h"
#include "platform/platform.h"

namespace {
constexpr std::int32_t kCarriageReturn = 13;
constexpr std::int32_t kLineFeed = 10;
constexpr std::int32_t kBackspaceKey = 8;
constexpr std::int32_t kEscape = 27;
constexpr std::int32_t kCtrlO = 15;
constexpr std::int32_t kSequenceByteWait = 50;  // hundredths, for each further byte of a sequence
// The local screen is shown at least this often while keys keep coming (a
// caller's paste never lets the door reach a wait, where it is shown too).
constexpr std::int64_t kFrameMs = 33;
std::int64_t last_frame_ms = 0;
std::uint32_t frame_pass = 0;

void present_if_frame_due() {
    // A chat's keys of one pass come within microseconds: the clock is
    // read once in a pass.
    if (Door.SuperviseByClock) {
        if (frame_pass == pass_number()) return;
        frame_pass = pass_number();
    }
    std::int64_t now = Plat.clock->monotonic_ms();
    if (now - last_frame_ms < kFrameMs && now >= last_frame_ms) return;
    last_frame_ms = now;
    console_present();
}

// Whether a remote byte waits, without running the supervision: one the
// key reader gave back, or one on the line.
bool remote_byte_waiting() { return !Door.LocalMode && (Door.ReadAheadCount > 0 || fossil_data_ready()); }

// The byte remote_read_char gave last stands for a character, not a key code.
bool last_was_character = false;

std::uint8_t read_waiting_byte() {
    if (Door.ReadAheadCount == 0) {
        std::uint8_t b = fossil_read();
        last_was_character = fossil_read_was_character();
        return b;
    }
    std::uint8_t b = Door.ReadAhead[0];
    last_was_character = Door.ReadAheadCharacter[0];
    --Door.ReadAheadCount;
    for (std::size_t i = 0; i < Door.ReadAheadCount; ++i) {
        Door.ReadAhead[i] = Door.ReadAhead[i + 1];
        Door.ReadAheadCharacter[i] = Door.ReadAheadCharacter[i + 1];
    }
    return b;
}

// Bytes read ahead, in their order, go before whatever still waits.
struct ReadAhead {
    std::uint8_t bytes[16];
    bool character[16];
    std::size_t count = 0;
};

// What is read ahead comes from the bytes given back before, and from the
// line only once those are used up, so the store never holds more than one
// read-ahead's worth.
void give_back(const ReadAhead& r) {
    std::size_t room = Door.ReadAhead.size() - Door.ReadAheadCount;
    assert(r.count <= room);
    std::size_t n = r.count < room ? r.count : room;
    for (std::size_t i = Door.ReadAheadCount; i-- > 0;) {
        Door.ReadAhead[i + n] = Door.ReadAhead[i];
        Door.ReadAheadCharacter[i + n] = Door.ReadAheadCharacter[i];
    }
    for (std::size_t i = 0; i < n; ++i) {
        Door.ReadAhead[i] = r.bytes[i];
        Door.ReadAheadCharacter[i] = r.character[i];
    }
    Door.ReadAheadCount = static_cast<std::uint8_t>(Door.ReadAheadCount + n);
}

// What the caller sent before the door's first screen, or so soon after it
// that nobody can have answered the screen (a host hands on what it held a
// moment after the door has reached the line), was meant for the host. Until
// this time (0: over) the first byte from the caller decides: a line end is
// dropped, anything else is the caller's.
constexpr std::int64_t kTypedAheadMs = 300;
std::int64_t typed_ahead_until_ms = 0;

void drop_host_line_end() {
    if (typed_ahead_until_ms == 0) return;
    if (Plat.clock->monotonic_ms() > typed_ahead_until_ms) {
        typed_ahead_until_ms = 0;
        return;
    }
    const int first = fossil_peek();
    if (first < 0) return;
    typed_ahead_until_ms = 0;
    if (first != kCarriageReturn && first != kLineFeed) return;
    fossil_read();
    if (first == kCarriageReturn && fossil_peek() == kLineFeed) fossil_read();
}

enum class WaitEnd { TimeOnly, AnyKey, RemoteByte };

constexpr std::int32_t kHundredthsPerDay = 8640000;

bool wait_cut_short(WaitEnd end) {
    if (end == WaitEnd::AnyKey) return remote_char_ready() || local_key_pressed();
    if (end == WaitEnd::RemoteByte) return remote_char_ready();
    return false;
}

void wait_hundredths(std::int32_t n, WaitEnd end) {
    // The first pass of a wait finds no time elapsed, so what ends it there is
    // a key: while keys come (a paste) that is asked before the clock is read.
    if (Door.CarrierLost) return;
    bool asked = n > 0 && end != WaitEnd::TimeOnly;
    if (asked && wait_cut_short(end)) return;
    std::int32_t start = hundredths_since_midnight();
    std::int32_t first = hundredths_since_midnight() - start;
    for (;;) {
        if (Door.CarrierLost) return;
        std::int32_t now = hundredths_since_midnight();
        std::int32_t elapsed = now - start;
        // Below the first reading the clock has passed midnight: the wait
        // ends there rather than running for a day.
        if (elapsed < first) elapsed = n;
        if (elapsed >= n) return;
        if (!asked && wait_cut_short(end)) return;
        asked = false;
        if (Door.CarrierLost) return;
        if (end == WaitEnd::TimeOnly) {
            // Nothing but the time ends it, and nothing runs meanwhile: one
            // sleep to its end (or to midnight), sending what is gathered.
            std::int32_t left = n - elapsed;
            if (left > kHundredthsPerDay - now) left = kHundredthsPerDay - now;
            begin_wait_pass();
            console_present();
            Plat.clock->wait_for_output(left * 10);
            continue;
        }
        release_time_slice();
    }
}

// The looks and the read that door_get_key makes for every key, in place
// there (a paste is read a key at a time); the public calls are the same.

// While a chat's keys come back to back (a paste), the local keyboard is
// looked at in one pass of kLocalLookPasses only: each look costs the
// terminal a system call. A look after a wait, or after one that found a
// key, is always made, so the sysop's key is served within a few of the
// caller's.
constexpr std::uint32_t kLocalLookPasses = 2;
std::uint32_t looked_pass = 0;
std::uint32_t looked_wait = 0;
bool looked_ready = true;

bool local_key_waiting() {
    if (Door.SuperviseByClock && !looked_ready && looked_wait == wait_number() &&
        pass_number() - looked_pass < kLocalLookPasses)
        return false;
    looked_pass = pass_number();
    looked_wait = wait_number();
    looked_ready = Plat.keyboard->key_ready();
    return looked_ready;
}

inline bool local_look() {
    door_poll();
    return local_key_waiting();
}

inline bool remote_look() {
    if (Door.LocalMode) {
        door_poll();
        return false;
    }
    if (typed_ahead_until_ms != 0) drop_host_line_end();
    bool ready = Door.ReadAheadCount > 0 || Door.LineBytesWaiting > 0 || fossil_data_ready();
    door_poll();
    return ready;
}

std::uint32_t activity_pass = 0;

// Until a remote byte waits; false when the carrier went meanwhile.
bool wait_for_remote_byte() {
    // A byte already waiting ends the wait at its first look (a chat's
    // polls go by the clock, not by their count).
    if (Door.SuperviseByClock && remote_look() && !Door.CarrierLost) return true;
    do {
        door_wait(5);
        if (!remote_byte_waiting()) door_poll();
        if (Door.CarrierLost) return false;
    } while (!remote_look());
    return true;
}

// When the carrier goes while this waits, no byte is read and a carriage
// return is handed back, as door_get_key itself does on carrier loss.
// `found`: the caller has just made sure of what `known` asks.
inline std::uint8_t read_remote_byte(bool found = false) {
    // A byte a look of this pass found is still there, and the pass's poll
    // has run: the look that wait_for_remote_byte begins with would say so.
    const bool known = found || (Door.SuperviseByClock && !Door.CarrierLost && !Door.LocalMode &&
                                 typed_ahead_until_ms == 0 && Passes.polled == Passes.pass &&
                                 (Door.ReadAheadCount > 0 || Door.LineBytesWaiting > 0));
    if (!known && !wait_for_remote_byte()) return kCarriageReturn;
    // The keys of one of a chat's passes come within microseconds of each
    // other: the first of them sets the time.
    if (!Door.SuperviseByClock || activity_pass != pass_number()) {
        activity_pass = pass_number();
        Door.LastActivity = seconds_since_midnight();
    }
    return read_waiting_byte();
}

std::int32_t escape_final_key(std::int32_t b) {
    switch (b) {
        case 'A': return kKeyUp;
        case 'B': return kKeyDown;
        case 'C': return kKeyRight;
        case 'D': return kKeyLeft;
        case 'H': return kKeyHome;
        case 'K': return kKeyEnd;
        default: return b;
    }
}

// After ESC [ and a parameter byte (a digit, ";" or one of "<=>?"): a
// cursor-position report (ESC [ row ; column R, or any other form of one)
// is a terminal's answer, never a key, and is swallowed whole, whether it
// answers the door's question late, twice, or nothing at all. Anything else
// is the byte after the bracket, the bytes read after it following as the
// next keys.
bool is_parameter_byte(std::int32_t b) { return b >= 0x30 && b <= 0x3F; }

// Kept out of read_remote_key, which every key passes through: its store of
// bytes read ahead would otherwise be set up (and guarded) for every key.
[[gnu::noinline]] std::int32_t after_bracket_parameter(std::int32_t first) {
    ReadAhead r;
    while (r.count < sizeof r.bytes) {
        wait_for_remote(kSequenceByteWait);
        if (!remote_byte_waiting()) break;
        std::uint8_t b = remote_read_char();
        r.bytes[r.count] = b;
        r.character[r.count++] = last_was_character;
        if (last_was_character) break;
        if (is_parameter_byte(b)) continue;
        if (b == 'R') return kKeyHandled;
        break;
    }
    give_back(r);
    return first;
}

std::int32_t read_remote_key(bool found) {
    std::int32_t k = read_remote_byte(found);
    // A character the caller's terminal sent in its own character set is
    // typed as itself: code page 437's alpha is 224, the Insert prefix.
    if (last_was_character) return k;
    // Today's terminals send DEL for their Backspace key.
    if (k == 127) k = kBackspaceKey;
    if (k == 224) k = kKeyInsert;
    if (k == 0) {
        wait_for_remote(kSequenceByteWait);
        if (remote_byte_waiting()) k = 256 + remote_read_char();
    }
    if (k == kEscape) {
        wait_for_remote(kSequenceByteWait);
        if (remote_byte_waiting()) {
            k = remote_read_char();
            if (k == '[') {
                wait_for_remote(kSequenceByteWait);
                if (remote_byte_waiting()) k = escape_final_key(remote_read_char());
                if (is_parameter_byte(k) && !last_was_character) k = after_bracket_parameter(k);
            }
        }
    }
    return k;
}
}  // namespace

bool local_key_pressed() { return local_look(); }

std::uint8_t local_read_key() {
    while (!Plat.keyboard->key_ready()) {
        // No supervision runs here (the sysop's boxes and the user editor
        // read keys this way), but the end of the session still comes.
        door_end_if_asked();
        release_time_slice();
    }
    return Plat.keyboard->read_key();
}

std::int32_t local_read_code() {
    std::int32_t k = local_read_key();
    if (k == 0) k = 256 + local_read_key();
    return k;
}

void flush_local_keys() { Plat.keyboard->flush(); }

void stuff_key(std::uint8_t ch, std::uint8_t scan) { Plat.keyboard->stuff_key(ch, scan); }

bool remote_char_ready() { return remote_look(); }

std::uint8_t remote_read_char() { return read_remote_byte(); }

bool key_waiting() { return local_look() || remote_look(); }

namespace {
// The key of the side that is served, once the looks have found one
// (`found`: a caller's byte, in this pass, with nothing run since).
std::int32_t serve_key(bool remote_waiting, bool local_waiting, bool found) {
    Door.LastKeyLocal = true;
    bool local = Door.LocalKeysFirst == 1 ? local_waiting : !remote_waiting;
    std::int32_t k;
    if (local) {
        k = Hooks.sysop_read_key != nullptr ? Hooks.sysop_read_key() : local_read_key();
    } else {
        Door.LastKeyLocal = false;
        k = read_remote_key(found);
    }
    if (k == kCtrlO && Hooks.show_whos_online != nullptr) {
        Hooks.show_whos_online(true);
        k = kKeyHandled;
    }
    return k;
}
}  // namespace

std::int32_t door_key_if_waiting() {
    if (local_look()) return door_get_key();
    if (!remote_look()) return kNoKey;
    // Only the caller's side waits. door_get_key's own looks would come in
    // this same pass, after nothing but the local screen's frame, which
    // neither reads the line nor begins a pass: they would find the same,
    // the keyboard's from the look just made. Anywhere else it asks them.
    if (!Door.SuperviseByClock || Door.CarrierLost || Door.LocalMode || typed_ahead_until_ms != 0 ||
        Passes.polled != Passes.pass)
        return door_get_key();
    present_if_frame_due();
    return serve_key(true, false, true);
}

std::int32_t door_get_key() {
    present_if_frame_due();
    // A key already waiting ends the first wait below at its first look: a
    // chat, which polls by the clock and not by the count of polls, asks
    // the two sides once instead of in the wait and again after it.
    const bool ask_first = Door.SuperviseByClock && !Door.CarrierLost;
    bool remote_waiting = ask_first && remote_look();
    bool local_waiting = ask_first && local_look();
    bool asked_local = true;
    while (!remote_waiting && !local_waiting) {
        door_wait(100);
        if (Door.CarrierLost) return kCarriageReturn;
        remote_waiting = remote_look();
        asked_local = !remote_waiting;
        local_waiting = !remote_waiting && local_look();
    }
    // Found in the loop: the remote side's find left the local side unasked.
    if (remote_waiting && !asked_local) local_waiting = local_look();
    return serve_key(remote_waiting, local_waiting, false);
}

void drop_line_end_typed_ahead() {
    if (Door.LocalMode) return;
    typed_ahead_until_ms = Plat.clock->monotonic_ms() + kTypedAheadMs;
    drop_host_line_end();
}

void door_wait(std::int32_t hundredths) { wait_hundredths(hundredths, WaitEnd::AnyKey); }

void wait_plain(std::int32_t hundredths) { wait_hundredths(hundredths, WaitEnd::TimeOnly); }

void wait_for_remote(std::int32_t hundredths) { wait_hundredths(hundredths, WaitEnd::RemoteByte); }

// TimeLeft is kept as a 16-bit signed count: PgDn below one minute gives -1.
std::int32_t time_left() {
    std::int32_t left = static_cast<std::int16_t>(Door.ExitInfo.TimeLeft());
    return left - (seconds_since_midnight() - Door.SessionStart) / 60;
}

void take_time(std::int32_t minutes) {
    auto m = static_cast<std::uint16_t>(minutes);
    Door.ExitInfo.SetTimeLeft(static_cast<std::uint16_t>(Door.ExitInfo.TimeLeft() - m));
    Door.ExitInfo.SetTimeUsed(static_cast<std::uint16_t>(Door.ExitInfo.TimeUsed() + m));
}

void give_time(std::int32_t minutes) {
    auto m = static_cast<std::uint16_t>(minutes);
    Door.ExitInfo.SetTimeLeft(static_cast<std::uint16_t>(Door.ExitInfo.TimeLeft() + m));
    Door.ExitInfo.SetTimeUsed(static_cast<std::uint16_t>(Door.ExitInfo.TimeUsed() - m));
}
