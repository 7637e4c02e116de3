// The serial driver's operations over the platform's link.
//
// The driver is reached through Plat.link, which fossil_init opens once for
// the port and keeps. The port index FFFFh (port 0, a local session) names no
// port: nothing is opened for it and every call on it answers as an absent
// line.
#include "door/fossil.h"

#include <cassert>
#include <cstring>

#include "console/local_console.h"
#include "door/door_state.h"
#include "door/event_log.h"
#include "door/multitasker.h"
#include "door/supervision.h"
#include "platform/platform.h"

namespace {
constexpr std::uint16_t kCarrierDetect = 0x0080;  // modem status bit 7
constexpr std::uint16_t kDataReady = 0x0100;      // line status bit 0
constexpr std::size_t kSendBufferSize = 255;
constexpr int kTriesBeforePoll = 25;

Link* port_link() {
    if (Door.FossilPortIndex == kNoPort) return nullptr;
    return Plat.link;
}

}  // namespace

bool fossil_open() { return port_link() != nullptr; }

// A line that has taken nothing for kStallMs while the door had bytes for
// it (a caller whose terminal stopped reading) holds the door no longer:
// the rest of the text it was given is kept aside, and every text after it
// is dropped whole until the line takes bytes again, so the sysop keeps a
// working screen and keyboard and the caller never gets half a sequence.
namespace {
constexpr std::int64_t kStallMs = 2000;
constexpr int kOutputWaitMs = 100;
constexpr std::int64_t kDrainMs = 3000;

struct Outgoing {
    std::uint8_t rest[kSendBufferSize];  // the untaken end of a text, offered first
    std::size_t rest_len = 0;
    std::int64_t last_progress_ms = 0;  // the line last took bytes
    // The line took bytes since last_progress_ms was set: the clock is read
    // for it only when a stall is in question, not on every text.
    bool moved = false;
    std::uint64_t dropped = 0;
};
Outgoing out;

std::int64_t now_ms() { return Plat.clock->monotonic_ms(); }

void note_progress() {
    if (!out.moved) return;
    out.moved = false;
    out.last_progress_ms = now_ms();
}

bool stalled() {
    note_progress();
    return now_ms() - out.last_progress_ms >= kStallMs;
}

// Offers the bytes once; returns how many the line took.
std::size_t offer(Link* link, const std::uint8_t* bytes, std::size_t n) {
    std::size_t taken = link->send(bytes, n);
    if (taken > n) taken = n;
    if (taken > 0) out.moved = true;
    return taken;
}

// The kept end of a text goes before anything newer; true when none is left.
bool offer_rest(Link* link) {
    if (out.rest_len == 0) return true;
    std::size_t taken = offer(link, out.rest, out.rest_len);
    std::memmove(out.rest, out.rest + taken, out.rest_len - taken);
    out.rest_len -= taken;
    return out.rest_len == 0;
}
}  // namespace


namespace {

LineInput& in = Door.LineIn;

void drop_nul_after_cr(Link* link) {
    if (!in.after_cr || in.held >= 0 || !link->data_ready()) return;
    Door.LineBytesWaiting = 0;
    int b = link->read_byte();
    if (b < 0) return;
    in.after_cr = false;
    if (b == 0) return;
    in.held = b;
    in.held_character = link->read_was_character();
}

// Shown while the link is being opened (a listening link waits for its caller).
void link_notice(std::string_view line) {
    console_write(Text(line));
    console_write("\r\n");
    console_present();
}

// The status call: line status in the high byte, modem status in the low.
std::uint16_t request_status() {
    Link* link = port_link();
    if (link == nullptr) return 0;
    std::uint16_t status = 0;
    if (link->carrier()) status |= kCarrierDetect;
    drop_nul_after_cr(link);
    if (in.held >= 0 || link->data_ready()) status |= kDataReady;
    return status;
}
}  // namespace

bool fossil_init(std::uint8_t port) {
    Door.FossilPortIndex = static_cast<std::uint16_t>(port - 1);
    // Called again after another program has had the line, which may have
    // taken what waited.
    Door.LineBytesWaiting = 0;
    if (Door.FossilPortIndex == kNoPort) return false;
    Plat.before_wait = fossil_flush;
    if (Plat.link != nullptr) return true;
    if (Plat.open_link == nullptr) return false;
    Plat.link = Plat.open_link(Door.FossilPortIndex, link_notice);
    out = Outgoing{};
    in = LineInput{};
    return Plat.link != nullptr;
}

