// The program's entry: the lower layers start in their order, then the door
// runs its session and ends through door_exit.
#include "console/direct_video.h"
#include "console/local_console.h"
#include "door/startup.h"
#include "platform/linux_platform.h"

int main(int argc, char** argv) {
    platform_install_linux();
    console_reset();
    video_init();
    kit_init();
    door_start(argc, argv);
    door_exit(0);
}
