// Upper-casing and case-blind comparison of ASCII letters, for every layer.
#include "base/ascii_case.h"

Text case_upper(const Text& t) {
    Text out = t;
    std::uint8_t* p = out.data();
    for (std::size_t i = 0; i < out.size(); ++i) p[i] = ascii_upper(p[i]);
    return out;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}
