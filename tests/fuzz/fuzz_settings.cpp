// Feeds the settings reader arbitrary bytes over the defaults: it never
// reads past its input, and a key it cannot take leaves the default.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "door/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    RaConfig config = settings_default_config({"Board", "Sysop", "\\opt\\vexochat\\", ""});
    std::vector<std::string> notes;
    settings_apply(text, config, notes);
    if (config.StatusBarColor() > 15 || config.StatusBarColor2() > 15 || config.UserOnCodes() > 1) std::abort();
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    if (notes.size() > lines) std::abort();
    return 0;
}
