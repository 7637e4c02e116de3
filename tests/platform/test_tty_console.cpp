// The tty console on a pseudo-terminal: the test holds the master side, as
// the sysop's terminal emulator would, and reads what curses draws.
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/tty_console.h"

namespace {

using Clock = std::chrono::steady_clock;

class TtyConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_locale_ = std::setlocale(LC_CTYPE, nullptr);
        const char* term = std::getenv("TERM");
        if (term != nullptr) old_term_ = term;
        had_term_ = term != nullptr;
        setenv("TERM", "screen", 1);

        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slave_path_ = ptsname(master_);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        set_size(80, 25);
        // The test's own view of the terminal's modes.
        slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
    }

    void TearDown() override {
        if (console_ != nullptr) {
            console_->close(cells_.data());
            drain();
            delete console_;
        }
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
        if (had_term_) setenv("TERM", old_term_.c_str(), 1);
        else unsetenv("TERM");
        std::setlocale(LC_CTYPE, old_locale_.c_str());
    }

    void set_size(int cols, int rows) {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = static_cast<unsigned short>(rows);
        ioctl(master_, TIOCSWINSZ, &ws);
    }

    void open_console() {
        console_ = open_tty_console(slave_path_.c_str());
        ASSERT_NE(console_, nullptr);
        drain();
    }

    // Everything the console has drawn so far.
    std::string drain() {
        std::string out;
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) break;
            char buf[4096];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

    void type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    // The key bytes that arrive within the deadline, until `count` have come.
    std::vector<int> read_keys(std::size_t count) {
        std::vector<int> keys;
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (keys.size() < count && Clock::now() < deadline) {
            if (console_->key_ready()) keys.push_back(console_->read_key());
            else usleep(1000);
        }
        return keys;
    }

    bool wait_key_ready() {
        auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline)
            if (console_->key_ready()) return true;
            else usleep(1000);
        return false;
    }

    void put_text(int col, int row, const std::string& text, std::uint8_t attr) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            int at = (row - 1) * 80 + col - 1 + static_cast<int>(i);
            cells_[at * 2] = static_cast<std::uint8_t>(text[i]);
            cells_[at * 2 + 1] = attr;
        }
    }

    void blank_cells() {
        for (int i = 0; i < 2000; ++i) {
            cells_[i * 2] = ' ';
            cells_[i * 2 + 1] = 0x07;
        }
    }

    int master_ = -1, slave_ = -1;
    std::string slave_path_;
    TtyConsole* console_ = nullptr;
    std::vector<std::uint8_t> cells_ = std::vector<std::uint8_t>(4000);
    std::string old_locale_, old_term_;
    bool had_term_ = false;
};

TEST_F(TtyConsoleTest, KeysTypedOnTheTerminalArriveAsPcKeys) {
    open_console();
    type("a\x1b[A\x1bOP\x7f\r\x1b[21;3~");
    EXPECT_EQ(read_keys(9), (std::vector<int>{'a', 0, 72, 0, 59, 8, 13, 0, 113}));
    // A lone ESC comes through once nothing follows it.
    type("\x1b");
    EXPECT_EQ(read_keys(1), (std::vector<int>{27}));
    // Stuffed keys queue behind typed ones.
    type("x");
    ASSERT_TRUE(wait_key_ready());
    console_->stuff_key(0, 35);
    EXPECT_EQ(read_keys(3), (std::vector<int>{'x', 0, 35}));
}

