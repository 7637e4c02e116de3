/*
 * Checks the telnet layer between a caller's line and the door's data: incoming bytes lose their
 * commands and produce answers, outgoing bytes have IAC doubled, and the length of one unit can be
 * asked. The receiving cases are rows of input, expected data and expected answers. Each row runs
 * once for every place its input can be cut in two, because the receiver must carry a
 * half-finished command over to the next block. Some rows send the door's offers first, since
 * these decide whether a request still needs an answer.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <string>

#include "platform/telnet.h"

namespace {

// Takes ints because values above 127 could not stand in a braced list of signed chars. Zero bytes
// are kept, as the string is built by length.
std::string b(std::initializer_list<int> bytes) {
    std::string s;
    for (int v : bytes) s += static_cast<char>(v);
    return s;
}

// Telnet's command bytes: IAC opens every command, and option data stands between IAC SB and IAC
// SE.
constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr int NOP = 241, AYT = 246, GA = 249;
constexpr int ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

struct ReceiveCase {
    const char* name;
    bool offered;  // the door sent its WILL ECHO, WILL SGA first
    std::string in;
    std::string data;
    // Answers only; the bytes of the opening offers are collected separately and not compared
    // here.
    std::string replies;
};

// An answer is due only when a request changes something, which keeps two ends from answering each
// other without end. DO ECHO sent twice without an offer gives one WILL ECHO, and after an offer
// it gives none, as the offer already said it.
const ReceiveCase kReceiveCases[] = {
    {"plain text passes", false, "hello", "hello", ""},
    {"IAC IAC is one 255", false, "a" + b({IAC, IAC}) + "b", "a\xFF" "b", ""},
    {"CR NUL is CR", false, std::string("x\r\0y", 4), "x\ry", ""},
    {"CR LF is CR", false, "x\r\ny", "x\ry", ""},
    {"CR before other bytes stays", false, "\rA\r\r\n", "\rA\r\r", ""},
    {"CR then IAC IAC", false, "\r" + b({IAC, IAC}), "\r\xFF", ""},
    {"one-byte commands vanish", false, "a" + b({IAC, NOP}) + "b" + b({IAC, GA}) + "c" + b({IAC, AYT}), "abc", ""},
    {"DO for an offered option needs no answer", true, b({IAC, DO, ECHO, IAC, DO, SGA}) + "k", "k", ""},
    {"DO unoffered ECHO is agreed once", false, b({IAC, DO, ECHO, IAC, DO, ECHO}), "", b({IAC, WILL, ECHO})},
    {"DO for anything else is refused", true, b({IAC, DO, NAWS}), "", b({IAC, WONT, NAWS})},
    {"WILL from the caller is refused", false, b({IAC, WILL, TTYPE, IAC, WILL, ECHO}), "",
     b({IAC, DONT, TTYPE, IAC, DONT, ECHO})},
    {"WILL SGA is accepted once", false, b({IAC, WILL, SGA, IAC, WILL, SGA}), "", b({IAC, DO, SGA})},
    {"WONT SGA after accepting it", false, b({IAC, WILL, SGA, IAC, WONT, SGA}), "", b({IAC, DO, SGA, IAC, DONT, SGA})},
    {"WONT for what is off needs no answer", false, b({IAC, WONT, SGA, IAC, WONT, NAWS}), "", ""},
    {"DONT answering our offer needs no answer", true, b({IAC, DONT, ECHO}), "", ""},
    {"DONT after agreeing is confirmed once", true, b({IAC, DO, ECHO, IAC, DONT, ECHO, IAC, DONT, ECHO}), "",
     b({IAC, WONT, ECHO})},
    {"DO again after DONT is agreed again", true, b({IAC, DONT, ECHO, IAC, DO, ECHO}), "", b({IAC, WILL, ECHO})},
    {"DONT for anything else needs no answer", false, b({IAC, DONT, NAWS}), "", ""},
    {"subnegotiation is swallowed", false, "a" + b({IAC, SB, TTYPE, 1, IAC, SE}) + "b", "ab", ""},
    {"IAC IAC inside a subnegotiation", false, b({IAC, SB, NAWS, 0, IAC, IAC, 0, 24, IAC, SE}) + "x", "x", ""},
    {"text inside a subnegotiation is not data", false, b({IAC, SB, TTYPE, 0}) + "zz\r" + b({IAC, SE}) + "ok", "ok",
     ""},
    {"broken subnegotiation gives up, text after it draws", false, b({IAC, SB, ECHO, IAC}) + "qhi", "hi", ""},
    {"a client's opening burst", true,
     b({IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, NAWS, IAC, WILL, TTYPE, IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE}) + "x",
     "x", b({IAC, DONT, NAWS, IAC, DONT, TTYPE})},
};

class TelnetReceive : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(TelnetReceive, WholeAndSplitAtEveryOffset) {
    const ReceiveCase& c = GetParam();
    const auto* in = reinterpret_cast<const std::uint8_t*>(c.in.data());
    // Cuts at 0 and at the full length pass one empty block and the whole input in the other, so
    // an empty block must change nothing.
    for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
        // A new receiver for each cut, as the options agreed in one run would change the answers
        // in the next.
        TelnetReceiver t;
        std::string offers, data, replies;
        if (c.offered) telnet_offer(t, offers);
        telnet_receive_block(t, in, cut, data, replies);
        telnet_receive_block(t, in + cut, c.in.size() - cut, data, replies);
        EXPECT_EQ(data, c.data) << "split at " << cut;
        EXPECT_EQ(replies, c.replies) << "split at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TelnetReceive, ::testing::ValuesIn(kReceiveCases),
                         [](const auto& info) {
                             // Test names may not hold blanks or punctuation, so these become
                             // underscores; two case names must still differ after that.
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST(TelnetOffer, OffersEchoAndSuppressGoAhead) {
    TelnetReceiver t;
    std::string replies;
    telnet_offer(t, replies);
    EXPECT_EQ(replies, b({IAC, WILL, ECHO, IAC, WILL, SGA}));
}

struct EscapeCase {
    std::string in;
    std::size_t room;
    // Input bytes used up, which can be fewer than given when the room runs out; the rest is left
    // for another call.
    std::size_t taken;
    std::string out;
};

TEST(TelnetEscape, DoublesIacAndNeverSplitsIt) {
    // A doubled IAC needs two places. With a, 255, b and room for 2, only a is taken and one place
    // stays empty; room for 3 takes two bytes and writes three.
    const EscapeCase cases[] = {
        {"ab", 10, 2, "ab"},
        {"\xFF", 10, 1, b({IAC, IAC})},
        {"a\xFF" "b", 2, 1, "a"},
        {"a\xFF" "b", 3, 2, "a" + b({IAC, IAC})},
        {"a\xFF" "b", 4, 3, "a" + b({IAC, IAC}) + "b"},
        {"abc", 0, 0, ""},
        {"", 5, 0, ""},
    };
    for (const EscapeCase& c : cases) {
        std::uint8_t out[16] = {};
        // Starts at a value no case expects, so a call that fails to set it is noticed even when
        // nothing is written.
        std::size_t written = 99;
        std::size_t taken = telnet_escape(reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size(), out,
                                          c.room, written);
        EXPECT_EQ(taken, c.taken) << "room " << c.room;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), c.out) << "room " << c.room;
    }
}

TEST(TelnetUnitLength, DataCommandsAndNegotiations) {
    // An IAC with nothing after it counts as 1, so the length never goes past the bytes given.
    const struct {
        std::string bytes;
        std::size_t len;
    } cases[] = {
        {"a", 1},
        {b({IAC, IAC}), 2},
        {b({IAC, NOP}), 2},
        {b({IAC, WILL, ECHO}), 3},
        {b({IAC, DONT, NAWS}), 3},
        {b({IAC}), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(telnet_unit_length(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()), c.len);
}

}  // namespace
