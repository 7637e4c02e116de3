// The kernel tells when a directory's entries change, so that a door need
// not search the directory every second to learn that a file has come.
#include "platform/directory_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_files.h"

namespace {

// What makes, fills, renames or removes an entry, and the directory's own end.
constexpr std::uint32_t kEvents = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                  IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

class InotifyWatch : public DirectoryWatch {
public:
    explicit InotifyWatch(int fd) : fd_(fd) {}
    ~InotifyWatch() override {
        if (fd_ >= 0) ::close(fd_);
    }
    InotifyWatch(const InotifyWatch&) = delete;
    InotifyWatch& operator=(const InotifyWatch&) = delete;

    bool changed() override {
        take();
        bool any = pending_;
        pending_ = false;
        return any || broken_;
    }

    void take() override {
        alignas(inotify_event) char buf[4096];
        while (fd_ >= 0) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            pending_ = true;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                // The directory is gone or moved, or events were lost: the
                // user looks for itself from now on.
                if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) broken_ = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }
    bool working() const override { return !broken_; }
    int wait_fd() const override { return broken_ ? -1 : fd_; }

private:
    int fd_;
    bool pending_ = true;  // nothing has been looked at yet
    bool broken_ = false;
};

}  // namespace

DirectoryWatch* linux_watch_directory(std::string_view dos_dir) {
    std::string path = host_path(dos_dir);
    if (path.empty()) return nullptr;
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    if (inotify_add_watch(fd, path.c_str(), kEvents | IN_ONLYDIR) < 0) {
        ::close(fd);
        return nullptr;
    }
    return new InotifyWatch(fd);
}
