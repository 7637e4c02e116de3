// The sysop's key reader: every key typed at the local keyboard passes here.
#include "sysop/sysop_keys.h"

#include "door/door_state.h"
#include "door/helpers.h"
#include "door/input.h"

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
        // The sysop's hot keys act on extended keys once the host records
        // are loaded; until then an extended key is no key for the caller
        // of this reader.
        if (!Door.RecordsLoaded) code = kKeyHandled;
    }
    Door.LastActivity = seconds_since_midnight();
    return code;
}
