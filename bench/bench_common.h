// What the benchmark programs share: the table each one prints (a measure,
// its value, the target and the verdict, in columns as wide as their widest
// cell), the keys a benchmark types as a caller would, and the clock, file
// and socket helpers of the benchmarks that run the door.
#pragma once

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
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

inline std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
inline double ms_since(std::int64_t t0) { return static_cast<double>(now_ns() - t0) / 1e6; }

inline bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

inline std::string dir_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Reads what is there within `ms`; returns the bytes read (0 on timeout,
// -1 when the peer has closed).
inline long read_some(int fd, std::string& into, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return 0;
    char buf[16384];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return -1;
    into.append(buf, static_cast<std::size_t>(n));
    return n;
}

// Discards what arrives until nothing has come for `quiet_ms` (or `max_ms`
// have passed, or the peer closes). Returns the bytes discarded.
inline std::size_t drain_until_quiet(int fd, int quiet_ms, int max_ms) {
    std::int64_t t0 = now_ns();
    std::size_t total = 0;
    std::string buf;
    while (ms_since(t0) < max_ms) {
        buf.clear();
        long n = read_some(fd, buf, quiet_ms);
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    return total;
}
