// The sysop's key reader: every key typed at the local keyboard passes here.
#include "sysop/sysop_keys.h"

#include "sysop/status_bar.h"
#include "door/door_state.h"
#include "door/helpers.h"
#include "door/input.h"

namespace {

constexpr std::int32_t kKeyF1 = 315, kKeyF10 = 324;
constexpr std::int32_t kAdjustMinutes = 2;
constexpr std::int16_t kTimePage = 2;

void status_page(std::int32_t code) { draw_status_bar(static_cast<std::int16_t>(code - kKeyF1 + 1)); }

void more_time(std::int32_t) {
    give_time(kAdjustMinutes);
    draw_status_bar(kTimePage);
}

void less_time(std::int32_t) {
    take_time(kAdjustMinutes);
    draw_status_bar(kTimePage);
}

// The sysop's hot keys: a range of key codes and what they do. The code is
// handed on, so a range can tell its keys apart.
struct HotKey {
    std::int32_t first, last;
    void (*action)(std::int32_t code);
};

const HotKey kHotKeys[] = {
    {kKeyF1, kKeyF10, status_page},
    {kKeyPgUp, kKeyPgUp, more_time},
    {kKeyPgDn, kKeyPgDn, less_time},
};

const HotKey* find_hot_key(std::int32_t code) {
    for (const HotKey& k : kHotKeys)
        if (code >= k.first && code <= k.last) return &k;
    return nullptr;
}

}  // namespace

std::int32_t sysop_read_key() {
    // A sysop key counts as activity: the inactivity count starts again.
    Door.LastActivity = seconds_since_midnight();
    do {
        door_wait(100);
    } while (!local_key_pressed());
    std::int32_t code = local_read_key();
    bool extended = false;
    if (code == 0) {
        // The scan code follows as the keyboard's next byte.
        code = 256 + sysop_read_key();
        extended = true;
    }
    if (extended) {
        // Hot keys act once the host records are loaded; until then an
        // extended key is no key for the caller of this reader.
        if (!Door.RecordsLoaded) {
            code = kKeyHandled;
        } else if (const HotKey* hot = find_hot_key(code)) {
            hot->action(code);
            code = kKeyHandled;
        }
    }
    Door.LastActivity = seconds_since_midnight();
    return code;
}
