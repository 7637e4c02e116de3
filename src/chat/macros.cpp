// Macro.lst: pairs of lines, the word to type and the text it stands for.
#include "chat/macros.h"

#include <cstdint>

#include "codes/replace_code.h"
#include "console/local_console.h"
#include "door/runtime_error.h"
#include "platform/dos_files.h"

MacroTable Macros;

namespace {

constexpr int kDiskReadError = 100;
constexpr std::uint8_t kCtrlZ = 26;  // the end of a DOS text file

// Macro.lst read as DOS text: a line ends in CR LF, CR or LF, and a CTRL-Z
// ends the file. A read that fails ends the program, as a failed open does.
class MacroFileReader {
public:
    explicit MacroFileReader(DosFile& file) : file_(file) {}

    bool at_end() { return peek() < 0; }

    // The next line, of which only the first `keep` bytes are kept; the rest
    // of it and its line end are passed over.
    Text read_line(std::size_t keep) {
        Text line;
        for (int b = peek(); b >= 0 && b != '\r' && b != '\n'; b = peek()) {
            ++pos_;
            if (line.size() < keep) line += static_cast<std::uint8_t>(b);
        }
        int end = peek();
        if (end == '\r') {
            ++pos_;
            if (peek() == '\n') ++pos_;
        } else if (end == '\n') {
            ++pos_;
        }
        return line;
    }

private:
    // The next byte without taking it; -1 at the end of the file.
    int peek() {
        if (pos_ == len_ && !fill()) return -1;
        return buf_[pos_] == kCtrlZ ? -1 : buf_[pos_];
    }

    bool fill() {
        if (done_) return false;
        long n = file_.read(buf_, sizeof buf_);
        if (n < 0) run_time_error(kDiskReadError);
        if (n == 0) {
            done_ = true;
            return false;
        }
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
        return true;
    }

    DosFile& file_;
    std::uint8_t buf_[512];
    std::size_t pos_ = 0, len_ = 0;
    bool done_ = false;
};

}  // namespace

void load_macros() {
    for (MacroEntry& e : Macros.entries) e = MacroEntry{};
    Macros.count = 0;

    Text name = Console.program_dir + "Macro.lst";
    DosFile file = DosFile::open(name.view(), kOpenReadOnly);
    if (!file.is_open()) run_time_error(dos_last_error());
    MacroFileReader in(file);
    // At least one pair is read, so an empty file gives one empty entry.
    // Pairs beyond the table are left unread.
    std::size_t n = 0;
    do {
        MacroEntry& e = Macros.entries[n];
        e.name = case_upper(in.read_line(kMacroNameMax));
        e.text = in.read_line(kMacroTextMax);
        ++n;
    } while (n < kMacroTableSize && !in.at_end());
    file.close();
    Macros.count = n;
}

const MacroEntry* find_macro(const Text& word) {
    if (word.empty()) return nullptr;
    for (std::size_t i = Macros.count; i > 0; --i)
        if (Macros.entries[i - 1].name == word) return &Macros.entries[i - 1];
    return nullptr;
}

int visible_length(const Text& text) {
    int at_signs = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '@') ++at_signs;
    return static_cast<int>(text.size()) - 4 * at_signs;
}
