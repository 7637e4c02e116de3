// The sysop's key reader: every key typed at the local keyboard passes here.
#include "sysop/sysop_keys.h"

#include "door/door_state.h"
#include "door/helpers.h"
#include "door/input.h"
#include "nodes/internal_chatter.h"
#include "sysop/hot_key_actions.h"
#include "sysop/input_boxes.h"
#include "sysop/program_keys.h"
#include "sysop/status_bar.h"

namespace {

constexpr std::int32_t kKeyF1 = 315, kKeyF10 = 324;
constexpr std::int32_t kAltF1 = 360, kAltF10 = 369;
constexpr std::int32_t kAltW = 273, kAltE = 274, kAltR = 275, kAltU = 278, kAltS = 287, kAltG = 290, kAltH = 291,
                       kAltJ = 292, kAltL = 294, kAltZ = 300, kAltC = 302;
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

void alt_f(std::int32_t code) { alt_f_key(static_cast<int>(code - kAltF1 + 1)); }
void noise(std::int32_t) { line_noise(); }
void lock(std::int32_t) { lock_out(); }
void hang(std::int32_t) { forced_hang_up(); }
void security(std::int32_t) { security_box(); }
void chatter(std::int32_t) { internal_chatter(); }
void shell(std::int32_t) { shell_key(); }
void receive(std::int32_t) { receive_key(); }
void send_files(std::int32_t) { uploader_box(); }
void runner(std::int32_t) { runner_box(); }
void host_chat(std::int32_t) { host_chat_key(); }
void editor(std::int32_t) { user_editor_key(); }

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
    {kAltG, kAltG, noise},
    {kAltL, kAltL, lock},
    {kAltH, kAltH, hang},
    {kAltS, kAltS, security},
    {kAltF1, kAltF10, alt_f},
    {kAltZ, kAltZ, chatter},
    {kAltJ, kAltJ, shell},
    {kAltE, kAltE, editor},
    {kAltR, kAltR, receive},
    {kAltU, kAltU, send_files},
    {kAltW, kAltW, runner},
    {kAltC, kAltC, host_chat},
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
