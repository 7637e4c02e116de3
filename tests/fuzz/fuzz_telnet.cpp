// Feeds the telnet layer of a link what a caller's client may send: the
// receive machine, byte by byte and in blocks cut where the first input
// byte says, must agree, never yield more data than it was given, and
// answer with whole commands only; the send side's doubling of 255 takes
// every byte and writes each one as itself or, for 255, as IAC IAC.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/telnet.h"

namespace {

// Replies are whole commands: IAC, a verb, an option.
void check_replies(const std::string& replies) {
    if (replies.size() % 3 != 0) std::abort();
    for (std::size_t i = 0; i < replies.size(); i += 3) {
        auto verb = static_cast<std::uint8_t>(replies[i + 1]);
        if (static_cast<std::uint8_t>(replies[i]) != telnet::kIac) std::abort();
        if (verb < telnet::kWill || verb > telnet::kDont) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t cut = data[0] % 17 + 1;
    const std::uint8_t* in = data + 1;
    const std::size_t n = size - 1;

    TelnetReceiver one, blocks;
    std::string replies_one, replies_blocks;
    telnet_offer(one, replies_one);
    telnet_offer(blocks, replies_blocks);
    std::string data_one, data_blocks;
    for (std::size_t i = 0; i < n; ++i) {
        int b = telnet_receive(one, in[i], replies_one);
        if (b < -1 || b > 255) std::abort();
        if (b >= 0) data_one.push_back(static_cast<char>(b));
    }
    for (std::size_t i = 0; i < n; i += cut)
        telnet_receive_block(blocks, in + i, n - i < cut ? n - i : cut, data_blocks, replies_blocks);
    if (data_one != data_blocks || replies_one != replies_blocks) std::abort();
    if (one.state != blocks.state) std::abort();
    if (data_one.size() > n) std::abort();
    check_replies(replies_one);

    // Every unit is 1 to 3 bytes and never longer than what is there.
    for (std::size_t i = 0; i < n;) {
        std::size_t len = telnet_unit_length(in + i, n - i);
        if (len < 1 || len > 3 || len > n - i) std::abort();
        i += len;
    }

    // The send side, into room of the cut's size at a time.
    std::string sent;
    std::size_t taken_total = 0;
    while (taken_total < n) {
        std::uint8_t out[18];
        std::size_t written = 0;
        std::size_t taken = telnet_escape(in + taken_total, n - taken_total, out, cut + 1, written);
        if (written > cut + 1 || taken > written) std::abort();
        if (taken == 0) break;  // only a room of one before a 255 takes nothing
        sent.append(reinterpret_cast<const char*>(out), written);
        taken_total += taken;
    }
    std::string expected;
    for (std::size_t i = 0; i < taken_total; ++i) {
        expected.push_back(static_cast<char>(in[i]));
        if (in[i] == telnet::kIac) expected.push_back(static_cast<char>(telnet::kIac));
    }
    if (sent != expected) std::abort();
    if (cut + 1 >= 2 && taken_total != n) std::abort();
    return 0;
}
