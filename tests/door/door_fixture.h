// A door session on the fake platform: the console and the kit start as at
// program start; start() runs door_start with the given parameters.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "console/local_console.h"
#include "door/door_state.h"
#include "door/startup.h"
#include "fakes/fake_platform.h"

namespace door_test {

// A fresh directory of its own under the system's temporary directory.
inline std::filesystem::path make_temp_dir(const std::string& tag) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("vexo_door_" + tag + "_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    return dir;
}

// A Linux path as the door names files: backslashes.
inline std::string dos_name(const std::filesystem::path& p) {
    std::string s = p.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

class DoorSession : public ::testing::Test {
protected:
    FakePlatform fake;

    // The node files go to the test's scratch directory (the current one),
    // never to the root that an empty system path names.
    void SetUp() override {
        console_reset();
        kit_init();
        Door.Config.SetSystemPath(Text(dos_name(std::filesystem::current_path())));
    }

    // door_start with "vexochat" followed by the parameters.
    void start(const std::vector<std::string>& params) {
        std::vector<const char*> argv{"vexochat"};
        for (const std::string& p : params) argv.push_back(p.c_str());
        door_start(static_cast<int>(argv.size()), argv.data());
    }

    // A remote session on port 1 at 2400 bps, with nothing sent yet.
    void start_remote() {
        start({"/B2400", "/P1"});
        fake.link.tx.clear();
        fake.link.send_calls = 0;
    }

    // Runs f, which must end the program, and gives the exit code.
    template <typename F>
    int exit_code_of(F f) {
        try {
            f();
        } catch (const ExitCalled& e) {
            return e.code;
        }
        ADD_FAILURE() << "the program did not end";
        return -1;
    }
};

}  // namespace door_test
