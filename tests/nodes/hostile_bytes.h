// Bytes another caller may put in a record or a message to act on the
// terminal of whoever is shown them, and a check that none of them got out.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>

namespace hostile {

// A clipboard write, a title set and a status request, each ended by BEL
// or ESC \, with a raw BEL, a cursor move and a lone ESC among them.
inline const std::string kSequences =
    "\x1B]52;c;SGVsbG8=\x07"
    "\x1B]0;owned\x1B\\"
    "\x1B[6n\x07\x0B\x1B";

// Empty when every control byte in what the door sent belongs to one of its
// own sequences (ESC [ digits and semicolons and a final letter) or is a
// line end; otherwise says what got out and where.
inline std::string stray_control(const std::string& sent) {
    const std::string finals = "mHfJKABCDsu";
    for (std::size_t i = 0; i < sent.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(sent[i]);
        if (b == '\r' || b == '\n') continue;
        if (b == 0x1B && i + 1 < sent.size() && sent[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < sent.size() && (std::isdigit(static_cast<unsigned char>(sent[j])) || sent[j] == ';')) ++j;
            if (j < sent.size() && finals.find(sent[j]) != std::string::npos) {
                i = j;
                continue;
            }
        }
        if (b < 32) {
            std::size_t from = i < 20 ? 0 : i - 20;
            std::string around;
            for (char c : sent.substr(from, 40)) around += static_cast<unsigned char>(c) < 32 ? '^' : c;
            return "byte " + std::to_string(b) + " at " + std::to_string(i) + ": ..." + around + "...";
        }
    }
    return "";
}

}  // namespace hostile
