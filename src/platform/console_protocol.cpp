// The console socket's messages: the door's reader of what a console sends,
// the encoders of screens and changes, and the console's reader of what the
// door sends. Both readers are fed a byte at a time and may stop anywhere.
#include "platform/console_protocol.h"

#include <cstring>

namespace {

void put16(std::string& out, int v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

int get16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

// Unchanged cells between two changed runs that are cheaper to send again
// than to start a new run for (a run's header is five bytes).
constexpr int kJoinGap = 2;

bool cell_same(const std::uint8_t* a, const std::uint8_t* b, int i) {
    return a[i * 2] == b[i * 2] && a[i * 2 + 1] == b[i * 2 + 1];
}

}  // namespace

bool console_input_feed(ConsoleInputReader& r, std::uint8_t byte, std::vector<PcKey>& keys) {
    using S = ConsoleInputState;
    switch (r.state) {
        case S::Version:
            r.state = byte == kConsoleProtocolVersion ? S::Type : S::Refused;
            break;
        case S::Type:
            r.state = byte == console_msg::kKey ? S::KeyChar : S::Refused;
            break;
        case S::KeyChar:
            r.ch = byte;
            r.state = S::KeyScan;
            break;
        case S::KeyScan:
            keys.push_back(PcKey{r.ch, byte});
            r.state = S::Type;
            break;
        case S::Refused:
            break;
    }
    return r.state != S::Refused;
}

void console_encode_frame(const std::uint8_t* cells, int col, int row, std::string& out) {
    out.push_back(static_cast<char>(console_msg::kFrame));
    out.append(reinterpret_cast<const char*>(cells), kConsoleScreenBytes);
    out.push_back(static_cast<char>(col));
    out.push_back(static_cast<char>(row));
}

void console_encode_changes(const std::uint8_t* before, int before_col, int before_row, const std::uint8_t* now,
                            int col, int row, std::string& out) {
    int i = 0;
    while (i < kConsoleCells) {
        if (cell_same(before, now, i)) {
            ++i;
            continue;
        }
        // A run from i to the last changed cell not followed by more than
        // kJoinGap unchanged ones.
        int end = i + 1, last = i;
        while (end < kConsoleCells && end - last <= kJoinGap + 1) {
            if (!cell_same(before, now, end)) last = end;
            ++end;
        }
        int count = last - i + 1;
        out.push_back(static_cast<char>(console_msg::kCells));
        put16(out, i);
        put16(out, count);
        out.append(reinterpret_cast<const char*>(now + i * 2), static_cast<std::size_t>(count) * 2);
        i = last + 1;
    }
    if (col != before_col || row != before_row) {
        out.push_back(static_cast<char>(console_msg::kCursor));
        out.push_back(static_cast<char>(col));
        out.push_back(static_cast<char>(row));
    }
}

void console_encode_page(int node, const std::string& name, const std::string& reason, std::string& out) {
    out.push_back(static_cast<char>(console_msg::kPage));
    put16(out, node & 0xFFFF);
    std::size_t n = name.size() > 255 ? 255 : name.size();
    out.push_back(static_cast<char>(n));
    out.append(name, 0, n);
    std::size_t m = reason.size() > 255 ? 255 : reason.size();
    out.push_back(static_cast<char>(m));
    out.append(reason, 0, m);
}

namespace {

// The part of a message read before anything in it can be judged.
std::size_t fixed_part(std::uint8_t type, bool& known) {
    known = true;
    switch (type) {
        case console_msg::kFrame: return kConsoleScreenBytes + 2;
        case console_msg::kCells: return 4;
        case console_msg::kCursor: return 2;
        case console_msg::kTone: return 2;
        case console_msg::kPage: return 3;  // node and the name's length
        case console_msg::kBeep:
        case console_msg::kToneOff:
        case console_msg::kEnd: return 0;
        default: known = false; return 0;
    }
}

// A message whose bytes have all come, or the next piece it needs (in
// r.need). Answers false for a message that makes no sense.
bool complete(DoorOutputReader& r, DoorOutputEvents& ev) {
    const auto& p = r.part;
    switch (r.type) {
        case console_msg::kFrame:
            std::memcpy(r.cells.data(), p.data(), kConsoleScreenBytes);
            r.cursor_col = p[kConsoleScreenBytes];
            r.cursor_row = p[kConsoleScreenBytes + 1];
            r.have_frame = true;
            ev.screen_changed = true;
            break;
        case console_msg::kCells: {
            int first = get16(p, 0), count = get16(p, 2);
            if (first + count > kConsoleCells || count == 0) return false;
            std::size_t want = 4 + static_cast<std::size_t>(count) * 2;
            if (p.size() < want) {
                r.need = want - p.size();
                return true;
            }
            std::memcpy(r.cells.data() + first * 2, p.data() + 4, static_cast<std::size_t>(count) * 2);
            ev.screen_changed = true;
            break;
        }
        case console_msg::kCursor:
            r.cursor_col = p[0];
            r.cursor_row = p[1];
            ev.screen_changed = true;
            break;
        case console_msg::kBeep: ++ev.beeps; break;
        case console_msg::kTone: ev.tone_hz = get16(p, 0); break;
        case console_msg::kToneOff: ev.tone_hz = 0; break;
        case console_msg::kEnd: ev.ended = true; break;
        case console_msg::kPage: {
            std::size_t name_len = p[2];
            std::size_t reason_at = 3 + name_len;  // the reason's length byte
            if (p.size() < reason_at + 1) {
                r.need = reason_at + 1 - p.size();
                return true;
            }
            std::size_t want = reason_at + 1 + p[reason_at];
            if (p.size() < want) {
                r.need = want - p.size();
                return true;
            }
            r.page_node = get16(p, 0);
            r.page_name.assign(p.begin() + 3, p.begin() + static_cast<long>(reason_at));
            r.page_reason.assign(p.begin() + static_cast<long>(reason_at) + 1, p.end());
            ev.page = true;
            break;
        }
        default: return false;
    }
    r.state = DoorOutputState::Type;
    return true;
}

}  // namespace

bool door_output_feed(DoorOutputReader& r, std::uint8_t byte, DoorOutputEvents& ev) {
    using S = DoorOutputState;
    switch (r.state) {
        case S::Version:
            r.version = byte;
            r.state = byte == kConsoleProtocolVersion ? S::Type : S::Refused;
            break;
        case S::Type: {
            bool known = false;
            r.type = byte;
            r.part.clear();
            r.need = fixed_part(byte, known);
            if (!known) {
                r.state = S::Refused;
                break;
            }
            r.state = S::Payload;
            if (r.need == 0 && !complete(r, ev)) r.state = S::Refused;
            break;
        }
        case S::Payload:
            r.part.push_back(byte);
            if (--r.need == 0 && !complete(r, ev)) r.state = S::Refused;
            break;
        case S::Refused:
            break;
    }
    return r.state != S::Refused;
}
