// A chat on the fake platform for the command and macro tests: the host's
// files in the scratch directory, the chat's start-up, and a macro table
// set by the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "chat/chat_state.h"
#include "chat/macros.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/startup.h"
#include "chat/chat_host_files.h"
#include "fakes/fake_platform.h"

namespace commands_test {

inline const char kLogName[] = "VEXOLOG.TXT";

inline std::string read_file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void set_macros(const std::vector<std::pair<std::string, std::string>>& pairs) {
    Macros.entries.assign(pairs.size(), MacroEntry{});
    Macros.count = pairs.size();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        Macros.entries[i].name = Text(pairs[i].first);
        Macros.entries[i].text = Text(pairs[i].second);
    }
}

class CommandsTest : public ::testing::Test {
protected:
    FakePlatform plat;

    // "/L" for a local session; "/N1" keeps the line to the caller open.
    void start(const char* mode = "/L") {
        write_chat_host_files(kLogName);
        start_chat(mode);
    }

    void SetUp() override { start(); }
    void TearDown() override {
        set_macros({});
        std::remove("Macro.lst");
    }

    // Keys as the chat loop hands them to a window: "\r" is Enter.
    static void type(ChatWindow& w, const std::string& s) {
        for (char c : s) {
            if (c == '\r')
                window_enter(w);
            else
                window_type(w, static_cast<std::uint8_t>(c));
        }
    }
    static std::string cells(int row, int from, int to) { return screen_row(row).substr(from - 1, to - from + 1); }
};

}  // namespace commands_test
