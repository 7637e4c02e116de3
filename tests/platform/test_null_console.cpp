/*
 * Checks that a NullConsole prints its last screen to standard error only when the caller is not
 * at the other end of that stream. The tests set VEXOCHAT_LINK, rearrange the process's own
 * descriptors with dup2, and then either ask stderr_is_callers_line() or read back what close()
 * wrote. Those that move a descriptor put it back before checking the answer, so a failure message
 * still reaches the real stream. The fixture restores the variable and resets the shared Plat
 * around each test, because both outlive a single test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "chat/kit_hooks_install.h"
#include "console/local_console.h"
#include "platform/linux_process.h"
#include "platform/null_console.h"

namespace {

// Cells are character and attribute pairs, 80 to a row, so row 3 starts at cell 160, byte 320.
// Lengths are not checked: a row1 longer than 80 would run on into row 2.
std::vector<std::uint8_t> screen_with(const std::string& row1, const std::string& row3) {
    std::vector<std::uint8_t> cells(4000);
    for (int i = 0; i < 2000; ++i) {
        cells[i * 2] = ' ';
        cells[i * 2 + 1] = 0x07;
    }
    for (std::size_t i = 0; i < row1.size(); ++i) cells[i * 2] = static_cast<std::uint8_t>(row1[i]);
    for (std::size_t i = 0; i < row3.size(); ++i) cells[(160 + i) * 2] = static_cast<std::uint8_t>(row3[i]);
    return cells;
}

// What close() writes to standard error, caught through a pipe.
std::string closed_to_stderr(const std::vector<std::uint8_t>& cells) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Anything still buffered must go to the real standard error first, or it would end up in the
    // pipe and be taken for the console's output.
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    // Nothing reads the pipe until close() has returned, so what it writes has to fit in the
    // pipe's buffer.
    NullConsole console;
    console.close(cells.data());
    dup2(saved, STDERR_FILENO);
    ::close(saved);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    return out;
}

class NullConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* v = std::getenv("VEXOCHAT_LINK");
        had_ = v != nullptr;
        // Copied into a string because a later setenv or unsetenv may invalidate the pointer
        // getenv returned.
        if (had_) old_ = v;
        Plat = Platform{};
    }
    void TearDown() override {
        if (had_) setenv("VEXOCHAT_LINK", old_.c_str(), 1);
        else unsetenv("VEXOCHAT_LINK");
        Plat = Platform{};
    }
    bool had_ = false;
    std::string old_;
};

TEST_F(NullConsoleTest, FinalScreenGoesToStandardErrorUnlessThatIsTheCaller) {
    struct Case {
        const char* link;  // nullptr: unset
        bool written;
    };
    const Case cases[] = {
        {nullptr, true},
        {"tcp:127.0.0.1:2323", true},
        {"fd:5", true},
        // With the caller on standard input and output, a pipe may be
        // copied to the caller (Synchronet's Standard I/O does): nothing.
        {"stdio", false},
        {"stdio,telnet", false},
        {"fd:2", false},
    };
    // Byte 0xFE is the square of code page 437 and must come out as UTF-8 E2 96 A0. Row 2 and the
    // cells after each text are blank, and the expected output has neither.
    std::vector<std::uint8_t> cells = screen_with("\xFE Error Carrier Lost", "\xFE Node 3");
    for (const Case& c : cases) {
        if (c.link != nullptr) setenv("VEXOCHAT_LINK", c.link, 1);
        else unsetenv("VEXOCHAT_LINK");
        std::string out = closed_to_stderr(cells);
        EXPECT_EQ(out, c.written ? "\xE2\x96\xA0 Error Carrier Lost\n\xE2\x96\xA0 Node 3\n" : "")
            << (c.link ? c.link : "(unset)");
    }
}

TEST_F(NullConsoleTest, StdioCountsAsTheCallerWhenStandardErrorIsItsOutput) {
    setenv("VEXOCHAT_LINK", "stdio", 1);
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    // Standard output now shares standard error's open file, which is what the check has to notice
    // although the link names no descriptor.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    bool callers = stderr_is_callers_line();
    dup2(saved, STDOUT_FILENO);
    ::close(saved);
    EXPECT_TRUE(callers);
}

// A file is nobody's screen: the host's or the sysop's own log.
TEST_F(NullConsoleTest, StdioLeavesAFileOnStandardErrorToTheSysop) {
    setenv("VEXOCHAT_LINK", "stdio", 1);
    char name[] = "/tmp/vexo-stderr-XXXXXX";
    int file = mkstemp(name);
    ASSERT_GE(file, 0);
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    bool callers = stderr_is_callers_line();
    dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    unlink(name);
    EXPECT_FALSE(callers);
}

TEST_F(NullConsoleTest, DescriptorThatIsStandardErrorCountsAsTheCaller) {
    // The copy has a number other than 2, so comparing numbers would not find it; the file behind
    // the descriptor has to be compared.
    int copy = dup(STDERR_FILENO);
    std::string link = "fd:" + std::to_string(copy);
    setenv("VEXOCHAT_LINK", link.c_str(), 1);
    EXPECT_TRUE(stderr_is_callers_line());
    ::close(copy);
}

TEST_F(NullConsoleTest, KeyboardHasOnlyStuffedKeys) {
    NullConsole console;
    EXPECT_FALSE(console.key_ready());
    console.stuff_key(0, 35);
    ASSERT_TRUE(console.key_ready());
    EXPECT_EQ(console.read_key(), 0);
    EXPECT_EQ(console.read_key(), 35);
    EXPECT_FALSE(console.key_ready());
}

// The process end closes the local screen, whose last contents (here a
// run-time error) reach standard error, and exits with the code.
TEST_F(NullConsoleTest, ProcessEndKeepsTheLastScreenAndExitsWithTheCode) {
    unsetenv("VEXOCHAT_LINK");
    // The block runs in a child process, so its changes to Plat and Console never reach the other
    // tests.
    EXPECT_EXIT(
        {
            static NullConsole console;
            install_kit_hooks();
            Plat.screen = &console;
            Plat.keyboard = &console;
            std::vector<std::uint8_t> cells = screen_with("Runtime error 2", "");
            std::copy(cells.begin(), cells.end(), Console.cells.begin());
            linux_process_end()->end(2);
        },
        ::testing::ExitedWithCode(2), "Runtime error 2");
}

}  // namespace
