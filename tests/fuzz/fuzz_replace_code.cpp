// Feeds replace_code arbitrary texts, codes and values, in both its forms.
// Input: one byte for the code's length, one for the value's, one for the
// width offset, then the code, the value and the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "codes/case_search.h"
#include "codes/replace_code.h"
#include "door/door_state.h"

namespace {

Text take(const std::uint8_t*& p, std::size_t& left, std::size_t want) {
    std::size_t n = want < left ? want : left;
    Text t(p, n);
    p += n;
    left -= n;
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    std::size_t code_len = data[0] % 16;
    std::size_t value_len = data[1];
    // Offsets around the 14 the who's-on codes use, negative ones too.
    std::int32_t offset = static_cast<std::int8_t>(data[2]);
    const std::uint8_t* p = data + 3;
    std::size_t left = size - 3;
    Text code = take(p, left, code_len);
    Text value = take(p, left, value_len);
    Text text = take(p, left, left);

    Door = DoorState{};
    Door.WidthOffset = offset;
    Text out = replace_code(text, code, value);
    if (out.size() > Text::kMax) std::abort();
    if (text.empty() && !out.empty()) std::abort();
    // A code that does not occur leaves the text as it was; the modifier
    // form looks for the code less its closing "@".
    bool modifier = code.size() > 3 && code[0] == '@' && code.back() == '@';
    Text sought = modifier ? code.substr(0, code.size() - 1) : code;
    if (!sought.empty() && find_ignoring_case(text, sought.view()) == Text::npos && out != text) std::abort();

    // The case-insensitive search agrees with searching the upper-cased text.
    for (std::size_t from : {std::size_t{0}, std::size_t{1}, text.size() / 2}) {
        std::size_t expected = code.empty() ? Text::npos : case_upper(text).find(case_upper(code), from);
        if (find_ignoring_case(text, code.view(), from) != expected) std::abort();
    }

    // The case styles and alignments on the same bytes.
    for (Text (*style)(const Text&) : {case_upper, case_lower, case_name, case_low_vowels, case_high_vowels, case_alternate})
        if (style(text).size() != text.size()) std::abort();
    std::uint16_t width = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    if (centre_in_field(text, width).size() != (width > 255 ? 255u : width)) std::abort();
    if (right_in_field(text, width).size() != (width > 255 ? 255u : width)) std::abort();
    if (left_in_field(text, width).size() > Text::kMax) std::abort();
    return 0;
}
