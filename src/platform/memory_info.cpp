// The memory still available, read from /proc/meminfo.
#include "platform/memory_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

// Turns the kibibytes of the line into bytes: "MemAvailable: 2048 kB" gives 2097152. A missing
// line, no digits or an overflowing count gives 0.
std::uint64_t meminfo_available_bytes(std::string_view meminfo) {
    constexpr std::string_view kKey = "MemAvailable:";
    std::size_t at = 0;
    for (;;) {
        at = meminfo.find(kKey, at);
        if (at == std::string_view::npos) return 0;
        // The key counts only at the start of a line, not as the tail of a longer name.
        if (at == 0 || meminfo[at - 1] == '\n') break;
        at += kKey.size();
    }
    std::size_t i = at + kKey.size();
    while (i < meminfo.size() && (meminfo[i] == ' ' || meminfo[i] == '\t')) ++i;
    std::uint64_t kib = 0;
    std::size_t digits = 0;
    for (; i < meminfo.size() && meminfo[i] >= '0' && meminfo[i] <= '9'; ++i, ++digits) {
        // Beyond this the count no longer fits once made bytes.
        if (kib > (UINT64_MAX / 1024 - 9) / 10) return 0;
        // The check above keeps kib * 10 + 9 within UINT64_MAX / 1024, so neither this step nor
        // the final multiplication wraps.
        kib = kib * 10 + static_cast<std::uint64_t>(meminfo[i] - '0');
    }
    if (digits == 0) return 0;
    return kib * 1024;
}

std::uint64_t free_memory_bytes() {
    // Read with the system's calls: the C++ streams would bring the whole
    // of the library's locale machinery into the door and its start.
    int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        std::string text;
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        std::uint64_t bytes = meminfo_available_bytes(text);
        if (bytes > 0) return bytes;
    }
    // Without /proc: the free physical pages.
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}