void fossil_set_dtr(bool on) {
    if (Link* link = port_link()) link->set_dtr(on);
}

bool fossil_carrier() {
    Door.FossilStatus = request_status();
    return (Door.FossilStatus & kCarrierDetect) != 0;
}

// The line status alone: asked for several times a key, and the carrier is
// the output's and the supervision's to look at.
bool fossil_data_ready() {
    // Only a read or a purge takes what the link holds (another program
    // that has had the line is followed by fossil_init); the status already
    // says so, from the look that found it.
    if (Door.LineBytesWaiting > 0) return true;
    Link* link = port_link();
    bool ready = false;
    if (link != nullptr) {
        if (in.after_cr) drop_nul_after_cr(link);
        ready = in.held >= 0 || link->data_ready();
        if (ready) Door.LineBytesWaiting = static_cast<std::uint32_t>((in.held >= 0 ? 1 : 0) + link->buffered());
        // A link that cannot say how many still has the one it found.
        if (ready && Door.LineBytesWaiting == 0) Door.LineBytesWaiting = 1;
    }
    Door.FossilStatus = static_cast<std::uint16_t>((Door.FossilStatus & ~kDataReady) | (ready ? kDataReady : 0));
    return ready;
}

// The driver's read waits for a byte; callers ask only when one is waiting,
// and a line that has lost its carrier gives up with 0 instead of waiting
// for ever. fossil_read (fossil.h) takes the plain bytes itself.
std::uint8_t fossil_read_held_or_waiting() {
    Door.LineBytesWaiting = 0;
    Link* link = port_link();
    if (link == nullptr) return 0;
    for (;;) {
        drop_nul_after_cr(link);
        int b = in.held;
        in.held = -1;
        in.last_character = in.held_character;
        if (b < 0) {
            b = link->read_byte();
            in.last_character = link->read_was_character();
        }
        if (b >= 0) {
            in.after_cr = b == '\r';
            return static_cast<std::uint8_t>(b);
        }
        if (!link->carrier()) return 0;
        release_time_slice();
        link->pump();
    }
}

bool fossil_line_lost() {
    Link* link = port_link();
    return link != nullptr && (link->known_lost() || hangup_signalled());
}

int fossil_peek() {
    Link* link = port_link();
    if (link == nullptr) return -1;
    drop_nul_after_cr(link);
    if (in.held < 0 && link->data_ready()) {
        Door.LineBytesWaiting = 0;
        in.held = link->read_byte();
        in.held_character = link->read_was_character();
    }
    return in.held;
}

void fossil_settle_charset() {
    Link* link = port_link();
    if (link == nullptr) return;
    // The bytes waiting are decoded again in the character set found.
    Door.LineBytesWaiting = 0;
    Door.CallerCharset = link->settle_charset();
    Door.CharsetSettled = true;
    Door.CharsetLogged = false;
}

void log_caller_charset() {
    // A set character set is the sysop's own: only what was found is news.
    const CharsetFound& f = Door.CallerCharset;
    if (!Door.CharsetSettled || Door.CharsetLogged || f.source == CharsetSource::Setting) return;
    Door.CharsetLogged = true;
    Text line = "QOR-DOOR :  caller's terminal: ";
    line += f.charset == CallerCharset::Utf8 ? "UTF-8" : "code page 437";
    if (f.source == CharsetSource::NoAnswer) line += " (no answer)";
    log_event(line);
}

void fossil_purge_output() {
    out.rest_len = 0;
    if (Door.LocalMode) return;
    if (Link* link = port_link()) link->purge_output();
}

void fossil_purge_input() {
    Door.ReadAheadCount = 0;
    Door.LineBytesWaiting = 0;
    in = LineInput{};
    if (Link* link = port_link()) link->purge_input();
}

