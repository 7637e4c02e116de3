// What the fuzz targets of the door's file readers share: a door on the
// fake platform in a scratch directory of its own, and the host's files
// made from the fuzz input.
//
// The input is a list of edits to a set of files, so that records of a few
// thousand bytes stay whole while the fuzzer changes a few of their bytes:
//   id offset-low offset-high n bytes...   writes n bytes at the offset of
//                                          file id (the file grows as needed)
//   (id | 0x80) length-low length-high     cuts file id to the length;
//                                          0xFFFF removes it
// Ids wrap around the number of files. Edits that run past the input's end
// write what there is.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "console/local_console.h"
#include "door/door_state.h"
#include "door/startup.h"
#include "fakes/fake_platform.h"

namespace fuzz {

constexpr std::size_t kMaxFileSize = 16384;

struct FileSet {
    struct File {
        std::filesystem::path path;
        std::string bytes;
        bool present = false;
    };
    std::vector<File> files;

    void add(const std::filesystem::path& path, std::size_t initial_zeros = 0, bool present = false) {
        files.push_back({path, std::string(initial_zeros, '\0'), present});
    }

    void apply(const std::uint8_t* data, std::size_t size) {
        std::size_t i = 0;
        while (i + 3 <= size && !files.empty()) {
            std::uint8_t id = data[i];
            File& f = files[(id & 0x7F) % files.size()];
            std::size_t at = data[i + 1] | (data[i + 2] << 8);
            i += 3;
            if (id & 0x80) {
                if (at == 0xFFFF) {
                    f.bytes.clear();
                    f.present = false;
                } else {
                    f.bytes.resize(at < kMaxFileSize ? at : kMaxFileSize, '\0');
                    f.present = true;
                }
                continue;
            }
            if (i >= size) break;
            std::size_t n = data[i++];
            if (n > size - i) n = size - i;
            if (at + n > kMaxFileSize) at = kMaxFileSize - n;
            if (f.bytes.size() < at + n) f.bytes.resize(at + n, '\0');
            f.bytes.replace(at, n, reinterpret_cast<const char*>(data + i), n);
            f.present = true;
            i += n;
        }
    }

    void write() const {
        for (const File& f : files) {
            std::error_code ec;
            std::filesystem::remove(f.path, ec);
            if (f.present) std::ofstream(f.path, std::ios::binary) << f.bytes;
        }
    }
};

// The scratch directory, made once per process; RA names it.
inline const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexo-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        setenv("RA", pattern.c_str(), 1);
        return std::filesystem::path(pattern);
    }();
    static const int removed_at_exit = std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    });
    (void)removed_at_exit;
    return dir;
}

// The scratch directory is the current one while a run lasts (the door
// reads EXITINFO.BBS there); the fuzzer's own, with its relative corpus
// names, again afterwards.
class InScratch {
public:
    InScratch() : back_(std::filesystem::current_path()) { std::filesystem::current_path(scratch()); }
    ~InScratch() { std::filesystem::current_path(back_); }
    InScratch(const InScratch&) = delete;
    InScratch& operator=(const InScratch&) = delete;

private:
    std::filesystem::path back_;
};

// The scratch directory as the door names directories: backslashes, one at
// the end.
inline std::string scratch_dos() {
    std::string s = scratch().string() + "/";
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

// A fresh fake platform and a door started on it: a remote session on port
// 1 at 2400 bps, or a local one.
inline FakePlatform& start_door(bool remote) {
    static std::optional<FakePlatform> plat;
    plat.reset();
    plat.emplace();
    // The door's waits pass in tenths rather than hundredths: a wait is the
    // same loop either way, and the fuzzer gets ten times the runs.
    plat->clock.slice_hundredths = 10;
    console_reset();
    Console.program_dir = Text(scratch_dos());
    kit_init();
    const char* remote_args[] = {"vexochat", "/B2400", "/P1", "/N1"};
    const char* local_args[] = {"vexochat", "/L", "/N1"};
    if (remote)
        door_start(4, remote_args);
    else
        door_start(3, local_args);
    return *plat;
}

// Runs f; false when it ended the program (as a damaged file may).
template <typename F>
bool runs_through(F f) {
    try {
        f();
    } catch (const ExitCalled&) {
        return false;
    }
    return true;
}

}  // namespace fuzz
