// The program's entry: the kit's hooks are filled, the lower layers start in
// their order (the platform, the local console, the direct video layer, the
// kit's state), then the chat application runs; it ends only through the
// kit's door_exit.
#include <cstdlib>

#include "chat/chat_state.h"
#include "chat/kit_hooks_install.h"
#include "chat/screen_wipes.h"
#include "console/direct_video.h"
#include "console/local_console.h"
#include "door/startup.h"
#include "platform/linux_platform.h"

int main(int argc, char** argv) {
    install_kit_hooks();
    platform_install_linux();
    // The end-to-end tests choose the closing wipe instead of chance.
    if (const char* wipe = std::getenv("VEXOCHAT_TEST_WIPE")) choose_screen_wipe(std::atoi(wipe));
    console_reset();
    video_init();
    kit_init();
    chat_main(argc, argv);
}
