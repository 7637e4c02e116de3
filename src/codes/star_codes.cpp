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
    auto caller_value = [for_file_name](const Text& v) { return for_file_name ? file_name_safe(v) : v; };
    Text t = text;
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

}  // namespace

Text expand_star_codes(const Text& text) { return expand(text, false); }

Text expand_star_codes_for_file_name(const Text& text) { return expand(text, true); }
