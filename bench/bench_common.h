// What the benchmark programs share: the table each one prints (a measure,
// its value, the target and the verdict, in columns as wide as their widest
// cell) and the keys a benchmark types as a caller would.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct Row {
    std::string measure, value, target, verdict;
};

// A figure formatted with printf's format `f`.
inline std::string fmt(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

inline void print_table(const std::vector<Row>& rows) {
    std::size_t w[3] = {7, 5, 6};
    for (const Row& r : rows) {
        w[0] = std::max(w[0], r.measure.size());
        w[1] = std::max(w[1], r.value.size());
        w[2] = std::max(w[2], r.target.size());
    }
    auto line = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
        std::printf("%-*s  %-*s  %-*s  %s\n", static_cast<int>(w[0]), a.c_str(), static_cast<int>(w[1]), b.c_str(),
                    static_cast<int>(w[2]), c.c_str(), d.c_str());
    };
    line("measure", "value", "target", "verdict");
    line(std::string(w[0], '-'), std::string(w[1], '-'), std::string(w[2], '-'), "-------");
    for (const Row& r : rows) line(r.measure, r.value, r.target, r.verdict);
}

// Key i of a run typed from `seed`: letters in five-letter words with a
// blank between them, so a window wraps words and scrolls as it does for a
// real caller. The letters are those that never end an escape sequence.
inline std::uint8_t word_key(int i, unsigned& seed) {
    static const char kLetters[] = "abcdeghijklnopqrtvwxyz";
    if (i % 6 == 5) return ' ';
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(kLetters[(seed >> 16) % (sizeof kLetters - 1)]);
}