TEST_F(TtyConsoleTest, TypeAheadBeyondTheBufferWaitsInTheTerminal) {
    open_console();
    std::string typed;
    for (int i = 0; i < 40; ++i) typed += static_cast<char>('a' + i % 26);
    type(typed);
    // With the buffer full the terminal is not offered to wait on, or every
    // wait would wake at once.
    bool full = false;
    for (auto deadline = Clock::now() + std::chrono::seconds(5); !full && Clock::now() < deadline; usleep(1000)) {
        console_->key_ready();
        full = console_->wait_fd() == -1;
    }
    EXPECT_TRUE(full);
    std::vector<int> keys = read_keys(40);
    EXPECT_NE(console_->wait_fd(), -1);
    ASSERT_EQ(keys.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(keys[i], 'a' + i % 26) << i;
}

TEST_F(TtyConsoleTest, ClosingGivesTheModesBackAndLeavesTheLastScreen) {
    termios before{};
    ASSERT_EQ(tcgetattr(slave_, &before), 0);
    open_console();
    termios during{};
    tcgetattr(slave_, &during);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);  // raw while the door runs

    blank_cells();
    put_text(1, 1, "\xFE Error initing fossil", 0x0F);
    console_->present(cells_.data(), 1, 2);
    EXPECT_NE(drain().find("Error initing fossil"), std::string::npos);

    console_->close(cells_.data());
    std::string after = drain();
    termios restored{};
    tcgetattr(slave_, &restored);
    EXPECT_EQ(restored.c_iflag, before.c_iflag);
    EXPECT_EQ(restored.c_oflag, before.c_oflag);
    EXPECT_EQ(restored.c_lflag, before.c_lflag);
    EXPECT_EQ(restored.c_cflag, before.c_cflag);
    EXPECT_EQ(std::memcmp(restored.c_cc, before.c_cc, sizeof before.c_cc), 0);
    // Curses has left its screen, then the last screen is printed.
    std::size_t left = after.find("\x1b[?1049l");
    std::size_t text = after.find("\x1b[0;1;37;40m\xE2\x96\xA0 Error initing fossil\x1b[0m");
    EXPECT_NE(left, std::string::npos);
    EXPECT_NE(text, std::string::npos);
    EXPECT_LT(left, text);
}

TEST_F(TtyConsoleTest, OnlyChangedCellsAreDrawnAgain) {
    open_console();
    blank_cells();
    put_text(1, 1, "first row of text", 0x07);
    put_text(1, 10, "tenth row", 0x1E);
    console_->present(cells_.data(), 1, 1);
    std::string full = drain();
    EXPECT_NE(full.find("first row of text"), std::string::npos);
    EXPECT_NE(full.find("tenth row"), std::string::npos);

    put_text(40, 5, "Q", 0x4F);
    console_->present(cells_.data(), 41, 5);
    std::string change = drain();
    EXPECT_NE(change.find('Q'), std::string::npos);
    EXPECT_EQ(change.find("first row"), std::string::npos);
    EXPECT_EQ(change.find("tenth"), std::string::npos);
    EXPECT_LT(change.size(), 64u);

    console_->present(cells_.data(), 41, 5);
    EXPECT_EQ(drain(), "");
}

TEST_F(TtyConsoleTest, SmallTerminalShowsANoticeUntilItGrows) {
    set_size(70, 20);
    open_console();
    blank_cells();
    put_text(1, 1, "hello sysop", 0x07);
    console_->present(cells_.data(), 1, 1);
    std::string small = drain();
    EXPECT_NE(small.find("needs 80 x 25"), std::string::npos);
    EXPECT_EQ(small.find("hello sysop"), std::string::npos);

    set_size(80, 25);
    raise(SIGWINCH);
    console_->key_ready();  // the console notices the new size on its next pass
    EXPECT_NE(drain().find("hello sysop"), std::string::npos);
}

TEST_F(TtyConsoleTest, OneRowShortShowsTheStatusBarOnItsLastRow) {
    set_size(80, 24);
    open_console();
    blank_cells();
    put_text(1, 1, "the top row", 0x07);
    put_text(1, 23, "row twenty-three", 0x07);
    put_text(1, 24, "row twenty-four", 0x07);
    put_text(30, 25, "the status bar", 0x1F);
    console_->present(cells_.data(), 1, 1);
    std::string shown = drain();
    EXPECT_EQ(shown.find("needs 80 x 25"), std::string::npos);
    EXPECT_NE(shown.find("the top row"), std::string::npos);
    EXPECT_NE(shown.find("row twenty-three"), std::string::npos);
    EXPECT_EQ(shown.find("row twenty-four"), std::string::npos);
    // The status bar goes to the terminal's 24th row: the cursor is put
    // there and only colours come before the text.
    std::size_t move = shown.find("\x1b[24;30H");
    std::size_t bar = shown.find("the status bar");
    ASSERT_NE(move, std::string::npos);
    ASSERT_NE(bar, std::string::npos);
    ASSERT_LT(move, bar);
    std::string between = shown.substr(move + 8, bar - move - 8);
    EXPECT_EQ(between.find_first_of("HdABCDfG"), std::string::npos) << "moved again before the bar: " << between;

    // A change on the status bar is drawn there too; one on row 24 nowhere.
    put_text(30, 25, "THE", 0x1F);
    put_text(1, 24, "hidden", 0x07);
    console_->present(cells_.data(), 1, 1);
    std::string change = drain();
    EXPECT_NE(change.find("THE"), std::string::npos);
    EXPECT_EQ(change.find("hidden"), std::string::npos);
}

