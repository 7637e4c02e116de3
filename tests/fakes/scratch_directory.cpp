// Every unit test runs in a scratch directory of its own, so a test that
// ends the door with the caller's record loaded writes EXITINFO.BBS there
// and never into the directory the tests were started from. RA names it too
// unless the caller of the tests set it, so the host's shared files (USERON.BBS)
// are looked for there and not in the root directory; the state and runtime
// directories a door defaults to are in it as well, so no test writes into
// the user's own or meets another test there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <stdlib.h>
#include <unistd.h>

namespace {

class ScratchDirectory : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexo-unit-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        dir_ = pattern;
        std::filesystem::current_path(dir_);
        setenv("RA", dir_.c_str(), 0);
        std::filesystem::create_directory(dir_ + "/state");
        std::filesystem::create_directory(dir_ + "/run");
        std::filesystem::permissions(dir_ + "/run", std::filesystem::perms::owner_all);
        setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
    }
    void TearDown() override {
        if (dir_.empty()) return;
        std::error_code ec;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::string dir_;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new ScratchDirectory);

}  // namespace
