#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "door/door_fixture.h"
#include "door/fossil.h"
#include "door/output.h"
#include "door/startup.h"

namespace {

using door_test::DoorSession;

class Fossil : public DoorSession {
protected:
    void SetUp() override {
        DoorSession::SetUp();
        start_remote();
        // Time slices given up while the session starts must not count towards those the tests
        // expect from a send.
        fake.clock.slices = 0;
    }
    void send(const std::string& s) {
        remote_send(s.size(), reinterpret_cast<const std::uint8_t*>(s.data()));
    }
};

// The calls are the length divided by take_per_call, rounded up, with one slice given up between
// two calls. 95 bytes at 10 per call make nine full calls and one of 5, so 10 calls and 9 slices.
// An empty text still makes one call.
struct SendCase {
    const char* name;
    std::size_t length;
    std::size_t take_per_call;  // 0: the driver takes everything
    int calls;
    int slices;
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class Send : public Fossil, public ::testing::WithParamInterface<SendCase> {};

TEST_P(Send, OffersTheRestUntilAllIsTaken) {
    const SendCase& c = GetParam();
    fake.link.take_per_call = c.take_per_call;
    std::string text;
    // Running through the alphabet makes a lost, repeated or misplaced piece show up in the
    // received text.
    for (std::size_t i = 0; i < c.length; ++i) text += static_cast<char>('A' + i % 26);
    send(text);
    EXPECT_EQ(fake.link.tx, text);
    EXPECT_EQ(fake.link.send_calls, c.calls);
    EXPECT_EQ(fake.clock.slices, c.slices);
}

INSTANTIATE_TEST_SUITE_P(
    RemoteSend, Send,
    ::testing::Values(
        SendCase{"OneBlock", 100, 0, 1, 0},
        SendCase{"TenBytesPerCall", 100, 10, 10, 9},
        SendCase{"UnevenLastCall", 95, 10, 10, 9},
        SendCase{"FullText", 255, 0, 1, 0},
        SendCase{"FullTextSlowly", 255, 1, 255, 254},
        SendCase{"NothingStillCallsOnce", 0, 0, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fossil, SlowLineRunsTheSupervisionOnlyWithRecords) {
    // At one byte per call, the number of tries equals the length of the text.
    fake.link.take_per_call = 1;
    Door.PollCount = 0;
    send(std::string(30, 'x'));
    EXPECT_EQ(Door.PollCount, 0);
    Door.RecordsLoaded = true;
    send(std::string(30, 'x'));
    // The 25th try polls; the next poll would come 24 tries later.
    EXPECT_EQ(Door.PollCount, 1);
    // 49 tries poll at the 25th and again at the 49th, which takes the count from 1 to 3.
    send(std::string(49, 'x'));
    EXPECT_EQ(Door.PollCount, 3);
}

// A line that has lost its caller and takes nothing any more.
class DeadLink : public Link {
public:
    int send_calls = 0;
    bool carrier() override { return false; }
    bool data_ready() override { return false; }
    int read_byte() override { return -1; }
    std::size_t send(const std::uint8_t*, std::size_t) override {
        ++send_calls;
        return 0;
    }
    void set_dtr(bool) override {}
    void purge_input() override {}
    void purge_output() override {}
};

// The link never takes a byte, so a loop that waited for the rest without looking at the carrier
// would not end. One offer is made and the text is given up.
TEST_F(Fossil, LineWithoutCarrierDoesNotHoldTheSend) {
    DeadLink dead;
    Plat.link = &dead;
    send("into the void");
    EXPECT_EQ(dead.send_calls, 1);
    // The dead link is a local object, so Plat.link must be pointed back before it goes out of
    // scope.
    Plat.link = &fake.link;
}

TEST_F(Fossil, CarrierAndDataReadyFromTheStatus) {
    EXPECT_TRUE(fossil_carrier());
    // Bit 0x80 of the status stands for the carrier and bit 0x0100 for waiting input. Each check
    // of a bit follows a query, which brings the status up to date.
    EXPECT_EQ(Door.FossilStatus & 0x80, 0x80);
    EXPECT_FALSE(fossil_data_ready());
    fake.link.arrive("k");
    EXPECT_TRUE(fossil_data_ready());
    EXPECT_EQ(Door.FossilStatus & 0x0100, 0x0100);
    EXPECT_EQ(fossil_read(), 'k');
    fake.link.carrier_present = false;
    EXPECT_FALSE(fossil_carrier());
    EXPECT_EQ(Door.FossilStatus & 0x80, 0);
}

// A look that found a byte answers the looks after it until something takes
// the byte: a read, a purge, or another program that had the line (the
// driver is started again after it).
TEST_F(Fossil, AByteFoundWaitingIsLookedForAgainOnceTaken) {
    fake.link.arrive("ab");
    EXPECT_TRUE(fossil_data_ready());
    EXPECT_EQ(fossil_read(), 'a');
    EXPECT_TRUE(fossil_data_ready());
    EXPECT_EQ(fossil_read(), 'b');
    EXPECT_FALSE(fossil_data_ready());

    fake.link.arrive("c");
    EXPECT_TRUE(fossil_data_ready());
    fossil_purge_input();
    EXPECT_FALSE(fossil_data_ready());

    fake.link.arrive("d");
    EXPECT_TRUE(fossil_data_ready());
    fake.link.rx.clear();  // the program read it
    fossil_start();
    EXPECT_FALSE(fossil_data_ready());
    fake.link.arrive("e");
    EXPECT_TRUE(fossil_data_ready());
    EXPECT_EQ(fossil_read(), 'e');
}

// The bytes a look counted are read without looking again, up to a CR: the
// NUL that may follow it is no byte to wait for.
TEST_F(Fossil, ACountedByteAfterACrIsLookedForAgain) {
    fake.link.arrive("ab\r");
    fake.link.arrive(std::string(1, '\0'));
    EXPECT_TRUE(fossil_data_ready());
    EXPECT_EQ(fossil_read(), 'a');
    EXPECT_EQ(fossil_read(), 'b');
    EXPECT_TRUE(fossil_data_ready());
    EXPECT_EQ(fossil_read(), '\r');
    EXPECT_FALSE(fossil_data_ready());
    fake.link.arrive("c");
    EXPECT_TRUE(fossil_data_ready());
    EXPECT_EQ(fossil_read(), 'c');
}

TEST_F(Fossil, DtrAndPurgesReachTheLine) {
    fossil_set_dtr(false);
    fossil_set_dtr(true);
    EXPECT_EQ(fake.link.dtr_changes, (std::vector<bool>{false, true}));
    fake.link.arrive("abc");
    fossil_purge_input();
    fossil_purge_output();
    EXPECT_TRUE(fake.link.rx.empty());
    EXPECT_EQ(fake.link.purge_output_calls, 1);
}

// SetUp has already opened the line, so both a second fossil_init and fossil_start must leave the
// opening count at 1.
TEST_F(Fossil, SecondInitAnswersWithoutOpeningAgain) {
    EXPECT_EQ(fake.link_opened, 1);
    EXPECT_TRUE(fossil_init(1));
    fossil_start();
    EXPECT_EQ(fake.link_opened, 1);
    EXPECT_EQ(Door.FossilPortIndex, 0);
}

TEST_F(DoorSession, LocalSessionLeavesTheDriverAlone) {
    start({"-L"});
    door_write("nothing goes out");
    fossil_purge_output();
    fossil_purge_input();
    // 0xFFFF is the index while no port is in use; the first port has index 0.
    EXPECT_EQ(Door.FossilPortIndex, 0xFFFF);
    EXPECT_FALSE(fossil_carrier());
    EXPECT_FALSE(fossil_data_ready());
    EXPECT_EQ(fake.link_opened, 0);
    EXPECT_EQ(fake.link.send_calls, 0);
    EXPECT_EQ(fake.link.purge_output_calls, 0);
    // Even the carrier query must answer without asking the link.
    EXPECT_EQ(fake.link.carrier_calls, 0);
}

TEST_F(DoorSession, LocalModeAfterALostLineSendsNothing) {
    start_remote();
    // The link stays open here, so the mode itself has to stop the output, not the lack of a link.
    Door.LocalMode = true;
    door_write("quiet");
    fossil_purge_output();
    EXPECT_EQ(fake.link.send_calls, 0);
    EXPECT_EQ(fake.link.purge_output_calls, 0);
}

std::string notice_seen;
FakeLink* notice_link = nullptr;
// Stands in for the platform's opener, which gives its notice before there is a link to return. It
// is a plain function, so the globals above carry its data.
Link* opener_with_notice(int port_index, LinkNotice notice) {
    notice_seen = "port " + std::to_string(port_index);
    notice("Waiting for a caller");
    return notice_link;
}

TEST_F(DoorSession, NoticeWhileOpeningShowsOnTheLocalScreen) {
    notice_link = &fake.link;
    Plat.open_link = opener_with_notice;
    int presents = fake.screen.presents;
    start({"/B9600", "/P3"});
    // The port given as /P3 reaches the opener counted from zero.
    EXPECT_EQ(notice_seen, "port 2");
    EXPECT_EQ(screen_row(1).substr(0, 20), "Waiting for a caller");
    EXPECT_GT(fake.screen.presents, presents);
    EXPECT_EQ(Plat.link, &fake.link);
}

}  // namespace

namespace {

using door_test::DoorSession;

// A caller whose terminal stopped reading: the line takes nothing. The door
// waits for it only so long, then keeps the rest of the text aside and drops
// whole texts until the line moves again; the local screen is drawn all
// along, and what was kept goes first once the line takes bytes again.
class StalledLine : public DoorSession {
protected:
    void SetUp() override {
        DoorSession::SetUp();
        start_remote();
    }
};

TEST_F(StalledLine, WaitsAFewSecondsThenDropsWholeTextsAndResumesInOrder) {
    // Once the line moves again, the ten characters kept aside go out as 4, 4 and 2.
    fake.link.take_per_call = 4;
    fake.link.full = true;
    std::int64_t t0 = fake.clock.now_hundredths;
    door_write("first text");
    std::int64_t waited = fake.clock.now_hundredths - t0;
    // The fake clock counts hundredths, so the door gives up on the line after about two seconds.
    EXPECT_GE(waited, 200);
    EXPECT_LE(waited, 230);
    EXPECT_EQ(fossil_dropped_texts(), 0u);  // kept aside, not dropped

    t0 = fake.clock.now_hundredths;
    for (int i = 0; i < 100; ++i) door_write("@X0Edropped");
    EXPECT_EQ(fake.clock.now_hundredths, t0) << "a stalled line holds the door no more";
    EXPECT_EQ(fossil_dropped_texts(), 100u);
    EXPECT_EQ(screen_row(1).substr(0, 10), "first text") << "the local screen is drawn all along";
    // The dropped texts held a colour change the caller never got, so the remote colour is set to
    // unknown. That is why the next text is sent with a full colour sequence, ESC[0;37m.
    EXPECT_EQ(Door.RemoteFg, -1) << "the caller missed colours";

    // The caller reads again: the kept text first, in pieces, then new ones.
    fake.link.full = false;
    door_write("@X07after");
    EXPECT_EQ(fake.link.tx, "first text\x1B[0;37mafter");
    EXPECT_EQ(fossil_dropped_texts(), 100u);
}

TEST_F(StalledLine, TheEndWaitsForNoStalledLine) {
    fake.link.full = true;
    door_write("kept aside");
    // The clock is read after door_write has used up its wait, so any further wait at the end
    // would show.
    std::int64_t t0 = fake.clock.now_hundredths;
    fossil_finish_output();
    EXPECT_EQ(fake.clock.now_hundredths, t0);
}

}  // namespace
