// A chat on the fake platform for the benchmarks that count what the chat
// sends: the host's files in a scratch directory of its own, the door started
// for a caller on a fake link, the chat screen drawn (the sample system's
// picture, or none), and every piece the door hands the link kept in order.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chat/chat_host_files.h"
#include "chat/chat_state.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/startup.h"
#include "fakes/fake_platform.h"

#ifndef VEXO_SOURCE_DIR
#define VEXO_SOURCE_DIR "."
#endif

// A fake link that keeps each piece sent, besides the whole stream.
class RecordingLink : public FakeLink {
public:
    std::vector<std::string> pieces;

    std::size_t send(const std::uint8_t* bytes, std::size_t n) override {
        if (n > 0) pieces.emplace_back(reinterpret_cast<const char*>(bytes), n);
        return FakeLink::send(bytes, n);
    }
};

class FakeChat {
public:
    FakePlatform plat;
    RecordingLink link;

    // picture: the sample system's VC-CHAT.ANS under the chat.
    explicit FakeChat(bool picture) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexo-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            dir_ = pattern;
            back_ = std::filesystem::current_path();
            std::filesystem::current_path(dir_);
        }
        if (picture) {
            std::error_code ec;
            std::filesystem::copy_file(std::string(VEXO_SOURCE_DIR) + "/sample/VC-CHAT.ANS", "VC-CHAT.ANS", ec);
            picture_found_ = !ec;
        }
        current() = this;
        plat.link_opens = true;
        Plat.open_link = [](int, LinkNotice) -> Link* { return &current()->link; };
        write_chat_host_files();
        start_chat();
        draw_chat_screen();
        link.tx.clear();
        link.pieces.clear();
    }

    ~FakeChat() {
        if (dir_.empty()) return;
        std::error_code ec;
        std::filesystem::current_path(back_, ec);
        std::filesystem::remove_all(dir_, ec);
    }

    FakeChat(const FakeChat&) = delete;
    FakeChat& operator=(const FakeChat&) = delete;

    bool picture_found() const { return picture_found_; }

private:
    static FakeChat*& current() {
        static FakeChat* c = nullptr;
        return c;
    }
    std::string dir_;
    std::filesystem::path back_;
    bool picture_found_ = false;
};
