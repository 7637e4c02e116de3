// The program's entry and its own way out.
#include "base/ascii_case.h"
#include "chat/chat_state.h"
#include "chat/macros.h"
#include "chat/page_sequence.h"
#include "chat/screen_wipes.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/event_log.h"
#include "door/helpers.h"
#include "door/host_files.h"
#include "door/input.h"
#include "door/output.h"
#include "door/startup.h"
#include "nodes/useron_file.h"
#include "platform/dos_files.h"

// Brings the chat up, runs it and takes it down, around the one Chat state the chat's files share.
// chat_main resets that state, has chat_startup start the door and place both windows, loads the
// macros, pages first if asked to, and enters run_chat. That loop has no end of its own: Esc leads
// to chat_finish, which says goodbye and leaves through door_exit.
ChatState Chat;

namespace {

constexpr std::uint8_t kSysopStartColour = 2;   // green
constexpr std::uint8_t kCallerStartColour = 4;  // red
constexpr std::uint8_t kMarqueeStartColour = 10;

// The fourth parameter chooses page mode: "/R" or "-R" in either case.
bool page_mode_requested(int argc, const char* const* argv) {
    // argv[0] is the program itself, so a fourth parameter needs argc of at least 5.
    if (argc < 5 || argv[4] == nullptr) return false;
    Text p = argv[4];
    // Both p[0] and p[1] are read below; anything after them is ignored, so "/Rx" counts too.
    if (p.size() < 2) return false;
    std::uint8_t a = p[0], b = p[1];
    return (a == '/' || a == '-') && ascii_upper(b) == 'R';
}

}  // namespace

void chat_randomize() { Chat.random_state = static_cast<std::uint32_t>(hundredths_since_midnight()); }

void chat_startup(int argc, const char* const* argv) {
    chat_randomize();
    door_start(argc, argv);
    load_host_files();
    sign_on_useron();
    log_event("VexoChat Started!");
    Chat.sysop.row = 4;
    Chat.sysop.column = 2;
    Chat.sysop.colour = kSysopStartColour;
    Chat.caller.row = 15;
    Chat.caller.column = 32;
    Chat.caller.colour = kCallerStartColour;
    Chat.marquee_colour = kMarqueeStartColour;
    console_clear_window();
    door_goto(1, 1);
    Chat.sysop.line_end.fill(2);
    Chat.caller.line_end.fill(34);
}

void chat_main(int argc, const char* const* argv) {
    Chat = ChatState{};
    // The start looks up the host's files, the macros and the pictures in a
    // few directories; the chat's first screen ends it (run_chat), and so
    // does any end on the way.
    struct StartLookups {
        StartLookups() { dos_keep_lookups(true); }
        ~StartLookups() { dos_keep_lookups(false); }
        StartLookups(const StartLookups&) = delete;
        StartLookups& operator=(const StartLookups&) = delete;
    } start_lookups;
    chat_startup(argc, argv);
    load_macros();
    // The cells are read back from the colour text screen.
    Chat.chat_video_segment = 0xB800;
    Chat.page_mode = page_mode_requested(argc, argv);
    if (Chat.page_mode) {
        dos_keep_lookups(false);
        page_sequence();
    }
    log_event("VexoChat: Sysop Initiated Chat");
    run_chat();
}

void chat_finish() {
    random_screen_wipe();
    door_goto(1, 1);
    door_write("@X08\xFE VexoChat v0.73 @X07[@X0EMendrix@X07] [@X0EGrizwel@X07] [@X0FVexo Crew@X07]");
    door_write("\r\n");
    door_write("\xFE Don't Be So Vexo Next Time\r\n");
    // Holds the goodbye on the screen for a moment before the door closes.
    door_wait(50);
    log_event("VexoChat Down ;-(");
    door_exit(0);
}
