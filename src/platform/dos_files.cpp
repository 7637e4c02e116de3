// DOS file names mapped onto Linux paths, and the files opened through them.
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "base/ascii_case.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// While a start-up runs, what the lookups learn is kept: whether a path
// names an entry, and the names in a directory (read once for all its
// case-blind matches). Whatever the door makes, renames or removes drops it.
struct LookupCache {
    bool on = false;
    std::unordered_map<std::string, bool> exists;
    std::unordered_map<std::string, std::vector<std::string>> names;
    // The current directory, so that a relative directory and its absolute
    // name are read once between them; empty until asked.
    std::string here;
};
LookupCache lookups;

// The directory named to dos_spell_exactly_in, as resolve spells its
// directories (no trailing slash), when there is one.
bool spelt_only = false;
std::string spelt_only_dir;

void forget_lookups() {
    lookups.exists.clear();
    lookups.names.clear();
    lookups.here.clear();
}

// The key of a directory among the kept names: the absolute path where the
// current directory is known.
std::string names_key(const std::string& dir) {
    if (!dir.empty() && dir[0] == '/') return dir;
    if (lookups.here.empty()) {
        // The system's own buffer: one of PATH_MAX here would be a fresh
        // page of stack.
        char* here = getcwd(nullptr, 0);
        if (here == nullptr) return dir;
        lookups.here = here;
        std::free(here);
    }
    if (dir.empty() || dir == ".") return lookups.here;
    return lookups.here + (lookups.here.back() == '/' ? "" : "/") + dir;
}

bool entry_exists(const std::string& path) {
    if (lookups.on) {
        auto hit = lookups.exists.find(path);
        if (hit != lookups.exists.end()) return hit->second;
    }
    struct stat st;
    bool there = lstat(path.c_str(), &st) == 0;
    if (lookups.on) lookups.exists.emplace(path, there);
    return there;
}

// The names in a directory, from the cache while it is kept.
const std::vector<std::string>& directory_names(const std::string& dir, std::vector<std::string>& scratch) {
    std::string key;
    if (lookups.on) {
        key = names_key(dir);
        auto hit = lookups.names.find(key);
        if (hit != lookups.names.end()) return hit->second;
    }
    scratch.clear();
    if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
        while (dirent* e = readdir(d)) scratch.emplace_back(e->d_name);
        closedir(d);
    }
    if (!lookups.on) return scratch;
    return lookups.names.emplace(std::move(key), std::move(scratch)).first->second;
}

// `name` added to the path `path` as its last part (as join does).
void append_part(std::string& path, std::string_view name) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
}

std::string join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    if (dir.back() == '/') return dir + std::string(name);
    return dir + "/" + std::string(name);
}

// The entry of dir whose name equals name but for ASCII case; of several,
// the first in byte order, so the choice does not depend on the directory's
// order. Empty when there is none.
std::string match_ignoring_case(const std::string& dir, std::string_view name) {
    std::vector<std::string> scratch;
    std::string best;
    for (const std::string& entry : directory_names(dir, scratch))
        if (same_ignoring_case(entry, name) && (best.empty() || entry < best)) best = entry;
    return best;
}

int access_flags(std::uint8_t mode) {
    switch (mode & 7) {
    case 0:
        return O_RDONLY;
    case 1:
        return O_WRONLY;
    case 2:
        return O_RDWR;
    default:
        return -1;
    }
}

int last_error = 0;
// Why the last open failed: the system's error number, put into words only
// when a message asks (most failed opens are of files that are simply not
// there, and nobody asks); or a reason of the door's own.
int last_reason_errno = 0;
const char* last_reason_text = nullptr;

void note_reason(int err) {
    last_reason_errno = err;
    last_reason_text = nullptr;
}

void note_reason(const char* text) {
    last_reason_errno = 0;
    last_reason_text = text;
}

// DOS has no separate number for a name that is not a directory, and calls
// every refusal an access denial.
int dos_error_of(int err, bool creating) {
    switch (err) {
    case ENOENT:
        return creating ? 3 : 2;
    case ENOTDIR:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    default:
        return 5;
    }
}

