// A door session with the host records in memory, run in a scratch
// directory of its own: the caller's record written back, the node's
// activity file and the event log all land there and go with it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "door/door_fixture.h"
#include "door/door_state.h"
#include "fakes/fake_platform.h"

namespace door_test {

// Keys that become ready at given clock times (hundredths since midnight).
class TimedKeyboard : public LocalKeyboard {
public:
    explicit TimedKeyboard(FakeClock& clock) : clock_(clock) {}
    std::deque<std::pair<std::int64_t, std::uint8_t>> keys;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> stuffed;

    void type_at(std::int64_t at, const std::string& s) {
        for (char c : s) keys.emplace_back(at, static_cast<std::uint8_t>(c));
    }
    bool key_ready() override { return !keys.empty() && keys.front().first <= clock_.now_hundredths; }
    std::uint8_t read_key() override {
        if (!key_ready()) return 0;
        std::uint8_t k = keys.front().second;
        keys.pop_front();
        return k;
    }
    void flush() override {
        while (key_ready()) keys.pop_front();
    }
    void stuff_key(std::uint8_t ch, std::uint8_t scan) override { stuffed.emplace_back(ch, scan); }

private:
    FakeClock& clock_;
};

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class RecordsSession : public DoorSession {
protected:
    std::filesystem::path dir;
    std::filesystem::path old_cwd;

    void SetUp() override {
        DoorSession::SetUp();
        dir = make_temp_dir("records");
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        fake.clock.set_time(12, 0, 0);
    }

    void TearDown() override {
        Plat.keyboard = &fake.keyboard;
        std::filesystem::current_path(old_cwd);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Records as a host would hand them over: an hour left, five minutes of
    // inactivity allowed, the node files in the scratch directory.
    void load_records() {
        Door.RecordsLoaded = true;
        Door.ExitInfo.SetTimeLeft(60);
        Door.ExitInfo.SetTimeUsed(50);
        Door.Config.SetInactivityTimeout(300);
        Door.Config.SetSystemPath(Text(dos_name(dir)));
        Door.Config.SetStatusBarColor(14);
        Door.Config.SetStatusBarColor2(1);
    }

    // An empty event log in the scratch directory, named in the records.
    std::filesystem::path make_log() {
        std::filesystem::path log = dir / "EVENTS.LOG";
        write_file(log, "");
        Door.Config.SetLogFileName(Text(dos_name(log)));
        return log;
    }

    std::string log_text() { return read_file(dir / "EVENTS.LOG"); }
};

}  // namespace door_test
