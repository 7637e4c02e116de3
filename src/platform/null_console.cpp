// The console of a door with no local screen.
#include "platform/null_console.h"

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/link_kinds.h"

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    // Two nodes can name one terminal under different inodes, so character devices match by the
    // device they stand for, other files by file system and inode.
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool fd_is_stderr(int fd) {
    if (fd == STDERR_FILENO) return true;
    struct stat a{}, b{};
    return fd >= 0 && fstat(fd, &a) == 0 && fstat(STDERR_FILENO, &b) == 0 && same_file(a, b);
}

// A host that puts the caller on standard input and output may copy
// standard error to the caller too (Synchronet's Standard I/O does); only a
// file it was sent to is surely nobody's screen.
bool stderr_is_a_file() {
    struct stat st{};
    return fstat(STDERR_FILENO, &st) == 0 && S_ISREG(st.st_mode);
}

bool path_is_stderr(const std::string& path) {
    // stat follows symbolic links, so a link to the serial device matches too; a path that cannot
    // be examined counts as different.
    struct stat a{}, b{};
    return stat(path.c_str(), &a) == 0 && fstat(STDERR_FILENO, &b) == 0 && same_file(a, b);
}

}  // namespace

bool stderr_is_callers_line() {
    LinkSetting link = chosen_link_setting(-1);
    switch (link.kind) {
        case LinkKind::Stdio: return !stderr_is_a_file();
        case LinkKind::Descriptor:
            if (fd_is_stderr(link.fd)) return true;
            break;
        case LinkKind::Serial:
            if (path_is_stderr(link.path)) return true;
            break;
        default: break;
    }
    return Plat.link != nullptr && Plat.link->wait_fd() >= 0 && fd_is_stderr(Plat.link->wait_fd());
}

void NullConsole::close(const std::uint8_t* cells) {
    if (closed_) return;
    closed_ = true;
    final_screen_to_stderr(cells);
}

void final_screen_to_stderr(const std::uint8_t* cells) {
    if (cells == nullptr || stderr_is_callers_line()) return;
    std::string text = screen_text(cells, ScreenTextStyle::PlainRows);
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        // An interrupted write is retried from the same offset; other errors drop the rest. If 150
        // of 200 bytes went out, the next write offers the last 50.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}
