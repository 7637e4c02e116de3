/*
 * Runs terminal byte streams through the key decoder and compares the PC keys that come out with
 * expected ones. A table of cases goes through decode, which gives each case its own decoder,
 * feeds it byte by byte and signals a timeout after each chunk. Two further tests drive the
 * decoder directly: one watches when it holds an unfinished sequence, the other throws random
 * bytes at it. The decoder keeps its state between feeds and appends finished keys to the caller's
 * vector, so a sequence may span many feeds but not a timeout.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/key_decoder.h"

namespace {

// Key numbers as the door counts them: a character, or 256 + scan code.
int key_number(PcKey k) { return k.ch != 0 ? k.ch : 256 + k.scan; }

// Feeds the chunks with a pause (the timeout) after each one.
std::vector<int> decode(const std::vector<std::string>& chunks) {
    // One decoder serves all chunks, so anything a timeout failed to clear would spoil the next
    // chunk: "\x1B" then "[A" must give 27, 91, 65 and not the arrow 328.
    KeyDecoder d;
    std::vector<PcKey> keys;
    for (const std::string& chunk : chunks) {
        // Plain char may be signed; the cast makes \xE8 the byte 232 instead of -24.
        for (char c : chunk) key_decoder_feed(d, static_cast<std::uint8_t>(c), keys);
        // The pause settles what is still open: a lone ESC becomes key 27, ESC O becomes ALT-O
        // (280), and an unfinished "\x1B[1;3" yields nothing.
        key_decoder_timeout(d, keys);
    }
    // As plain numbers, characters and extended keys fit in one list: scan code 72 becomes 328.
    // The scan code of a key that also has a character is lost here, so the table cannot check it.
    std::vector<int> out;
    for (PcKey k : keys) out.push_back(key_number(k));
    return out;
}

struct Case {
    const char* name;
    std::vector<std::string> chunks;  // a pause follows each chunk
    // The keys of all chunks together, in order.
    std::vector<int> keys;
};

// Some literals are split, as in "\x1B" "e", because a hex escape swallows every hex digit after
// it. The NUL byte needs the std::string(1, '\0') form, since a string built from a literal would
// end before it.
const Case kCases[] = {
    // Plain keys
    {"letters", {"abc"}, {97, 98, 99}},
    {"Enter", {"\r"}, {13}},
    {"Backspace as DEL", {"\x7F"}, {8}},
    {"Backspace as BS", {"\b"}, {8}},
    {"TAB and CTRL-letters", {"\t\x01\x1A"}, {9, 1, 26}},
    {"CTRL-@ is an extended key", {std::string(1, '\0')}, {256 + 3}},
    {"lone ESC", {"\x1B"}, {27}},
    {"two lone ESCs", {"\x1B\x1B"}, {27, 27}},
    {"three lone ESCs", {"\x1B\x1B\x1B"}, {27, 27, 27}},
    {"ESC, a pause, then [A", {"\x1B", "[A"}, {27, 91, 65}},
    {"ESC with something ALT cannot make", {"\x1B."}, {27, 46}},
    {"ESC [ typed by hand", {"\x1B["}, {27, 91}},
    {"ESC O alone is ALT-O", {"\x1BO"}, {256 + 24}},

    // Cursor and editing keys, in the forms terminals send them
    {"arrows", {"\x1B[A\x1B[B\x1B[D\x1B[C"}, {328, 336, 331, 333}},
    {"arrows in application mode", {"\x1BOA\x1BOB\x1BOD\x1BOC"}, {328, 336, 331, 333}},
    {"modified arrow is the arrow", {"\x1B[1;5A\x1B[1;3D"}, {328, 331}},
    {"Home and End", {"\x1B[H\x1B[F\x1BOH\x1BOF"}, {327, 335, 327, 335}},
    {"Home and End with tildes", {"\x1B[1~\x1B[4~\x1B[7~\x1B[8~"}, {327, 335, 327, 335}},
    {"Insert Delete PgUp PgDn", {"\x1B[2~\x1B[3~\x1B[5~\x1B[6~"}, {338, 339, 329, 337}},
    {"Shift-TAB", {"\x1B[Z"}, {256 + 15}},
    {"keypad Enter", {"\x1BOM"}, {13}},

    // Function keys
    {"F1 to F4", {"\x1BOP\x1BOQ\x1BOR\x1BOS"}, {315, 316, 317, 318}},
    {"F1 to F4 with tildes", {"\x1B[11~\x1B[12~\x1B[13~\x1B[14~"}, {315, 316, 317, 318}},
    {"F5 to F10", {"\x1B[15~\x1B[17~\x1B[18~\x1B[19~\x1B[20~\x1B[21~"}, {319, 320, 321, 322, 323, 324}},
    {"F1 to F5 of the Linux console", {"\x1B[[A\x1B[[B\x1B[[C\x1B[[D\x1B[[E"}, {315, 316, 317, 318, 319}},
    {"ALT-F1 to ALT-F4", {"\x1B[1;3P\x1B[1;3Q\x1B[1;3R\x1B[1;3S"}, {360, 361, 362, 363}},
    {"ALT-F5 to ALT-F10", {"\x1B[15;3~\x1B[17;3~\x1B[18;3~\x1B[19;3~\x1B[20;3~\x1B[21;3~"},
     {364, 365, 366, 367, 368, 369}},
    {"ALT-F keys by an ESC prefix", {"\x1B\x1BOP\x1B\x1B[21~\x1B\x1B[[A"}, {360, 369, 360}},
    {"ALT-F1 with the modifier after O", {"\x1BO3P"}, {360}},
    {"Shift-F1, CTRL-F1, CTRL-ALT-F1", {"\x1B[1;2P\x1B[1;5P\x1B[1;7P"}, {256 + 84, 256 + 94, 360}},
    {"F11 and F12", {"\x1B[23~\x1B[24~\x1B[24;3~"}, {256 + 133, 256 + 134, 256 + 140}},

    // ALT and a character
    {"ALT-letters, top row", {"\x1Bq\x1Bw\x1B" "e\x1Br\x1Bt\x1By\x1Bu\x1Bi\x1Bo\x1Bp"},
     {256 + 16, 256 + 17, 256 + 18, 256 + 19, 256 + 20, 256 + 21, 256 + 22, 256 + 23, 256 + 24, 256 + 25}},
    {"ALT-letters, middle row", {"\x1B" "a\x1Bs\x1B" "d\x1B" "f\x1Bg\x1Bh\x1Bj\x1Bk\x1Bl"},
     {256 + 30, 256 + 31, 256 + 32, 256 + 33, 256 + 34, 256 + 35, 256 + 36, 256 + 37, 256 + 38}},
    {"ALT-letters, bottom row", {"\x1Bz\x1Bx\x1B" "c\x1Bv\x1B" "b\x1Bn\x1Bm"},
     {256 + 44, 256 + 45, 256 + 46, 256 + 47, 256 + 48, 256 + 49, 256 + 50}},
    {"ALT with a capital", {"\x1BH\x1BZ"}, {291, 300}},
    {"ALT-digits", {"\x1B" "1\x1B" "0\x1B="}, {256 + 120, 256 + 129, 256 + 131}},
    {"ESC ESC letter", {"\x1B\x1Bx"}, {27, 256 + 45}},
    {"meta bit on a letter", {"\xE8"}, {291}},
    {"meta bit that is no character start", {"\xC1"}, {256 + 30}},
    {"meta letter followed by a key", {"\xE1x"}, {256 + 30, 'x'}},

    // Typed characters in UTF-8
    {"accented letter", {"\xC3\xA9"}, {130}},
    {"block and box characters", {"\xE2\x96\xA0\xE2\x96\x91\xE2\x95\x90"}, {254, 176, 205}},
    {"no-break space is a blank", {"\xC2\xA0"}, {' '}},
    {"character outside the code page", {"\xE2\x98\x83" "a"}, {97}},
    {"look-alikes: curly quote, ellipsis, euro", {"\xE2\x80\x99\xE2\x80\xA6\xE2\x82\xAC"}, {'\'', '.', '.', '.', 'E'}},
    {"four-byte character", {"\xF0\x9F\x98\x80" "a"}, {97}},
    {"overlong form", {"\xE0\x80\x80" "a"}, {97}},
    {"stray continuation byte", {"\x80" "a"}, {97}},
    {"character cut short by a pause", {"\xE2\x96", "a"}, {97}},
    {"ESC before a character", {"\x1B\xC3\xA9"}, {27, 130}},

    // What no key sends is dropped, and typing goes on
    {"paste brackets", {"\x1B[200~hi\x1B[201~"}, {'h', 'i'}},
    {"focus report", {"\x1B[I\x1B[O" "a"}, {'a'}},
    {"terminal answer with private parameters", {"\x1B[?1;2c" "a"}, {'a'}},
    {"unknown tilde key", {"\x1B[99~" "a"}, {'a'}},
    {"intermediate byte", {"\x1B[1 q" "a"}, {'a'}},
    {"sequence broken by a control byte", {"\x1B[1\r"}, {13}},
    {"sequence broken by ESC", {"\x1B[1\x1B[A"}, {328}},
    {"too many parameter bytes", {"\x1B[" + std::string(40, '1') + "~x"}, {'x'}},
    {"sequence cut by a pause", {"\x1B[1;3", "P"}, {'P'}},
    {"Linux console form with another letter", {"\x1B[[Z" "a"}, {'a'}},
};

TEST(KeyDecoder, TerminalBytesBecomePcKeys) {
    // A mismatch does not stop the loop, so one run names every failing row.
    for (const Case& c : kCases) EXPECT_EQ(decode(c.chunks), c.keys) << c.name;
}

TEST(KeyDecoder, PendingOnlyInsideASequence) {
    KeyDecoder d;
    std::vector<PcKey> keys;
    EXPECT_FALSE(key_decoder_pending(d));
    // ESC may be a key of its own or the start of a sequence, so it is held and nothing is
    // appended yet.
    key_decoder_feed(d, 0x1B, keys);
    EXPECT_TRUE(key_decoder_pending(d));
    key_decoder_feed(d, '[', keys);
    key_decoder_feed(d, '1', keys);
    EXPECT_TRUE(key_decoder_pending(d));
    EXPECT_TRUE(keys.empty());
    // The tilde ends ESC [ 1 ~, which is Home: character 0 and scan code 71, listed as 327 in the
    // table.
    key_decoder_feed(d, '~', keys);
    EXPECT_FALSE(key_decoder_pending(d));
    EXPECT_EQ(keys, (std::vector<PcKey>{{0, 71}}));
    // The first byte of a two-byte UTF-8 character also counts as pending.
    key_decoder_feed(d, 0xC3, keys);
    EXPECT_TRUE(key_decoder_pending(d));
}

// Whatever arrives, a pause brings the decoder back to plain typing.
TEST(KeyDecoder, RandomBytesThenAPauseLeaveTypingIntact) {
    // The fixed seed repeats the same rounds with the same standard library, so the round number
    // in a failure can be found again.
    std::mt19937 rng(20240305);
    std::uniform_int_distribution<int> byte(0, 255), len(1, 24), pick(0, 3);
    // About three bytes in four come from this list. The index leaves out the closing NUL: of 24
    // entries, a draw of 250 picks number 10, the '6'.
    const char alphabet[] = "\x1B[O;0123456789~ABCDPZ\xC3\xE2\x80";
    for (int round = 0; round < 3000; ++round) {
        KeyDecoder d;
        std::vector<PcKey> keys;
        int n = len(rng);
        for (int i = 0; i < n; ++i) {
            // Mostly bytes sequences are made of, to reach deep states.
            int b = pick(rng) == 0 ? byte(rng) : static_cast<std::uint8_t>(alphabet[byte(rng) % (sizeof alphabet - 1)]);
            key_decoder_feed(d, static_cast<std::uint8_t>(b), keys);
        }
        key_decoder_timeout(d, keys);
        ASSERT_FALSE(key_decoder_pending(d)) << "round " << round;
        // What the random bytes decoded to is arbitrary; only the keys typed afterwards are
        // judged.
        keys.clear();
        // No timeout follows, so each character must come out at once. An ESC still held would
        // turn the 'o' into ALT-O.
        for (char c : std::string("ok\r")) key_decoder_feed(d, static_cast<std::uint8_t>(c), keys);
        ASSERT_EQ(keys, (std::vector<PcKey>{{'o', 0}, {'k', 0}, {13, 0}})) << "round " << round;
    }
}

}  // namespace
