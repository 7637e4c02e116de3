// The console socket: its messages both ways, the checks before listening,
// and real consoles attached over real sockets: the first screen, only the
// changes after it, keys, and consoles that misbehave.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "fakes/fake_platform.h"
#include "platform/console_protocol.h"
#include "platform/page_command.h"
#include "platform/socket_console.h"

namespace {

using Cells = std::array<std::uint8_t, kConsoleScreenBytes>;

// Byte pairs of character and attribute: a space in 0x07 for each cell. Zeroed cells would not do
// as a blank screen, since the encoder's output depends on the exact bytes.
Cells blank_screen() {
    Cells c{};
    for (int i = 0; i < kConsoleCells; ++i) {
        c[i * 2] = ' ';
        c[i * 2 + 1] = 0x07;
    }
    return c;
}

// Column and row count from 1. For column 10, row 10 the first cell is 9 * 80 + 9 = 729, so the
// character goes to byte 1458 and the attribute to 1459. Text past column 80 runs on into the next
// row, and nothing stops it at the end of the screen.
void put_text(Cells& c, int col, int row, const std::string& s, std::uint8_t attr = 0x07) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        int at = (row - 1) * 80 + col - 1 + static_cast<int>(i);
        c[at * 2] = static_cast<std::uint8_t>(s[i]);
        c[at * 2 + 1] = attr;
    }
}

// ---- the door's reader of a console's bytes

TEST(ConsoleInput, KeysAfterTheVersionInAnySplit) {
    // The version byte comes once, then each key is three bytes: 'K', the character and the scan
    // code. Cursor up is character 0 with scan code 72, so a zero byte is data here and cannot end
    // a message.
    std::string bytes = {static_cast<char>(kConsoleProtocolVersion), 'K', 'a', 0, 'K', 0, 72, 'K', 13, 0};
    const std::vector<PcKey> want = {{'a', 0}, {0, 72}, {13, 0}};
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        ConsoleInputReader r;
        std::vector<PcKey> keys;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            ASSERT_TRUE(console_input_feed(r, static_cast<std::uint8_t>(bytes[i]), keys)) << "byte " << i;
            if (i + 1 == cut) { EXPECT_LE(keys.size(), want.size()); }
        }
        EXPECT_EQ(keys, want);
    }
}

TEST(ConsoleInput, WrongVersionOrUnknownMessageLetsTheConsoleGo) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t keys_before;
    };
    const Case cases[] = {
        {"another version", std::string{2, 'K', 'a', 0}, 0},
        {"text instead of a version", "hello", 0},
        {"an unknown message after a key", std::string{1, 'K', 'x', 0, 'Z'}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleInputReader r;
        std::vector<PcKey> keys;
        bool alive = true;
        // The feed stands left of && so that it still runs after a refusal. Written the other way
        // round, the bytes after the first bad one would never reach the reader, and the test
        // would not show that they are ignored.
        for (char b : c.bytes) alive = console_input_feed(r, static_cast<std::uint8_t>(b), keys) && alive;
        EXPECT_FALSE(alive);
        // Keys completed before the bad byte stay in the list: in the last case 'x' is kept
        // although 'Z' then ends the conversation.
        EXPECT_EQ(keys.size(), c.keys_before);
        // Once refused, nothing more is taken.
        EXPECT_FALSE(console_input_feed(r, 'K', keys));
        EXPECT_EQ(r.state, ConsoleInputState::Refused);
    }
}

// ---- screens out and back

struct Mirror {
    // The reader keeps its place between calls, so one Mirror can be fed a stream in pieces. The
    // events are never cleared here: a beep or page seen in an earlier feed still shows in later
    // checks.
    DoorOutputReader reader;
    DoorOutputEvents ev;
    bool feed(const std::string& bytes) {
        for (char b : bytes)
            if (!door_output_feed(reader, static_cast<std::uint8_t>(b), ev)) return false;
        return true;
    }
};

