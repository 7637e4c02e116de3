// The PC's keyboard type-ahead buffer: a ring of 16 key words of which 15
// can hold keys (one slot stays free so that a full ring differs from an
// empty one). Each word is a character and a scan code; reading hands out the
// character, and for character 0 (an extended key) the next read hands out
// the scan code, as DOS's console input does.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"

struct KeyBuffer {
    static constexpr int kSlots = 16;
    std::array<std::uint8_t, kSlots> chars{};
    std::array<std::uint8_t, kSlots> scans{};
    int head = 0;  // next word to read
    int tail = 0;  // next free slot
    // An extended key's scan code, due on the next read.
    bool scan_due = false;
    std::uint8_t due_scan = 0;
};

// Appends a key; a full buffer drops it and answers false.
bool key_buffer_push(KeyBuffer& kb, std::uint8_t ch, std::uint8_t scan);
// A byte is waiting: a key word, or the scan code of the last one read.
bool key_buffer_ready(const KeyBuffer& kb);
// The next byte (0 when nothing waits).
std::uint8_t key_buffer_read(KeyBuffer& kb);
// Words that can still be appended.
int key_buffer_free(const KeyBuffer& kb);
void key_buffer_clear(KeyBuffer& kb);

// A keyboard whose keys queue in a type-ahead buffer: reading, stuffing and
// asking are the buffer's; where the keys come from is the keyboard's own.
class TypeAheadKeyboard : public LocalKeyboard {
public:
    bool key_ready() override { return key_buffer_ready(keys_); }
    std::uint8_t read_key() override { return key_buffer_read(keys_); }
    void flush() override { key_buffer_clear(keys_); }
    void stuff_key(std::uint8_t ch, std::uint8_t scan) override { key_buffer_push(keys_, ch, scan); }

protected:
    KeyBuffer keys_;
};
