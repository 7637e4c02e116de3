// A text file read the DOS way: lines end in CR LF, CR or LF, and a CTRL-Z
// ends the file. A read error ends it too; failed() tells the two apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"
#include "platform/dos_files.h"

class DosTextReader {
public:
    explicit DosTextReader(DosFile& file) : file_(file) {}

    // The next byte without taking it; -1 at the end of the file.
    int peek() {
        if (pos_ == len_ && !fill()) return -1;
        return buf_[pos_] == kCtrlZ ? -1 : buf_[pos_];
    }
    bool at_line_end() {
        int b = peek();
        return b == '\r' || b == '\n';
    }
    bool at_end() { return peek() < 0; }
    // Takes the byte peek() showed; call only when it showed one.
    std::uint8_t take() { return buf_[pos_++]; }
    void skip_line_end() {
        if (take() == '\r' && peek() == '\n') take();
    }
    // The rest of the line, of which only the first `keep` bytes are kept;
    // the rest of it and its line end are passed over.
    Text read_line(std::size_t keep) {
        Text line;
        while (!at_end() && !at_line_end()) {
            std::uint8_t b = take();
            if (line.size() < keep) line += b;
        }
        if (at_line_end()) skip_line_end();
        return line;
    }
    // A read of the file failed (rather than the file ending).
    bool failed() const { return failed_; }

private:
    static constexpr std::uint8_t kCtrlZ = 26;

    bool fill() {
        if (done_) return false;
        long n = file_.read(buf_, sizeof buf_);
        if (n <= 0) {
            failed_ = n < 0;
            done_ = true;
            return false;
        }
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
        return true;
    }

    DosFile& file_;
    std::uint8_t buf_[4096];
    std::size_t pos_ = 0, len_ = 0;
    bool done_ = false;
    bool failed_ = false;
};
