// Star codes, replaced in a fixed order, each wherever it occurs, letters in
// either case.
#include "codes/star_codes.h"

#include "codes/replace_code.h"
#include "door/door_state.h"
#include "door/input.h"
#include "platform/dos_files.h"

namespace {

// Codes that stand for nothing here: they are taken out.
const char* const kRemovedCodes[] = {"*A", "*D", "*G", "*H", "*M", "*O", "*S", "*U", "*!", "*#", "*1"};

// Works on a copy, byte for byte, so the length never changes. ".." comes back as "__" and "a:b"
// as "a_b", while "..\x" becomes ".._x" and keeps its dots because other bytes stand beside them.
// An empty value stays empty.
Text file_name_safe(const Text& value) {
    Text out = value;
    bool only_dots = !out.empty();
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint8_t b = out[i];
        if (b == '\\' || b == '/' || b == ':' || b == '*') out[i] = '_';
        if (b != '.') only_dots = false;
    }
    if (only_dots)
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = '_';
    return out;
}

Text expand(const Text& text, bool for_file_name) {
    if (text.find(static_cast<std::uint8_t>('*')) == Text::npos) return text;
    // For a file name the stars must go before a value is put in, since each later replace_code
    // searches the whole text again, values included: a first name "*N" enters as "_N" and does
    // not become the node number.
    auto caller_value = [for_file_name](const Text& v) { return for_file_name ? file_name_safe(v) : v; };
    Text t = text;
    // Without the records these five codes stay in the text as typed; kRemovedCodes does not take
    // them out either.
    if (Door.RecordsLoaded) {
        t = replace_code(t, "*F", caller_value(Door.UserFirstName));
        t = replace_code(t, "*L", caller_value(Door.UserLastName));
        t = replace_code(t, "*R", number_text(Door.ExitInfo.RecordNumber()));
        t = replace_code(t, "*T", number_text(time_left()));
        t = replace_code(t, "*0", caller_value(Door.FileAreaText2));
    }
    t = replace_code(t, "*B", number_text(Door.BaudRate));
    t = replace_code(t, "*C", Text(env_value("COMSPEC")));
    t = replace_code(t, "*N", number_text(Door.NodeNumber));
    t = replace_code(t, "*P", number_text(Door.ComPort));
    for (const char* code : kRemovedCodes) t = replace_code(t, code, Text());
    return t;
}

// Only the text's byte is folded, so the codes passed to replace_marked must have capital letters.
std::uint8_t upper(std::uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<std::uint8_t>(b - 32) : b; }

// Rebuilds bytes and marks in step, one mark per byte. With the first name "Bob*L", "*F" becomes
// those five bytes marked 1, and the later "*L" pass leaves them alone.
void replace_marked(StarExpansion& e, const char* code, const Text& value, bool from_caller) {
    std::string bytes, marks;
    const std::string& in = e.bytes;
    for (std::size_t i = 0; i < in.size();) {
        // Both bytes must be marked 0, so a star of the sysop's followed by a caller's letter
        // forms no code.
        if (i + 1 < in.size() && e.from_caller[i] == 0 && e.from_caller[i + 1] == 0 &&
            upper(static_cast<std::uint8_t>(in[i])) == static_cast<std::uint8_t>(code[0]) &&
            upper(static_cast<std::uint8_t>(in[i + 1])) == static_cast<std::uint8_t>(code[1])) {
            bytes.append(value.view());
            marks.append(value.size(), from_caller ? 1 : 0);
            i += 2;
        } else {
            bytes.push_back(in[i]);
            marks.push_back(e.from_caller[i]);
            ++i;
        }
    }
    // Cut after every pass, both strings alike, because the next pass indexes the marks by byte
    // position. 250 bytes with one "*F" and a ten-byte name make 258, and the last three are lost.
    if (bytes.size() > Text::kMax) {
        bytes.resize(Text::kMax);
        marks.resize(Text::kMax);
    }
    e.bytes = std::move(bytes);
    e.from_caller = std::move(marks);
}

}  // namespace

StarExpansion expand_star_codes_marked(const Text& text) {
    // All marks start at 0: the whole text handed in counts as the sysop's.
    StarExpansion e{text.str(), std::string(text.size(), 0)};
    if (text.find(static_cast<std::uint8_t>('*')) == Text::npos) return e;
    if (Door.RecordsLoaded) {
        replace_marked(e, "*F", Door.UserFirstName, true);
        replace_marked(e, "*L", Door.UserLastName, true);
        replace_marked(e, "*R", number_text(Door.ExitInfo.RecordNumber()), false);
        replace_marked(e, "*T", number_text(time_left()), false);
        replace_marked(e, "*0", Door.FileAreaText2, true);
    }
    replace_marked(e, "*B", number_text(Door.BaudRate), false);
    replace_marked(e, "*C", Text(env_value("COMSPEC")), false);
    replace_marked(e, "*N", number_text(Door.NodeNumber), false);
    replace_marked(e, "*P", number_text(Door.ComPort), false);
    // An empty value adds neither bytes nor marks, so the pair simply vanishes.
    for (const char* code : kRemovedCodes) replace_marked(e, code, Text(), false);
    return e;
}

Text expand_star_codes(const Text& text) { return expand(text, false); }

Text expand_star_codes_for_file_name(const Text& text) { return expand(text, true); }