namespace {

// What the line did not take of a text: offered until it has taken it all,
// waiting for room after every call that took fewer than offered and keeping
// the supervision going while a slow line holds the door. After a first try
// that took part of it, the carrier and the stall are looked at before any
// wait.
[[gnu::noinline]] void send_rest(Link* link, const std::uint8_t* bytes, std::size_t left, bool tried_once) {
    // The buffer is the call's own: the supervision below may send again.
    std::uint8_t buffer[kSendBufferSize];
    if (left > 0) std::memcpy(buffer, bytes, left);
    std::size_t next = 0;
    int tries = 0;
    if (tried_once) {
        if (!link->carrier()) return;
        tries = 1;
    }
    if (!tried_once || !stalled()) do {
        ++tries;
        if (tries > 1) {
            begin_wait_pass();
            console_present();
            Plat.clock->wait_for_output(kOutputWaitMs);
        }
        if (tries == kTriesBeforePoll) {
            tries = 1;
            if (Door.RecordsLoaded) door_poll();
        }
        // Whatever the supervision sent meanwhile went first; so does what is
        // left of an older text.
        if (!offer_rest(link)) {
            if (stalled()) break;
            continue;
        }
        std::size_t taken = offer(link, buffer + next, left);
        next += taken;
        left -= taken;
        if (left > 0 && !link->carrier()) return;
        if (left > 0 && stalled()) break;
    } while (left > 0);
    if (left == 0) return;
    // Stalled: the rest waits for the line to move again, ahead of the rest.
    std::size_t room = kSendBufferSize - out.rest_len;
    if (left > room) left = room;
    std::memcpy(out.rest + out.rest_len, buffer + next, left);
    out.rest_len += left;
}

// remote_send of nothing, of a text too long, or behind bytes kept from
// before.
[[gnu::noinline]] bool send_behind_rest(Link* link, std::size_t count, const std::uint8_t* bytes) {
    // Nothing to send and nothing kept from before (a colour or a place
    // already in force expands to nothing): the one call that takes nothing.
    if (count == 0 && out.rest_len == 0) {
        link->send(bytes, 0);
        return true;
    }
    assert(count <= kSendBufferSize);
    if (count > kSendBufferSize) count = kSendBufferSize;
    if (out.rest_len > 0 && !offer_rest(link) && stalled()) {
        ++out.dropped;
        return false;
    }
    if (out.rest_len > 0) {
        send_rest(link, bytes, count, false);
        return false;
    }
    // Nothing is kept any more: the text goes as any other.
    return remote_send(count, bytes);
}

}  // namespace

// Offers the bytes to the driver until it has taken them all (send_rest). A
// line whose carrier is gone takes nothing more: the rest is dropped, and the
// carrier check after the output reports the loss. The driver sends what it
// holds at the door's next wait (fossil_flush), so the texts of one key leave
// together.
bool remote_send(std::size_t count, const std::uint8_t* bytes) {
    Link* link = port_link();
    if (link == nullptr) return true;
    if (out.rest_len > 0 || count == 0 || count > kSendBufferSize) return send_behind_rest(link, count, bytes);
    out.moved = true;
    // The first try, straight from the caller's bytes: mostly the line takes
    // the whole text at once, and nothing is copied.
    std::size_t taken = offer(link, bytes, count);
    if (taken >= count) return true;
    send_rest(link, bytes + taken, count - taken, true);
    return false;
}

void fossil_flush() {
    Link* link = port_link();
    if (link == nullptr || Door.LocalMode) {
        out.rest_len = 0;
        return;
    }
    offer_rest(link);
    note_progress();
    link->flush_output();
}

bool fossil_drain() {
    Link* link = port_link();
    if (link == nullptr || Door.LocalMode) return true;
    std::int64_t end = now_ms() + kDrainMs;
    for (;;) {
        offer_rest(link);
        link->flush_output();
        bool pending = out.rest_len > 0 || link->output_pending();
        if (!pending) return true;
        if (stalled() || !link->carrier() || now_ms() >= end) return false;
        begin_wait_pass();
        Plat.clock->wait_for_output(kOutputWaitMs);
    }
}

void fossil_finish_output() {
    fossil_drain();
    out.rest_len = 0;
}

std::uint64_t fossil_dropped_texts() { return out.dropped; }

bool fossil_output_kept() { return out.rest_len > 0; }