TEST_F(TtyConsoleTest, ScreenNeverShownOnASmallTerminalEndsAsTextWithoutTheNotice) {
    // The usage screen: written, then the console closes at once.
    set_size(80, 20);
    open_console();
    blank_cells();
    put_text(1, 1, "Usage: the door", 0x0F);
    console_->close(cells_.data());
    std::string out = drain();
    EXPECT_EQ(out.find("needs 80 x 25"), std::string::npos);
    EXPECT_NE(out.find("Usage: the door"), std::string::npos);
}

// Where the terminal answers cursor reports, the cursor's place at the end
// tells whether it had really switched to a screen of its own: back on the
// place it was moved to before the switch, or where curses left it.
struct LeftBehindCase {
    const char* name;
    const char* term;
    const char* answer_at_end;  // nullptr: the door asks nothing
    bool printed;
};

class TtyConsoleLeftBehind : public TtyConsoleTest, public ::testing::WithParamInterface<LeftBehindCase> {};

TEST_P(TtyConsoleLeftBehind, LastScreenPrintedOnlyAfterARealSwitch) {
    const LeftBehindCase& c = GetParam();
    setenv("TERM", c.term, 1);
    // The answer to the first request waits in the terminal with a key
    // typed ahead around it.
    if (c.answer_at_end != nullptr) type("x\x1b[7;5Ry");
    console_ = open_tty_console(slave_path_.c_str());
    ASSERT_NE(console_, nullptr);
    std::string opening = drain();
    EXPECT_EQ(opening.find("\x1b[6n") != std::string::npos, c.answer_at_end != nullptr);
    if (c.answer_at_end != nullptr) {
        EXPECT_NE(opening.find("\x1b[1;1H"), std::string::npos);  // the marker
        EXPECT_EQ(read_keys(2), (std::vector<int>{'x', 'y'}));
    }

    blank_cells();
    put_text(1, 1, "Runtime error 2", 0x07);
    put_text(1, 3, "third row", 0x07);
    if (c.answer_at_end != nullptr) type(c.answer_at_end);
    console_->close(cells_.data());
    std::string after = drain();
    // The cells are drawn before curses lets go, whatever follows.
    std::size_t drawn = after.find("third row");
    ASSERT_NE(drawn, std::string::npos);
    std::size_t printed = after.find("third row", drawn + 1);
    if (c.printed) {
        ASSERT_NE(printed, std::string::npos) << "the last screen was not printed";
        // From where the cursor was before the door.
        std::size_t back = after.rfind("\x1b[7;5H", printed);
        EXPECT_NE(back, std::string::npos);
    } else {
        EXPECT_EQ(printed, std::string::npos) << "the last screen was printed a second time";
        // The row after the last one used.
        EXPECT_NE(after.find("\x1b[4;1H", drawn), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TtyConsoleLeftBehind,
    ::testing::Values(LeftBehindCase{"switched", "screen", "\x1b[1;1R", true},
                      LeftBehindCase{"switch_ignored", "screen", "\x1b[25;1R", false},
                      LeftBehindCase{"no_own_screen_described", "linux", nullptr, false}),
    [](const ::testing::TestParamInfo<LeftBehindCase>& info) { return std::string(info.param.name); });

TEST(CursorReport, FoundAmongOtherBytes) {
    struct Case {
        std::string in;
        bool ok;
        int row, col;
        std::string others, left;
    };
    const Case cases[] = {
        {"\x1b[12;40R", true, 12, 40, "", ""},
        {"ab\x1b[3;1Rcd", true, 3, 1, "abcd", ""},
        {"\x1b[A\x1b[2;7R", true, 2, 7, "\x1b[A", ""},
        {"\x1b[12;40", false, 0, 0, "", "\x1b[12;40"},  // not yet whole
        {"\x1b[;4R", false, 0, 0, "", "\x1b[;4R"},
        {"\x1b[5R", false, 0, 0, "", "\x1b[5R"},
    };
    for (const Case& c : cases) {
        std::string bytes = c.in, others;
        CursorReport r = find_cursor_report(bytes, others);
        EXPECT_EQ(r.ok, c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(r.row, c.row) << c.in;
            EXPECT_EQ(r.col, c.col) << c.in;
        }
        EXPECT_EQ(others, c.others) << c.in;
        EXPECT_EQ(bytes, c.left) << c.in;
    }
}

}  // namespace
