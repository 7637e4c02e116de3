// The keyboard's type-ahead ring of 16 key words.
#include "platform/key_buffer.h"

namespace {
// Keys enter at tail and leave at head, both wrapping here, and equal indices mean an empty ring.
int next_slot(int i) { return (i + 1) % KeyBuffer::kSlots; }
}  // namespace

bool key_buffer_push(KeyBuffer& kb, std::uint8_t ch, std::uint8_t scan) {
    if (next_slot(kb.tail) == kb.head) return false;
    kb.chars[kb.tail] = ch;
    kb.scans[kb.tail] = scan;
    kb.tail = next_slot(kb.tail);
    return true;
}

bool key_buffer_ready(const KeyBuffer& kb) { return kb.scan_due || kb.head != kb.tail; }

std::uint8_t key_buffer_read(KeyBuffer& kb) {
    if (kb.scan_due) {
        kb.scan_due = false;
        return kb.due_scan;
    }
    if (kb.head == kb.tail) return 0;
    std::uint8_t ch = kb.chars[kb.head];
    if (ch == 0) {
        kb.scan_due = true;
        // Copied out because the slot is released below, and a push may overwrite it before the
        // next read.
        kb.due_scan = kb.scans[kb.head];
    }
    kb.head = next_slot(kb.head);
    return ch;
}

int key_buffer_free(const KeyBuffer& kb) {
    // Adding kSlots keeps the remainder from going negative after a wrap: head 14 and tail 2 give
    // 4 used, 11 free.
    int used = (kb.tail - kb.head + KeyBuffer::kSlots) % KeyBuffer::kSlots;
    return KeyBuffer::kSlots - 1 - used;
}

void key_buffer_clear(KeyBuffer& kb) { kb = KeyBuffer{}; }
