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
#include "door/multitasker.h"
#include "door/supervision.h"
#include "platform/platform.h"

namespace {
constexpr std::uint16_t kNoPort = 0xFFFF;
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

namespace {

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
    link->pump();
    std::uint16_t status = 0;
    if (link->carrier()) status |= kCarrierDetect;
    if (link->data_ready()) status |= kDataReady;
    return status;
}
}  // namespace

bool fossil_init(std::uint8_t port) {
    Door.FossilPortIndex = static_cast<std::uint16_t>(port - 1);
    if (Door.FossilPortIndex == kNoPort) return false;
    if (Plat.link != nullptr) return true;
    if (Plat.open_link == nullptr) return false;
    Plat.link = Plat.open_link(Door.FossilPortIndex, link_notice);
    return Plat.link != nullptr;
}

void fossil_set_dtr(bool on) {
    if (Link* link = port_link()) link->set_dtr(on);
}

bool fossil_carrier() {
    Door.FossilStatus = request_status();
    return (Door.FossilStatus & kCarrierDetect) != 0;
}

bool fossil_data_ready() {
    Door.FossilStatus = request_status();
    return (Door.FossilStatus & kDataReady) != 0;
}

// The driver's read waits for a byte; callers ask only when one is waiting,
// and a line that has lost its carrier gives up with 0 instead of waiting
// for ever.
std::uint8_t fossil_read() {
    Link* link = port_link();
    if (link == nullptr) return 0;
    for (;;) {
        int b = link->read_byte();
        if (b >= 0) return static_cast<std::uint8_t>(b);
        if (!link->carrier()) return 0;
        release_time_slice();
        link->pump();
    }
}

bool fossil_read_was_character() {
    Link* link = port_link();
    return link != nullptr && link->read_was_character();
}

void fossil_purge_output() {
    if (Door.LocalMode) return;
    if (Link* link = port_link()) link->purge_output();
}

void fossil_purge_input() {
    if (Link* link = port_link()) link->purge_input();
}

// Offers the bytes to the driver until it has taken them all, giving time
// slices away after every call that took fewer than offered and keeping the
// supervision going while a slow line holds the door. A line whose carrier is
// gone takes nothing more: the rest is dropped, and the carrier check after
// the output reports the loss.
void remote_send(std::size_t count, const std::uint8_t* bytes) {
    Link* link = port_link();
    if (link == nullptr) return;
    assert(count <= kSendBufferSize);
    if (count > kSendBufferSize) count = kSendBufferSize;
    // The buffer is the call's own: the supervision below may send again.
    std::uint8_t buffer[kSendBufferSize];
    if (count > 0) std::memcpy(buffer, bytes, count);
    std::size_t next = 0;
    std::size_t left = count;
    int tries = 0;
    do {
        ++tries;
        if (tries > 1) release_time_slice();
        if (tries == kTriesBeforePoll) {
            tries = 1;
            if (Door.RecordsLoaded) door_poll();
        }
        std::size_t taken = link->send(buffer + next, left);
        if (taken > left) taken = left;
        next += taken;
        left -= taken;
        if (left > 0 && !link->carrier()) break;
    } while (left > 0);
}