bool write_all(int fd, const char* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// A writer that finds the file taken away or made anew starts again; that
// can only happen while others move the file, so a bound this high is
// never reached in use.
constexpr int kAppendRounds = 1000;
constexpr int kTakenAway = -1;

// Appends under the lock, once the open file is known to be still the one
// under the name: 0, kDosWriteFault, or kTakenAway.
int append_if_still_named(int fd, const std::string& path, const std::string& whole) {
    while (flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) break;
    struct stat open_file, named;
    if (fstat(fd, &open_file) != 0 || stat(path.c_str(), &named) != 0 || open_file.st_dev != named.st_dev ||
        open_file.st_ino != named.st_ino)
        return kTakenAway;
    return write_all(fd, whole.data(), whole.size()) ? 0 : kDosWriteFault;
}

// Makes the file with its whole content: written under a temporary name,
// then linked to its own name, which fails when another writer made it
// first. 0, kTakenAway when it exists now, or a DOS error number.
int make_complete(const std::string& path, std::string_view bytes) {
    forget_lookups();
    std::string temp = path + ".tmp-XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return dos_error_of(errno, true);
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    bool ok = write_all(fd, bytes.data(), bytes.size());
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        unlink(temp.c_str());
        return kDosWriteFault;
    }
    int result = 0;
    if (link(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        if (err == EEXIST) {
            result = kTakenAway;
        } else if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS) {
            // A file system without links: the file is made in place.
            int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (out < 0) {
                result = errno == EEXIST ? kTakenAway : dos_error_of(errno, true);
            } else {
                result = write_all(out, bytes.data(), bytes.size()) ? 0 : kDosWriteFault;
                ::close(out);
            }
        } else {
            result = dos_error_of(err, true);
        }
    }
    unlink(temp.c_str());
    return result;
}

std::string to_dos_dir(std::string dir) {
    for (char& c : dir)
        if (c == '/') c = '\\';
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    return dir;
}

}  // namespace

void dos_forget_lookups() { forget_lookups(); }

void dos_keep_lookups(bool on) {
    forget_lookups();
    lookups.on = on;
}

namespace {

// A DOS name taken apart: where it starts (a drive's directory, the root or
// the current directory) and its parts, none of them empty.
struct SpeltName {
    std::string root;
    std::vector<std::string_view> parts;
    bool trailing = false;  // it ends in a separator

