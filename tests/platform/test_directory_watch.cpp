// The kernel's notice of a changed directory: a new file, a written one, a
// removed one, and a watch whose directory has gone.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/directory_watch.h"

namespace {

std::string to_dos(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

TEST(DirectoryWatch, TellsOfEachChangeOnceAndBreaksWithItsDirectory) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vexo-watch-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::unique_ptr<DirectoryWatch> w(linux_watch_directory(to_dos(dir.string() + "/")));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->changed());  // nothing looked at yet
    EXPECT_FALSE(w->changed());
    EXPECT_FALSE(readable(w->wait_fd()));

    std::ofstream(dir / "NODE3.RA") << "hello";
    EXPECT_TRUE(readable(w->wait_fd()));
    w->take();  // what a wait does: the descriptor sleeps again, the change is kept
    EXPECT_FALSE(readable(w->wait_fd()));
    EXPECT_TRUE(w->changed());
    EXPECT_FALSE(w->changed());

    std::ofstream(dir / "NODE3.RA", std::ios::app) << " again";
    EXPECT_TRUE(w->changed());
    std::filesystem::remove(dir / "NODE3.RA");
    EXPECT_TRUE(w->changed());
    EXPECT_FALSE(w->changed());
    EXPECT_TRUE(w->working());

    std::filesystem::remove_all(dir);
    EXPECT_TRUE(w->changed());
    EXPECT_FALSE(w->working());
    EXPECT_TRUE(w->changed());  // a broken watch leaves the looking to its user
    EXPECT_EQ(w->wait_fd(), -1);
}

TEST(DirectoryWatch, NoneForADirectoryThatIsNotThere) {
    EXPECT_EQ(linux_watch_directory("\\nonexistent-vexo-dir\\"), nullptr);
}

}  // namespace
