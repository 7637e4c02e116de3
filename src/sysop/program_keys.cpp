// The sysop's hot keys around other programs: the shell, the user editor,
// receiving files and the host's chat program.
#include "sysop/program_keys.h"

#include <string>

#include "console/direct_video.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/event_log.h"
#include "door/helpers.h"
#include "door/host_files.h"
#include "door/input.h"
#include "door/output.h"
#include "platform/dos_files.h"
#include "sysop/input_boxes.h"
#include "sysop/run_programs.h"
#include "sysop/user_editor.h"

namespace {
constexpr std::int32_t kBlack = 0, kLightRed = 12, kWhite = 15;
constexpr std::uint8_t kWhiteOnBlack = 0x0F;
}  // namespace

// Without room for a saved screen the key does nothing, not even a log line. The empty command
// line is what makes run_external start the interpreter alone.
void shell_key() {
    if (!saved_screen_room()) return;
    save_screen();
    log_event("QOR-DOOR :  sysop is shelling to dos");
    door_clear();
    console_set_attr(kWhiteOnBlack);
    door_writeln_color(kBlack, kLightRed, 0, "SYSOP HAS SHELLED TO DOS !!!");
    door_writeln_color(kBlack, kWhite, 0, "");
    run_external("");
    restore_screen();
}

// The order carries the data: the record in memory goes to disk, the editor works on that copy,
// and reading it back brings a saved change into the session. Reading before the editor ends would
// miss the change.
void user_editor_key() {
    log_event("QOR-DOOR :  sysop is editing user");
    snapshot_screen();
    write_exitinfo();
    user_editor();
    read_exitinfo();
    restore_snapshot();
    load_host_files();
}

void receive_key() {
    if (!saved_screen_room()) return;
    save_screen();
    door_clear();
    console_set_attr(kWhiteOnBlack);
    run_external(batch_command_line("ZDOWN.BAT", Text()));
    door_clear();
    wait_plain(35);
    door_wait(100);
    restore_screen();
}

// The command is the host's own setting; run_external expands its star codes and does the writing
// and reading of the caller record.
void host_chat_key() {
    if (!saved_screen_room()) return;
    save_screen();
    log_event("QOR-DOOR :  is pressec alt-chat");
    run_external(Door.Config.ExternalChatCommand());
    restore_screen();
}
