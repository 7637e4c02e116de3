// Where an installed door writes: the order of the state directories, and
// the private directory under /tmp made for its owner alone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/user_dirs.h"

namespace {

namespace fs = std::filesystem;

// The private directory under /tmp closes each expected list, so a candidate remains even with no
// usable environment. HOME may end in a slash or not: "/home/bbs/" and "/home/bbs" both give
// "/home/bbs/.local/state/vexochat/". "state" and "home" lack the leading slash and are skipped
// just like empty values.
TEST(StateDir, CandidatesInTheirOrder) {
    // Asked for at run time because the path carries the effective user id and so differs with
    // whoever runs the tests.
    const std::string tmp = private_tmp_dir();
    struct Case {
        const char* name;
        StateDirSources sources;
        std::vector<std::string> expected;
    } cases[] = {
        {"all there: the sysop's XDG_STATE_HOME first, then the package's directory",
         {"/srv/state", "/home/bbs", true},
         {"/srv/state/vexochat/", "/var/lib/vexochat/", "/home/bbs/.local/state/vexochat/", tmp}},
        {"a daemon's usual environment: the shared directory, then the home",
         {"", "/home/bbs", true},
         {"/var/lib/vexochat/", "/home/bbs/.local/state/vexochat/", tmp}},
        {"no package directory", {"", "/home/bbs/", false}, {"/home/bbs/.local/state/vexochat/", tmp}},
        {"no HOME at all: the private directory under /tmp", {"", "", false}, {tmp}},
        {"relative values are nobody's directory", {"state", "home", false}, {tmp}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(state_dir_candidates(c.sources), c.expected);
    }
}

// Gives each test a fresh directory of its own and removes the whole tree afterwards, so that
// modes and links left by one test can't reach the next.
class PrivateDir : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp puts the generated name over the X's in place.
        char name[] = "/tmp/vexo-dirs-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        base = name;
    }
    void TearDown() override { fs::remove_all(base); }
    std::string base;
};

// lstat rather than stat, so a symbolic link is judged as itself and not as its target. A missing
// path gives 0, which fails the directory and mode checks.
mode_t mode_of(const std::string& p) {
    struct stat st{};
    return lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST_F(PrivateDir, MadeForItsOwnerAloneAndNarrowedWhenOpen) {
    std::string dir = base + "/mine";
    std::string error;
    ASSERT_TRUE(ensure_private_dir(dir + "/", error)) << error;
    EXPECT_TRUE(S_ISDIR(mode_of(dir)));
    EXPECT_EQ(mode_of(dir) & 0777, 0700u);
    // chmod ignores the umask, so the directory really is open to everyone before the second call
    // has to narrow it.
    chmod(dir.c_str(), 0777);
    ASSERT_TRUE(ensure_private_dir(dir, error)) << error;
    EXPECT_EQ(mode_of(dir) & 0777, 0700u);
}

TEST_F(PrivateDir, RefusedWhenALinkOrAFileOrAnotherUsersDirectoryStandsThere) {
    std::string error;
    std::string target = base + "/elsewhere";
    fs::create_directory(target);
    // The target is a real directory of the same user, which leaves the link itself as the only
    // ground for refusal.
    fs::create_directory_symlink(target, base + "/link");
    EXPECT_FALSE(ensure_private_dir(base + "/link", error));
    EXPECT_NE(error.find("is not a directory"), std::string::npos) << error;

    std::string file = base + "/file";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_FALSE(ensure_private_dir(file, error));

    // Someone else's: as root the test hands it to nobody; otherwise the
    // root directory is such a one already.
    std::string theirs = base + "/theirs";
    if (geteuid() == 0) {
        fs::create_directory(theirs);
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
        // Set outright, as the umask may have narrowed the new directory; the last check needs
        // 0755 to compare with.
        chmod(theirs.c_str(), 0755);
    } else {
        theirs = "/";
    }
    // Empties out the earlier refusals, so the text found below must come from this call.
    error.clear();
    EXPECT_FALSE(ensure_private_dir(theirs, error));
    EXPECT_NE(error.find("not to this one"), std::string::npos) << error;
    EXPECT_EQ(mode_of(theirs) & 0777, 0755u) << "another user's directory is left as it was";
}

TEST_F(PrivateDir, TheFirstWritableCandidateIsChosenAndMade) {
    const char* old = std::getenv("XDG_STATE_HOME");
    // A copy, because setenv may invalidate what getenv returned; afterwards the old pointer is
    // only tested for null.
    std::string saved = old ? old : "";
    setenv("XDG_STATE_HOME", (base + "/state").c_str(), 1);
    std::vector<std::string> tried;
    EXPECT_EQ(choose_state_dir(200, tried), base + "/state/vexochat/");
    EXPECT_TRUE(tried.empty());
    EXPECT_TRUE(fs::is_directory(base + "/state/vexochat"));
    // Too long for the field that names it: passed over, and said why.
    tried.clear();
    // The base is 21 characters, so the limit is 26, while the first candidate adds 16 and comes
    // to 37. Which later candidate wins depends on the machine, so only the passing over is
    // checked.
    std::string chosen = choose_state_dir(base.size() + 5, tried);
    EXPECT_NE(chosen, base + "/state/vexochat/");
    ASSERT_FALSE(tried.empty());
    EXPECT_NE(tried[0].find("is longer than the"), std::string::npos) << tried[0];
    if (old) setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else unsetenv("XDG_STATE_HOME");
}

TEST(ConsoleDir, RuntimeDirectoryElseThePrivateOneUnderTmp) {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    std::string saved = old ? old : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    EXPECT_EQ(console_socket_dir(), "/run/user/1234/");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(console_socket_dir(), "/tmp/vexochat-" + std::to_string(geteuid()) + "/");
    // A relative value counts as no value: the answer is the same private directory as with the
    // variable unset.
    setenv("XDG_RUNTIME_DIR", "relative", 1);
    EXPECT_EQ(console_socket_dir(), private_tmp_dir());
    if (old) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