    // The parts from `count` on joined to `at`.
    std::string joined(std::string at, std::size_t count) const {
        for (std::size_t i = count; i < parts.size(); ++i) append_part(at, parts[i]);
        return at;
    }
    std::string finished(std::string path) const {
        if (trailing && !path.empty() && path.back() != '/') path += '/';
        return path;
    }
};

SpeltName take_apart(std::string_view dos_name) {
    SpeltName n;
    std::string_view rest = dos_name;
    if (rest.size() >= 2 && rest[1] == ':' && is_letter(rest[0])) {
        char var[] = "VEXOCHAT_DRIVE_X";
        var[sizeof var - 2] = ascii_upper(rest[0]);
        n.root = env_value(var);
        if (n.root.empty()) n.root = "/";
        rest.remove_prefix(2);
    } else if (!rest.empty() && is_separator(rest[0])) {
        n.root = "/";
    }
    for (std::size_t i = 0; i < rest.size();) {
        if (is_separator(rest[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        n.parts.push_back(rest.substr(i, end - i));
        i = end;
    }
    n.trailing = !rest.empty() && is_separator(rest.back());
    return n;
}

// The Linux path of a name taken apart. The parts that exist as spelt
// keep their spelling; the first that does not is matched in any case in
// its directory, and so on down.
std::string resolve(const SpeltName& n) {
    // Where a path as spelt names an entry, so does every part before it:
    // the longest such beginning is found from the whole path back, which
    // for most names is one or two looks instead of one per part.
    std::string out = n.root;
    std::vector<std::size_t> ends;  // where each part ends in `out`
    ends.reserve(n.parts.size());
    for (std::string_view part : n.parts) {
        append_part(out, part);
        ends.push_back(out.size());
    }
    std::size_t known = 0;  // parts that exist as spelt
    for (std::size_t k = n.parts.size(); k > 0; --k) {
        if (k < n.parts.size()) out.resize(ends[k - 1]);
        if (entry_exists(out)) {
            known = k;
            break;
        }
    }
    if (known == 0) out = n.root;
    if (known == n.parts.size()) return n.finished(out);

    // Once a part exists in no case, nothing below it can be matched.
    bool walked_exists = true;
    for (std::size_t i = known; i < n.parts.size(); ++i) {
        std::string_view part = n.parts[i];
        std::string name(part);
        // The first part after the known ones is known not to exist as spelt.
        if (walked_exists && part != "." && part != ".." && (i == known || !entry_exists(join(out, part)))) {
            std::string found = spelt_only && out == spelt_only_dir ? std::string() : match_ignoring_case(out, part);
            if (found.empty())
                walked_exists = false;
            else
                name = found;
        }
        out = join(out, name);
    }
    return n.finished(out);
}

}  // namespace

std::string host_path(std::string_view dos_name) { return resolve(take_apart(dos_name)); }

void dos_spell_exactly_in(std::string_view dos_dir) {
    SpeltName n = take_apart(dos_dir);
    spelt_only = !dos_dir.empty();
    spelt_only_dir = n.joined(n.root, 0);
}

bool dos_find(std::string_view dos_name) {
    std::string path = host_path(dos_name);
    return !path.empty() && entry_exists(path);
}

bool path_exists_as_spelt(const std::string& path) {
    struct stat st;
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool dos_is_link(std::string_view dos_name) {
    std::string path = host_path(dos_name);
    struct stat st;
    return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

DosFile::~DosFile() { close(); }

DosFile& DosFile::operator=(DosFile&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        at_start_ = o.at_start_;
        o.fd_ = -1;
    }
    return *this;
}

namespace {

// Opens without waiting: a named pipe with nobody at its other end would
// otherwise hold the door for ever in open(). Anything but a regular file
// blocks again once it is open; a regular file's reads and writes never
// wait, so its descriptor is left as it is. What the open file is goes to
// `seen`.
int open_without_waiting(const char* path, int flags, mode_t mode, struct stat& seen) {
    int fd = ::open(path, flags | O_NONBLOCK, mode);
    if (fd < 0) return fd;
    if (fstat(fd, &seen) != 0) seen = {};  // described as nothing
    if (S_ISREG(seen.st_mode)) return fd;
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

int open_without_waiting(const char* path, int flags, mode_t mode = 0) {
    struct stat seen;
    return open_without_waiting(path, flags, mode, seen);
}
}  // namespace

namespace {
int open_existing(std::string_view dos_name, std::uint8_t mode, int extra_flags) {
    int flags = access_flags(mode);
    if (flags < 0) return -1;
    flags |= extra_flags | O_CLOEXEC;
    // The name as spelt is tried first: where it opens, it names an entry,
    // and the lookup in any case would have given that very path. Only a
    // name not there as spelt is looked up part by part.
    SpeltName name = take_apart(dos_name);
    std::string path = name.finished(name.joined(name.root, 0));
    if (path.empty()) return -1;
    struct stat st;
    auto open_named = [&](const std::string& at) {
        // A name the start-up already knows to be absent is not asked again.
        if (lookups.on) {
            auto hit = lookups.exists.find(at);
            if (hit != lookups.exists.end() && !hit->second) {
                errno = ENOENT;
                return -1;
            }
        }
        return open_without_waiting(at.c_str(), flags, 0, st);
    };
    int fd = open_named(path);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        int err = errno;
        std::string found = resolve(name);
        if (found != path) {
            path = std::move(found);
            fd = open_named(path);
        } else {
            // Kept lookups know the name only as absent.
            errno = lookups.on ? ENOENT : err;
        }
    }
    if (fd >= 0 && lookups.on && !name.trailing) lookups.exists[path] = true;
    if (fd < 0) {
        last_error = dos_error_of(errno, false);
        note_reason(errno);
        return -1;
    }
    // DOS opens no directory as a file; Linux would, for reading. A pipe or
    // a socket holds no record either, and reading one could wait for ever.
    // Files and devices are what is left.
    if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)) {
        ::close(fd);
        last_error = 5;
        note_reason("not a file");
        return -1;
    }
    return fd;
}
}  // namespace

DosFile DosFile::open(std::string_view dos_name, std::uint8_t mode) {
    int fd = open_existing(dos_name, mode, 0);
    return fd < 0 ? DosFile() : DosFile(fd);
}

DosFile DosFile::open_not_linked(std::string_view dos_name, std::uint8_t mode) {
    int fd = open_existing(dos_name, mode, O_NOFOLLOW);
    return fd < 0 ? DosFile() : DosFile(fd);
}

DosFile DosFile::open_lock_file(std::string_view dos_name) {
    std::string path = host_path(dos_name);
    if (path.empty()) return DosFile();
    forget_lookups();
    int fd = open_without_waiting(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        last_error = dos_error_of(errno, true);
        note_reason(errno);
        return DosFile();
    }
    return DosFile(fd);
}

DosFile DosFile::create(std::string_view dos_name) {
    std::string path = host_path(dos_name);
    if (path.empty()) return DosFile();
    forget_lookups();
    int fd = open_without_waiting(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        last_error = dos_error_of(errno, true);
        note_reason(errno);
        return DosFile();
    }
    return DosFile(fd);
}

DosFile DosFile::open_append(std::string_view dos_name) {
    std::string path = host_path(dos_name);
    if (path.empty() || (lookups.on && !entry_exists(path))) return DosFile();
    int fd = open_without_waiting(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    return fd < 0 ? DosFile() : DosFile(fd);
}

long DosFile::read(void* buf, std::size_t n) {
    if (fd_ < 0) return -1;
    at_start_ = false;
    for (;;) {
        ssize_t r = ::read(fd_, buf, n);
        if (r >= 0 || errno != EINTR) return static_cast<long>(r);
    }
}

long DosFile::write(const void* buf, std::size_t n) {
    if (fd_ < 0) return -1;
    at_start_ = false;
    const char* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd_, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return -1;
        done += static_cast<std::size_t>(w);
    }
    return static_cast<long>(done);
}

bool DosFile::seek(long offset) {
    if (fd_ < 0 || offset < 0) return false;
    if (offset == 0 && at_start_) return true;
    off_t at = lseek(fd_, offset, SEEK_SET);
    at_start_ = at == 0;
    return at >= 0;
}

long DosFile::size() const {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

void DosFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool DosFile::no_writer_inside() {
    if (fd_ < 0) return true;
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK && errno != EINTR;
    flock(fd_, LOCK_UN);
    return true;
}

bool DosFile::try_lock_exclusive() {
    return fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

void dos_erase(std::string_view dos_name) {
    std::string path = host_path(dos_name);
    forget_lookups();
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
    // Clearing read-only: the owner may write again.
    if (S_ISREG(st.st_mode)) chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
    unlink(path.c_str());
}

bool dos_rename(std::string_view from, std::string_view to) {
    std::string old_path = host_path(from);
    std::string new_path = host_path(to);
    forget_lookups();
    if (old_path.empty() || new_path.empty()) return false;
    if (rename(old_path.c_str(), new_path.c_str()) == 0) return true;
    last_error = dos_error_of(errno, false);
    return false;
}

int dos_append_shared(std::string_view dos_name, std::string_view lead, std::string_view bytes) {
    std::string path = host_path(dos_name);
    if (path.empty()) return 3;
    std::string whole = std::string(lead) + std::string(bytes);
    for (int round = 0; round < kAppendRounds; ++round) {
        int fd = open_without_waiting(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            int result = append_if_still_named(fd, path, whole);
            ::close(fd);
            if (result != kTakenAway) return result;
            continue;
        }
        if (errno != ENOENT) return dos_error_of(errno, false);
        int result = make_complete(path, bytes);
        if (result != kTakenAway) return result;
    }
    return 5;
}

bool dos_replace_file(std::string_view dos_name, const void* bytes, std::size_t n) {
    std::string path = host_path(dos_name);
    if (path.empty()) return false;
    forget_lookups();
    // The entry itself is looked at, not what a link points to: a link is
    // replaced like any old file, and the new file is the door's own.
    struct stat old;
    const bool had_entry = lstat(path.c_str(), &old) == 0;
    const bool had_old = had_entry && !S_ISLNK(old.st_mode);
    if (had_old && (S_ISDIR(old.st_mode) || access(path.c_str(), W_OK) != 0)) {
        last_error = 5;
        return false;
    }

    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    std::string temp = path + ".tmp-XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        last_error = dos_error_of(errno, true);
        return false;
    }

    // The new file takes the old one's permissions and owner, so the host
    // can go on writing its own file. Only the superuser may give a file
    // away; for anyone else the file simply stays theirs.
    if (had_old) {
        fchmod(fd, old.st_mode & 07777);
        if (fchown(fd, old.st_uid, old.st_gid) != 0) errno = 0;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }

    const char* p = static_cast<const char*>(bytes);
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < n) {
        ssize_t w = ::write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(w);
    }
    if (ok && fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        unlink(temp.c_str());
        last_error = 5;
        return false;
    }
    // The rename itself reaches the disk with the directory.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        ::close(dfd);
    }
    return true;
}

int dos_last_error() { return last_error; }

long long dos_file_age_seconds(std::string_view dos_name) {
    struct stat st{};
    std::string path = host_path(dos_name);
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    long long age = static_cast<long long>(time(nullptr)) - static_cast<long long>(st.st_mtime);
    return age < 0 ? 0 : age;
}

std::string dos_full_path(std::string_view dos_name) {
    std::string path = host_path(dos_name);
    if (path.empty() || path[0] == '/') return path;
    char buf[4096];
    std::string here = getcwd(buf, sizeof buf) != nullptr ? buf : "";
    return (here.empty() || here.back() == '/' ? here : here + "/") + path;
}

std::string dos_last_error_reason() {
    if (last_reason_text != nullptr) return last_reason_text;
    if (last_reason_errno != 0) return std::strerror(last_reason_errno);
    return "DOS error " + std::to_string(last_error);
}

std::string executable_dir() {
    // The program stays where it was started from: asked once.
    static const std::string from_proc = [] {
        char buf[4096];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        std::string path = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
        std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }();
    if (!from_proc.empty()) return from_proc;
    char buf[4096];
    // Without /proc the current directory stands in.
    std::string dir = getcwd(buf, sizeof buf) != nullptr ? buf : "/";
    if (dir.back() != '/') dir += '/';
    return dir;
}

std::string executable_dir_dos() { return to_dos_dir(executable_dir()); }

std::string installed_data_dir_dos() {
    std::string dir = executable_dir_dos();
    // Up from the executable's directory, then down into share\vexochat.
    if (dir.size() > 1) dir.erase(dir.size() - 1);
    std::size_t slash = dir.rfind('\\');
    dir.erase(slash == std::string::npos ? 0 : slash + 1);
    if (dir.empty()) dir = "\\";
    dir += "share\\vexochat\\";
    // The installation made it as spelt: a copy that is not installed has
    // none, and nothing is looked for there (no directory on the way is
    // read to match its case).
    std::string spelt = dir;
    for (char& c : spelt)
        if (c == '\\') c = '/';
    return path_exists_as_spelt(spelt) ? dir : std::string();
}

std::string env_value(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}