TEST(ConsoleOutput, ChangesBringTheConsolesCopyUpToDate) {
    Cells before = blank_screen();
    Mirror m;
    std::string out(1, static_cast<char>(kConsoleProtocolVersion));
    console_encode_frame(before.data(), 1, 1, out);
    ASSERT_TRUE(m.feed(out));
    ASSERT_TRUE(m.reader.have_frame);

    // A fixed seed makes a failing step repeatable. Each step changes up to nine random cells, and
    // each tenth step changes none, so cursor moves on their own are covered too. The same cell
    // may be drawn twice in a step, in which case the later value counts.
    unsigned seed = 7;
    for (int step = 0; step < 200; ++step) {
        Cells now = before;
        int changes = step % 10;
        for (int k = 0; k < changes; ++k) {
            seed = seed * 1103515245u + 12345u;
            int cell = static_cast<int>((seed >> 8) % kConsoleCells);
            now[cell * 2] = static_cast<std::uint8_t>(seed >> 3);
            now[cell * 2 + 1] = static_cast<std::uint8_t>(seed >> 13);
        }
        int col = 1 + step % 80, row = 1 + step % 25;
        out.clear();
        // The old cursor is taken from the mirror and the old cells from the previous step, which
        // the memcmp showed to equal the mirror's. Changes only make sense against what the
        // console already holds, so a single step out of line would spoil those after it. The
        // version byte is not repeated, as it was sent with the first frame.
        console_encode_changes(before.data(), m.reader.cursor_col, m.reader.cursor_row, now.data(), col, row, out);
        ASSERT_TRUE(m.feed(out)) << "step " << step;
        ASSERT_EQ(std::memcmp(m.reader.cells.data(), now.data(), now.size()), 0) << "step " << step;
        EXPECT_EQ(m.reader.cursor_col, col);
        EXPECT_EQ(m.reader.cursor_row, row);
        before = now;
    }
}

TEST(ConsoleOutput, NothingChangedSendsNothingAndOneLetterFewBytes) {
    Cells a = blank_screen();
    std::string out;
    console_encode_changes(a.data(), 5, 5, a.data(), 5, 5, out);
    EXPECT_EQ(out, "");
    Cells b = a;
    put_text(b, 5, 5, "x");
    // The cursor moves from column 5 to 6 as it would after typing the letter, so the cursor
    // message is expected as well: five bytes before the run's cell, two for the cell and three
    // for the cursor, ten in all.
    console_encode_changes(a.data(), 5, 5, b.data(), 6, 5, out);
    // One run of one cell and the cursor.
    EXPECT_EQ(out.size(), 5u + 2u + 3u);
}

TEST(ConsoleOutput, PageBeepAndEndReachTheConsole) {
    Mirror m;
    std::string out(1, static_cast<char>(kConsoleProtocolVersion));
    console_encode_page(3, "Jan Jansen", "my upload broke", out);
    out += static_cast<char>(console_msg::kBeep);
    out += static_cast<char>(console_msg::kEnd);
    ASSERT_TRUE(m.feed(out));
    EXPECT_TRUE(m.ev.page);
    EXPECT_EQ(m.reader.page_node, 3);
    EXPECT_EQ(m.reader.page_name, "Jan Jansen");
    EXPECT_EQ(m.reader.page_reason, "my upload broke");
    EXPECT_EQ(m.ev.beeps, 1);
    EXPECT_TRUE(m.ev.ended);
}

TEST(ConsoleOutput, CellsPastTheScreenOrAnotherVersionAreRefused) {
    Mirror past;
    // A run of cells gives its start and its count, low byte first: 0xCF 0x07 is cell 1999, the
    // last of 2000, and a count of 2 would reach one cell past the end. It has to be refused on
    // these numbers alone, as no cell data follows.
    std::string out = {static_cast<char>(kConsoleProtocolVersion), 'C', static_cast<char>(0xCF), 0x07, 2, 0};
    EXPECT_FALSE(past.feed(out));
    Mirror other;
    EXPECT_FALSE(other.feed(std::string{9, 'B'}));
    // The refused version is still recorded, so whoever reads the stream can say which one the
    // door spoke.
    EXPECT_EQ(other.reader.version, 9);
}

// ---- the socket

struct SocketTest : ::testing::Test {
    std::string dir;
    FakeProcessEnd process;
    ProcessEnd* old_process = nullptr;

    void SetUp() override {
        dir = std::filesystem::current_path().string() + "/sock";
        std::filesystem::create_directory(dir);
        // Set explicitly because the mode given at creation depends on the umask, and the
        // directory may be left from an earlier test. The door checks who can write to the
        // directory before it listens there.
        chmod(dir.c_str(), 0700);
        old_process = Plat.process;
        Plat.process = &process;
    }
    void TearDown() override { Plat.process = old_process; }

