// The token file (made on first start, mode 0600, replaced by rename) and
// the sessions of logged-in browsers.
#include "web_secret.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

// 24 bytes give 48 digits. getrandom() may return fewer bytes than asked or be interrupted by a
// signal, so it is called until the buffer is full.
std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    std::size_t got = 0;
    while (got < bytes) {
        ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::abort();  // no randomness: no secret worth making
        got += static_cast<std::size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

// Differing bits gather in `diff` with no early way out: "abc" and "abd" leave 0x63 ^ 0x64 = 0x07.
// Unequal lengths count as a difference from the start. Two empty strings do not match, so a token
// emptied by TokenFile::current() fits nothing.
bool same_secret(const std::string& a, const std::string& b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0 && !a.empty();
}

std::string default_token_path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative path here is passed over, and HOME is used instead.
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr && home[0] == '/' ? home : "") + "/.config";
    }
    return base + "/vexochat/web-token";
}

namespace {

constexpr std::size_t kTokenBytes = 24;  // 192 bits, 48 hex digits

// "/a/b" gives "/a", "/b" gives "/", and "b" gives ".".
std::string directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the directory and those above it, for the owner only.
bool make_dirs(const std::string& dir) {
    struct stat st{};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string up = directory_of(dir);
    // Works upwards until a directory exists; "/" and "." are their own parents, which ends the
    // recursion.
    if (up != dir && !make_dirs(up)) return false;
    // Another process may make the directory between the stat and the mkdir; that is as good.
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Seconds and nanoseconds in one number, so that two changes within a second can be told apart.
long long mtime_ns(const struct stat& st) { return st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec; }

}  // namespace

// The owner and mode are taken from the open file, not from the path, so the file checked is the
// one read. The token and its stamps change only when everything has passed.
bool TokenFile::read(std::string& error) {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = path_ + ": " + std::strerror(errno);
        return false;
    }
    struct stat st{};
    fstat(fd, &st);
    // Any bit for group or others refuses the file: 0640 & 077 leaves 040, 0600 leaves 0.
    if ((st.st_mode & 077) != 0 || st.st_uid != geteuid()) {
        ::close(fd);
        error = path_ + " may be read by others (or is another user's): chmod 600 it, or remove it for a new one";
        return false;
    }
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    // A failed read gives an empty text, which the length check below turns down.
    std::string t(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
    if (t.size() < 16) {
        error = path_ + " holds no token of at least 16 characters; remove it for a new one";
        return false;
    }
    token_ = t;
    seen_mtime_ns_ = mtime_ns(st);
    seen_ino_ = st.st_ino;
    return true;
}

bool TokenFile::write_new(std::string& error) {
    std::string dir = directory_of(path_);
    if (!make_dirs(dir)) {
        error = "cannot make " + dir + ": " + std::strerror(errno);
        return false;
    }
    std::string part = path_ + ".new";
    // One left by a run that was cut short would make O_EXCL fail below.
    unlink(part.c_str());
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = part + ": " + std::strerror(errno);
        return false;
    }
    std::string t = random_hex(kTokenBytes) + "\n";
    // On the disk before the rename, so that the final name does not come to stand for a file
    // whose contents are still to be written.
    bool ok = ::write(fd, t.data(), t.size()) == static_cast<ssize_t>(t.size()) && fsync(fd) == 0;
    // close() is called first in the expression, so the descriptor is released even when the write
    // failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || rename(part.c_str(), path_.c_str()) != 0) {
        error = path_ + ": " + std::strerror(errno);
        unlink(part.c_str());
        return false;
    }
    // Reading it back sets token_ and the stamps from the new file.
    return read(error);
}

bool TokenFile::load(bool& made, std::string& error) {
    made = false;
    struct stat st{};
    // lstat() sees a symbolic link itself, so a dangling one is not taken for a missing file;
    // read() then refuses it. Errors other than ENOENT also go to read(), which reports them.
    if (lstat(path_.c_str(), &st) != 0 && errno == ENOENT) {
        made = true;
        return write_new(error);
    }
    return read(error);
}

bool TokenFile::renew(std::string& error) { return write_new(error); }

const std::string& TokenFile::current() {
    struct stat st{};
    if (stat(path_.c_str(), &st) != 0) {
        // A token file removed lets nobody in until there is one again.
        if (errno == ENOENT) token_.clear();
        return token_;
    }
    // A rename brings another inode, an edit in place another time; either one leads to a new
    // read.
    if (mtime_ns(st) == seen_mtime_ns_ && st.st_ino == seen_ino_) return token_;
    std::string error;
    if (!read(error)) {
        std::fprintf(stderr, "vexochat-web: %s\n", error.c_str());
        token_.clear();
        // The refused file's stamps are remembered, so it is reported once and not at each call
        // until it changes.
        seen_mtime_ns_ = mtime_ns(st);
        seen_ino_ = st.st_ino;
    }
    return token_;
}

std::string Sessions::open(const std::string& token) {
    auto now = std::chrono::steady_clock::now();
    for (auto it = entries_.begin(); it != entries_.end();) it = it->second.until < now ? entries_.erase(it) : std::next(it);
    // Lapsed sessions are gone by now. If 64 are left, the one nearest its end makes room; as all
    // get the same lifetime, that is the earliest login.
    if (entries_.size() >= kMost) {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->second.until < oldest->second.until) oldest = it;
        entries_.erase(oldest);
    }
    std::string id = random_hex(32);
    entries_[id] = Entry{token, now + kLifetime};
    return id;
}

// A replaced token ends the old sessions here, as each is next checked: its stored token no longer
// matches, and the entry is erased. The end time is set at login and does not move with use.
bool Sessions::valid(const std::string& id, const std::string& token) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    if (it->second.until < std::chrono::steady_clock::now() || !same_secret(it->second.token, token)) {
        entries_.erase(it);
        return false;
    }
    return true;
}

void Sessions::close(const std::string& id) { entries_.erase(id); }
