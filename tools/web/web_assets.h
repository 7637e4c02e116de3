// The page's files, built into the program from tools/web/page.
#pragma once

#include <cstddef>
#include <string_view>

struct WebAsset {
    std::string_view path;  // as requested, "/app.js"
    std::string_view type;  // its Content-Type
    std::string_view body;
};

// The asset at the path, or nullptr.
const WebAsset* find_web_asset(std::string_view path);
