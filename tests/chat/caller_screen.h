// The caller's screen in a chat test: every byte the door sent, changed as a
// host or a terminal changes bytes on their way, drawn on an emulator of its
// own (the local one, emptied), and compared with the sysop's cells.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/ansi_emulator.h"
#include "console/local_console.h"

namespace caller_screen {

using Cells = std::array<std::uint8_t, kScreenBytes>;

// What a host or a terminal does to the door's bytes.
enum class Rewrite {
    None,
    LfToCrLf,       // a host (or a terminal in new-line mode) makes every LF CR LF
    MovesDropped,   // a host that passes no backspace, tab, VT or FF
};

inline const char* rewrite_name(Rewrite r) {
    switch (r) {
        case Rewrite::None: return "bytes as sent";
        case Rewrite::LfToCrLf: return "every LF made CR LF";
        case Rewrite::MovesDropped: return "backspace, tab, VT and FF dropped";
    }
    return "?";
}

inline std::string rewritten(std::string_view bytes, Rewrite r) {
    std::string out;
    for (char c : bytes) {
        if (r == Rewrite::LfToCrLf && c == '\n') out += '\r';
        if (r == Rewrite::MovesDropped && (c == '\b' || c == '\t' || c == '\v' || c == '\f')) continue;
        out += c;
    }
    return out;
}

// The caller's cells after the bytes; the local console is left as it was.
inline Cells drawn(std::string_view bytes, Rewrite r) {
    const LocalConsole keep = Console;
    console_reset();
    console_set_window(1, 1, 80, 24);
    const std::string tx = rewritten(bytes, r);
    for (std::size_t at = 0; at < tx.size(); at += 200) local_ansi_write(Text(std::string_view(tx).substr(at, 200)));
    const Cells caller = Console.cells;
    Console = keep;
    return caller;
}

// The first cell of rows 1 to 24 where the two screens differ, as text
// ("" when none does); a blank matches a blank on the same background.
inline std::string first_difference(const std::uint8_t* sysop, const Cells& caller) {
    for (int row = 1; row <= 24; ++row) {
        for (int col = 1; col <= 80; ++col) {
            const std::size_t off = static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2);
            const bool blank = sysop[off] == ' ' && caller[off] == ' ';
            const int mask = blank ? 0xF0 : 0xFF;
            if (sysop[off] == caller[off] && (sysop[off + 1] & mask) == (caller[off + 1] & mask)) continue;
            std::string caller_row, sysop_row;
            for (int c = 1; c <= 80; ++c) {
                caller_row += static_cast<char>(caller[((row - 1) * 80 + c - 1) * 2]);
                sysop_row += static_cast<char>(sysop[((row - 1) * 80 + c - 1) * 2]);
            }
            return "row " + std::to_string(row) + " column " + std::to_string(col) + "\n sysop  |" + sysop_row +
                   "|\n caller |" + caller_row + "|";
        }
    }
    return "";
}

}  // namespace caller_screen
