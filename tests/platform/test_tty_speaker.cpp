// The tty console's speaker and Scroll Lock where the sysop's terminal is a
// pseudo-terminal (an emulator, a multiplexer): no keyboard lights to read
// and no speaker to drive, so every tone is the terminal's bell.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/tty_console.h"

namespace {

// Each test starts with an open console whose opening output has already been read away, so what
// drain() returns afterwards comes from the calls under test.
class TtySpeakerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With nullptr setlocale only reports the current name. It is copied into a string because
        // a later setlocale call may overwrite the returned storage, and TearDown needs the name
        // to put the locale back.
        old_locale_ = std::setlocale(LC_CTYPE, nullptr);
        const char* term = std::getenv("TERM");
        had_term_ = term != nullptr;
        if (had_term_) old_term_ = term;
        setenv("TERM", "screen", 1);
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        // Without O_NONBLOCK a read with nothing to deliver could hang the test.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        winsize ws{};
        ws.ws_col = 80;
        ws.ws_row = 25;
        ioctl(master_, TIOCSWINSZ, &ws);
        console_ = open_tty_console(ptsname(master_));
        ASSERT_NE(console_, nullptr);
        drain();
    }

    void TearDown() override {
        if (console_ != nullptr) {
            // This runs even after a test that closed the console itself, so close() has to bear a
            // second call.
            console_->close(cells_.data());
            drain();
            delete console_;
        }
        if (master_ >= 0) ::close(master_);
        if (had_term_) setenv("TERM", old_term_.c_str(), 1);
        else unsetenv("TERM");
        std::setlocale(LC_CTYPE, old_locale_.c_str());
    }

    std::string drain() {
        std::string out;
        for (;;) {
            // Output counts as finished after 50 ms of quiet, so an empty result means that
            // nothing came within that time.
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) break;
            char buf[4096];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

    // -1 and the null console_ let TearDown skip what a failed SetUp never opened.
    int master_ = -1;
    TtyConsole* console_ = nullptr;
    // 80 columns by 25 rows, two bytes a cell: 4000.
    std::array<std::uint8_t, 4000> cells_{};
    std::string old_locale_, old_term_;
    bool had_term_ = false;
};

TEST_F(TtySpeakerTest, EachToneRingsTheBellOnceAndScrollLockReadsOff) {
    EXPECT_FALSE(console_->scroll_lock());
    for (int i = 0; i < 3; ++i) {
        console_->tone_on(1000);
        // Read before tone_off(), so the one bell is known to come from tone_on().
        std::string rung = drain();
        EXPECT_EQ(std::count(rung.begin(), rung.end(), '\a'), 1) << "tone " << i;
        console_->tone_off();
        EXPECT_EQ(drain(), "") << "tone " << i;
    }
}

TEST_F(TtySpeakerTest, ClosedConsoleStaysSilent) {
    // Closing sends output of its own, which must be read away before silence can be checked.
    console_->close(cells_.data());
    drain();
    console_->tone_on(1000);
    console_->tone_off();
    EXPECT_EQ(drain(), "");
    EXPECT_FALSE(console_->scroll_lock());
}

}  // namespace