    // The path must be shorter than sun_path; the zeroed structure supplies the terminating null.
    // Returns -1 on failure with the socket closed. With nonblocking set, a full listen queue
    // fails at once instead of waiting, which matters because the door runs in this same thread
    // and could not empty the queue meanwhile.
    static int connect_to(const std::string& path, bool nonblocking = false) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.data(), path.size());
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    // Reads what the door sent within the moment given (the door's sends
    // are done by the time it returns, so a short wait is plenty).
    static std::string take(int fd, int ms = 200) {
        std::string got;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // Waits the full time only for the first bytes; after that, 20 ms of silence counts as
            // the end. An orderly close by the door also ends the loop, and what came before it is
            // still returned.
            if (poll(&p, 1, got.empty() ? ms : 20) <= 0) return got;
            char buf[8192];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return got;
            got.append(buf, static_cast<std::size_t>(n));
        }
    }

    // A door listening at n.sock with a blank screen shown; its path.
    std::string listening(SocketConsole& door) {
        std::string error, path = dir + "/n.sock";
        EXPECT_TRUE(door.listen_at(path, error)) << error;
        Cells screen = blank_screen();
        door.present(screen.data(), 1, 1);
        return path;
    }

    // Asks the door for keys until it has `n` of them or the deadline passes.
    static std::vector<std::uint8_t> keys_from(SocketConsole& door, std::size_t n) {
        std::vector<std::uint8_t> got;
        // At most 2000 rounds of about a millisecond, so a key that never comes costs some two
        // seconds and a short result, not a hang.
        for (int i = 0; i < 2000 && got.size() < n; ++i) {
            while (got.size() < n && door.key_ready()) got.push_back(door.read_key());
            if (got.size() < n) usleep(1000);
        }
        return got;
    }

    // The door looks at its consoles at most every couple of milliseconds;
    // asks until the wanted number is attached or the deadline passes.
    static bool attached_becomes(SocketConsole& door, int n) {
        for (int i = 0; i < 2000; ++i) {
            // Called for its side effect: this is where the door accepts new consoles, reads their
            // bytes and drops the ones it lets go. Without it attached() would not change during
            // the loop.
            door.key_ready();
            if (door.attached() == n) return true;
            usleep(1000);
        }
        return false;
    }
};

