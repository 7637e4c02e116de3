/*
 * Checks the keyboard ring, which takes keys as a character with a scan code and hands them back
 * one value per read. A key whose character is 0 takes two reads, 0 and then the scan code, so the
 * buffer has to remember a scan code still due outside the ring.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/key_buffer.h"

namespace {

// A scan code still due counts as ready, so the loop never stops between the two halves of an
// extended key.
std::vector<int> drain(KeyBuffer& kb) {
    std::vector<int> out;
    while (key_buffer_ready(kb)) out.push_back(key_buffer_read(kb));
    return out;
}

TEST(KeyBuffer, ExtendedKeyReadsAsZeroThenScanCode) {
    KeyBuffer kb;
    key_buffer_push(kb, 'a', 30);
    key_buffer_push(kb, 0, 35);  // ALT-H
    key_buffer_push(kb, 13, 28);
    EXPECT_EQ(drain(kb), (std::vector<int>{'a', 0, 35, 13}));
    EXPECT_EQ(key_buffer_read(kb), 0);  // nothing waits
}

TEST(KeyBuffer, ScanCodeStaysDueWhenTheRingIsEmpty) {
    KeyBuffer kb;
    key_buffer_push(kb, 0, 72);
    EXPECT_EQ(key_buffer_read(kb), 0);
    EXPECT_TRUE(key_buffer_ready(kb));
    EXPECT_EQ(key_buffer_free(kb), 15);  // the word has left the ring
    EXPECT_EQ(key_buffer_read(kb), 72);
    EXPECT_FALSE(key_buffer_ready(kb));
}

TEST(KeyBuffer, HoldsFifteenKeysAndDropsTheSixteenth) {
    KeyBuffer kb;
    // Scan code 0 does no harm here: with a nonzero character a key reads as that character alone.
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(key_buffer_push(kb, static_cast<std::uint8_t>('a' + i), 0)) << i;
    EXPECT_EQ(key_buffer_free(kb), 0);
    EXPECT_FALSE(key_buffer_push(kb, 'z', 0));
    EXPECT_EQ(key_buffer_read(kb), 'a');
    EXPECT_TRUE(key_buffer_push(kb, 'z', 0));  // reading made room
    std::vector<int> rest = drain(kb);
    ASSERT_EQ(rest.size(), 15u);
    EXPECT_EQ(rest.front(), 'b');
    EXPECT_EQ(rest.back(), 'z');
}

TEST(KeyBuffer, KeepsOrderAcrossTheRingsEnd) {
    KeyBuffer kb;
    std::vector<int> expected, got;
    int next = 1;  // 0 would be an extended key
    // Keep about ten keys in flight while the ring wraps several times.
    for (int round = 0; round < 60; ++round) {
        // Three keys in and two out fill the ring step by step; once it is nearly full the free
        // check cuts the pushes, so expected holds only keys that were accepted.
        for (int k = 0; k < 3 && key_buffer_free(kb) > 0; ++k) {
            key_buffer_push(kb, static_cast<std::uint8_t>(next), 0);
            expected.push_back(next);
            next = next % 200 + 1;
        }
        for (int k = 0; k < 2 && key_buffer_ready(kb); ++k) got.push_back(key_buffer_read(kb));
    }
    for (int v : drain(kb)) got.push_back(v);
    EXPECT_EQ(got, expected);
}

// At the clear, 59 is due and 'x' still waits in the ring; both must go, or the next read would
// return half of an old key.
TEST(KeyBuffer, ClearDropsKeysAndADueScanCode) {
    KeyBuffer kb;
    key_buffer_push(kb, 0, 59);
    key_buffer_push(kb, 'x', 0);
    key_buffer_read(kb);  // the 0 of F1
    key_buffer_clear(kb);
    EXPECT_FALSE(key_buffer_ready(kb));
    EXPECT_EQ(key_buffer_free(kb), 15);
}

}  // namespace
