// The sysop's hot keys that need no other program: line noise, lock-out,
// forced hang-up and the ALT-F keys.
#include "sysop/hot_key_actions.h"

#include <random>

#include "console/direct_video.h"
#include "door/door_state.h"
#include "door/event_log.h"
#include "door/fossil.h"
#include "door/helpers.h"
#include "door/host_files.h"
#include "door/output.h"
#include "door/supervision.h"
#include "sysop/run_programs.h"

namespace {
constexpr std::int32_t kBlack = 0, kLightRed = 12, kWhite = 15;
constexpr std::uint32_t kNoiseMax = 60;
constexpr std::uint8_t kBell = 7;
}  // namespace

Text line_noise_text(std::uint32_t seed) {
    std::minstd_rand random(seed == 0 ? 1 : seed);
    const std::uint32_t count = 1 + static_cast<std::uint32_t>(random() % kNoiseMax);
    Text noise;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto b = static_cast<std::uint8_t>(random() % 255);  // 0 to 254
        if (b != kBell) noise.push_back(b);
    }
    return noise;
}

void line_noise() { door_write(line_noise_text(static_cast<std::uint32_t>(hundredths_since_midnight()))); }

void lock_out() {
    log_event("QOR-DOOR :  SYSOP LOCKED USER OUT");
    door_clear();
    door_writeln_color(kBlack, kLightRed, 0, "USER LOCK OUT !!!");
    door_writeln_color(kBlack, kLightRed, 0, "DON'T EVER COME BACK!!!!");
    door_writeln_color(kBlack, kWhite, 0, "");
    Door.ExitInfo.SetSecurity(0);
    write_exitinfo();
    log_event("QOR-DOOR :  FORCING HANGUP");
    // The hang-up throws away what the line has not taken yet: the notice
    // goes out first, so that the caller reads why the line drops.
    fossil_finish_output();
    hang_up(0);
}

void forced_hang_up() {
    log_event("QOR-DOOR :  SYSOP FORCED HANGUP");
    hang_up(0);
}

void alt_f_key(int n) {
    const Text command = Door.Config.SysopKeyCommand(n);
    if (command.empty()) return;
    if (command[0] == '#') {
        Text name;
        for (std::size_t i = 0; i < command.size(); ++i)
            if (command[i] != '#') name.push_back(command[i]);
        name += ".ANS";
        show_text_file(name, "");
        return;
    }
    if (!saved_screen_room()) return;
    save_screen();
    log_event(Text("QOR-DOOR :  alt-f key pressed :") + command);
    run_external(command);
    restore_screen();
}