TEST_F(SocketTest, RefusesUnsafeDirectoriesAndWhatIsNotItsOwn) {
    std::string open_dir = dir + "/open", sticky = dir + "/sticky";
    mkdir(open_dir.c_str(), 0777);
    // mkdir applies the umask and would normally strip the write bits for others, so the mode is
    // set again; the same goes for the sticky directory below.
    chmod(open_dir.c_str(), 0777);
    mkdir(sticky.c_str(), 0777);
    chmod(sticky.c_str(), 01777);
    std::string file = dir + "/file.sock";
    std::ofstream(file) << "keep me";

    // Has to stay alive through the loop, as the case of another door needs somebody really
    // listening on live.sock.
    SocketConsole live("", false);
    std::string error;
    ASSERT_TRUE(live.listen_at(dir + "/live.sock", error)) << error;

    struct Case {
        const char* name;
        std::string path;
        const char* says;
    };
    const Case cases[] = {
        {"writable by others, not sticky", open_dir + "/n.sock", "writable by others and not sticky"},
        {"a plain file", file, "is not a socket"},
        {"another door listens", dir + "/live.sock", "another door"},
        {"no such directory", dir + "/none/n.sock", "No such file"},
        {"too long", dir + "/" + std::string(120, 'x'), "too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketConsole door("", false);
        std::string why;
        EXPECT_FALSE(door.listen_at(c.path, why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
    std::ifstream in(file);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep me");

    // Writable by everybody is acceptable once the sticky bit is set, since others then cannot
    // remove or rename the socket. This is the arrangement /tmp has.
    SocketConsole in_sticky("", false);
    EXPECT_TRUE(in_sticky.listen_at(sticky + "/n.sock", error)) << error;
}

TEST_F(SocketTest, StaleSocketIsReplacedAndTheNewOneIsTheOwnersAlone) {
    std::string path = dir + "/node1.sock";
    {
        // A socket nobody listens on any more, as a killed door leaves it.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.data(), path.size());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // Closing a bound Unix socket does not remove its name, so the file stays behind and
        // connecting to it is refused. That refusal sets it apart from the socket of a running
        // door.
        close(fd);
    }
    SocketConsole door(dir + "/node%N.sock", false);
    // The path holds %N, so the socket can only be made once the node number is known; this call
    // fills it in and starts listening.
    door.node_known(1);
    EXPECT_EQ(door.path(), path);
    struct stat st{};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The kernel completes the connection from the listen queue, so this succeeds without the door
    // having accepted anything.
    int c = connect_to(path);
    EXPECT_GE(c, 0);
    close(c);
    Cells s = blank_screen();
    door.close(s.data());
    EXPECT_NE(lstat(path.c_str(), &st), 0) << "the socket is removed at the end";
}

std::vector<std::string> notices;
void record_notice(std::string_view line) { notices.emplace_back(line); }

// The sysop's console never stops the caller's chat: a socket that cannot
// be made leaves the door going without one, and the sysop is told why.
TEST_F(SocketTest, ASocketThatCannotBeMadeLeavesTheDoorWithoutAConsole) {
    std::string file = dir + "/node2.sock";
    std::ofstream(file) << "x";
    notices.clear();
    Plat.notice = record_notice;
    SocketConsole door(dir + "/node%N.sock", false);
    door.node_known(2);
    // Taken back before the checks, so the recorder does not stay in the shared Plat for later
    // tests.
    Plat.notice = nullptr;
    EXPECT_TRUE(door.given_up());
    EXPECT_FALSE(door.shown());
    EXPECT_EQ(door.wait_fd(), -1);
    EXPECT_FALSE(door.key_ready());
    Cells s = blank_screen();
    // Presenting after giving up must be harmless and must not report again: exactly one notice is
    // expected below.
    door.present(s.data(), 1, 1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "no local console: " + file + " exists and is not a socket; the door leaves it alone; "
                          "the door goes on without one");
}

TEST_F(SocketTest, FirstTheWholeScreenThenOnlyChangesAndKeysComeBack) {
    SocketConsole door("", false);
    std::string error;
    ASSERT_TRUE(door.listen_at(dir + "/n.sock", error)) << error;
    Cells screen = blank_screen();
    put_text(screen, 1, 1, "before anybody came");
    // Nobody is attached yet. The door has to remember this screen and its cursor to be able to
    // send them to a console that comes later.
    door.present(screen.data(), 3, 4);

    int fd = connect_to(dir + "/n.sock");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(attached_becomes(door, 1));
    Mirror m;
    ASSERT_TRUE(m.feed(take(fd)));
    ASSERT_TRUE(m.reader.have_frame);
    EXPECT_EQ(std::memcmp(m.reader.cells.data(), screen.data(), screen.size()), 0);
    EXPECT_EQ(m.reader.cursor_col, 3);
    EXPECT_EQ(m.reader.cursor_row, 4);

    // The same screen again: not a byte.
    door.present(screen.data(), 3, 4);
    EXPECT_EQ(take(fd, 50), "");

    put_text(screen, 10, 10, "hi", 0x1E);
    door.present(screen.data(), 12, 10);
    std::string change = take(fd);
    // Two changed cells make one run of 5 + 4 bytes, and the cursor adds 3: 12 bytes, where a
    // whole screen takes 4000 for its cells alone.
    EXPECT_LT(change.size(), 20u);
    ASSERT_TRUE(m.feed(change));
    EXPECT_EQ(std::memcmp(m.reader.cells.data(), screen.data(), screen.size()), 0);

    // Keys, split across writes.
    std::string keys = {static_cast<char>(kConsoleProtocolVersion), 'K', 'o'};
    ASSERT_EQ(send(fd, keys.data(), keys.size(), 0), 3);
    std::string rest = {0, 'K', 0, 59, 'K', 13, 0};
    ASSERT_EQ(send(fd, rest.data(), rest.size(), 0), static_cast<ssize_t>(rest.size()));
    // A key with a character gives one byte and its scan code is dropped; a key with character 0
    // gives two. So 'o', function key 59 and Enter come out as four bytes, the first of them from
    // a message cut off before its last byte.
    EXPECT_EQ(keys_from(door, 4), (std::vector<std::uint8_t>{'o', 0, 59, 13}));

    door.beep();
    door.page(1, "Jan", "help");
    ASSERT_TRUE(m.feed(take(fd)));
    EXPECT_EQ(m.ev.beeps, 1);
    EXPECT_EQ(m.reader.page_reason, "help");

    // At the end the console hears of it and the door lets it go.
    door.close(screen.data());
    ASSERT_TRUE(m.feed(take(fd)));
    EXPECT_TRUE(m.ev.ended);
    char b;
    // Zero from recv means the door has closed its end, with nothing left unread after the end
    // message.
    EXPECT_EQ(recv(fd, &b, 1, 0), 0);
    close(fd);
}

TEST_F(SocketTest, AConsoleAttachingDuringAPageIsToldOfItUntilAKeyAnswers) {
    SocketConsole door("", false);
    std::string path = listening(door);
    // The page is made with no console attached, so it can only reach the late one if the door
    // keeps it.
    door.page(2, "Jan", "my upload");
    int late = connect_to(path);
    ASSERT_TRUE(attached_becomes(door, 1));
    Mirror m;
    ASSERT_TRUE(m.feed(take(late)));
    EXPECT_TRUE(m.ev.page);
    EXPECT_EQ(m.reader.page_reason, "my upload");

    std::string enter = {static_cast<char>(kConsoleProtocolVersion), 'K', 13, 0};
    send(late, enter.data(), enter.size(), 0);
    EXPECT_EQ(keys_from(door, 1), std::vector<std::uint8_t>{13});
    // The key from the first console has answered the page by now, so this one gets the screen
    // without it.
    int later = connect_to(path);
    ASSERT_TRUE(attached_becomes(door, 2));
    Mirror after;
    ASSERT_TRUE(after.feed(take(later)));
    EXPECT_TRUE(after.reader.have_frame);
    EXPECT_FALSE(after.ev.page);
    close(late);
    close(later);
}

TEST_F(SocketTest, MisbehavingConsolesAreLetGoAndTheOthersStay) {
    SocketConsole door("", false);
    std::string path = listening(door);
    Cells screen = blank_screen();

    int good = connect_to(path);
    ASSERT_TRUE(attached_becomes(door, 1));
    take(good);
    std::string hello(1, static_cast<char>(kConsoleProtocolVersion));
    // The version is sent once per connection. The key near the end of this test therefore starts
    // straight with 'K'.
    send(good, hello.data(), 1, 0);

    // Garbage, a half message that then turns into garbage, another version.
    const std::string bad[] = {
        std::string("\x01QQQQ", 5),
        std::string("\x01K", 2) + std::string("a\x00", 2) + "zz",
        std::string("\x07K a", 4),
    };
    for (const std::string& b : bad) {
        int fd = connect_to(path);
        ASSERT_TRUE(attached_becomes(door, 2));
        send(fd, b.data(), b.size(), 0);
        // Back to one means that only the offender went: the good console is the one that remains.
        EXPECT_TRUE(attached_becomes(door, 1));
        close(fd);
    }
    // Random bytes from many consoles in turn.
    unsigned seed = 99;
    // The door is not called inside this loop, so the connections wait in its listen queue,
    // already closed by the time it looks. Junk that happens to start with the right version could
    // form valid keys, which is why the keyboard is emptied afterwards; otherwise they would come
    // before the 'z' expected at the end.
    for (int k = 0; k < 20; ++k) {
        int fd = connect_to(path);
        std::string junk;
        for (int i = 0; i < 64; ++i) {
            seed = seed * 1103515245u + 12345u;
            junk += static_cast<char>(seed >> 16);
        }
        send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
        close(fd);
    }
    EXPECT_TRUE(attached_becomes(door, 1));
    while (door.key_ready()) door.read_key();

    // A console that never reads falls behind and goes; the good one reads
    // and stays.
    int sleeper = connect_to(path);
    ASSERT_TRUE(attached_becomes(door, 2)) << door.attached();
    for (int i = 0; i < 400 && door.attached() == 2; ++i) {
        // Each round shifts the alphabet by one, so every character changes and each present()
        // sends about a full screen. The unread bytes pile up for the sleeper until the door drops
        // it.
        for (int c = 0; c < kConsoleCells; ++c) screen[c * 2] = static_cast<std::uint8_t>('A' + (i + c) % 26);
        door.present(screen.data(), 1, 1);
        // Reading each round keeps the good console's own queue short; without this it would fall
        // behind just like the sleeper.
        take(good, 1);
        door.key_ready();
    }
    EXPECT_EQ(door.attached(), 1);
    close(sleeper);

    // The good console still sees every change and still types.
    take(good, 20);
    put_text(screen, 1, 1, "still here");
    door.present(screen.data(), 1, 1);
    // Cells travel as character and attribute.
    std::string cells;
    // The earlier screens held only capitals, so all ten cells differ and travel as one unbroken
    // run that can be searched for.
    for (char ch : std::string("still here")) cells += std::string{ch, 0x07};
    EXPECT_NE(take(good).find(cells), std::string::npos);
    std::string key = {'K', 'z', 0};
    send(good, key.data(), key.size(), 0);
    EXPECT_EQ(keys_from(door, 1), std::vector<std::uint8_t>{'z'});
    close(good);
}

TEST_F(SocketTest, ThousandConnectsInARowAndNoMoreThanTheMostAtOnce) {
    SocketConsole door("", false);
    std::string path = listening(door);
    // The door takes them as it looks at its socket; a console that finds
    // the queue full waits (here: tries again once the door has looked).
    for (int i = 0; i < 1000; ++i) {
        int fd = -1;
        for (int attempt = 0; attempt < 2000 && fd < 0; ++attempt) {
            // Must not block: with the queue full, only the key_ready() call below makes room, and
            // a blocked connect would never get there.
            fd = connect_to(path, true);
            if (fd < 0) {
                usleep(1000);
                door.key_ready();
            }
        }
        ASSERT_GE(fd, 0) << "connect " << i;
        close(fd);
    }
    EXPECT_TRUE(attached_becomes(door, 0));

    std::vector<int> fds;
    // The three extra connections succeed at the socket level, since the kernel queues them; the
    // limit shows only in attached().
    for (int i = 0; i < SocketConsole::kMaxConsoles + 3; ++i) fds.push_back(connect_to(path));
    EXPECT_TRUE(attached_becomes(door, SocketConsole::kMaxConsoles));
    for (int fd : fds) close(fd);
    EXPECT_TRUE(attached_becomes(door, 0));
}

TEST_F(SocketTest, TheSocketPathNamesTheNode) {
    EXPECT_EQ(console_socket_path("/run/vexo/node%N.sock", 12), "/run/vexo/node12.sock");
    // Each %N is replaced, not just the first, and a lone % stays as it is.
    EXPECT_EQ(console_socket_path("/a%N/b%N%", 3), "/a3/b3%");
    EXPECT_EQ(console_socket_path("/fixed.sock", 3), "/fixed.sock");
}

// ---- the page command

TEST(PageCommand, WordsAreSplitWithoutAShell) {
    struct Case {
        const char* command;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"notify  page", {"notify", "page"}},
        {"sh -c 'echo \"$VEXOCHAT_PAGE_NAME\" > out'", {"sh", "-c", "echo \"$VEXOCHAT_PAGE_NAME\" > out"}},
        {"a\\ b \"c d\" e\"f\"g", {"a b", "c d", "efg"}},
        {"   ", {}},
        {"'unclosed quote", {"unclosed quote"}},
        {"x ''", {"x", ""}},
    };
    // Quotes join with the text around them, so e"f"g is one word; '' makes an empty word, while
    // blanks alone make none. A quote left open runs to the end of the command.
    for (const Case& c : cases) EXPECT_EQ(split_command_words(c.command), c.words) << c.command;
}

TEST(PageCommand, RunsWithThePageInItsEnvironmentNeverInItsWords) {
    std::string out = std::filesystem::current_path().string() + "/page-env.txt";
    std::string script = std::filesystem::current_path().string() + "/page.sh";
    // The script writes a temporary file and then renames it, so the loop below sees either no
    // file or the whole line.
    std::ofstream(script) << "#!/bin/sh\n"
                             "printf '%s|%s|%s|%s\\n' \"$VEXOCHAT_PAGE_NAME\" \"$VEXOCHAT_PAGE_NODE\" "
                             "\"$VEXOCHAT_PAGE_REASON\" \"$#\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n";
    chmod(script.c_str(), 0755);
    PageDetails page;
    page.node = 4;
    page.name = "J\x84n $(touch pwned)";  // the ä of code page 437
    page.reason = "it's `broken`; rm -rf /";
    // The single quotes keep each path one word even if the directory's name has blanks in it.
    ASSERT_TRUE(start_page_command("'" + script + "' '" + out + "'", page));
    std::string line;
    for (int i = 0; i < 5000 && line.empty(); ++i) {
        std::ifstream in(out);
        std::getline(in, line);
        if (line.empty()) usleep(1000);
    }
    // Byte 0x84 arrives as UTF-8 C3 A4. The final 1 is the script's argument count: only the
    // output path, nothing from the page. The $(...) and backquotes come through as plain text.
    EXPECT_EQ(line, "J\xC3\xA4n $(touch pwned)|4|it's `broken`; rm -rf /|1");
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(start_page_command("  ", page));
}

}  // namespace
