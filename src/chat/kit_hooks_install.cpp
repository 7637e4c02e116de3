// The one place where the kit's hooks are filled: the sysop's keys and
// status bar, the nodes' messages, activity and who's-online screen, the
// door's output for the console's clears and repaints, and the console's
// cells for the platform's last screen.
#include "chat/kit_hooks_install.h"

#include "base/kit_hooks.h"
#include "console/local_console.h"
#include "door/output.h"
#include "nodes/node_activity.h"
#include "nodes/node_messages.h"
#include "nodes/useron_file.h"
#include "nodes/whos_online.h"
#include "sysop/status_bar.h"
#include "sysop/sysop_keys.h"

namespace {
const std::uint8_t* console_cells() { return Console.cells.data(); }
}  // namespace

void install_kit_hooks() {
    Hooks = KitHooks{};
    Hooks.sysop_read_key = sysop_read_key;
    Hooks.draw_status_bar = draw_status_bar;
    Hooks.check_node_messages = check_node_messages;
    Hooks.set_node_doing = set_node_doing;
    Hooks.node_activity_file_name = node_activity_file_name;
    Hooks.sign_off_node = sign_off_useron;
    Hooks.show_whos_online = show_whos_online;
    Hooks.clear_both_screens = door_clear;
    Hooks.repaint_both_screens = door_repaint;
    Hooks.local_screen_cells = console_cells;
}
