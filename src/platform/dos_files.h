// Files named the DOS way.
//
// The door builds every file name as the host does: backslashes, drive
// letters. A name is translated only when a file is opened: "\" becomes "/",
// a drive letter X: becomes the directory in VEXOCHAT_DRIVE_X (default "/"),
// and a name part that does not exist exactly is matched case-insensitively
// against its directory, because hosts store CONFIG.RA, config.ra or
// Config.Ra alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Open modes of the door: 64 read-only, 65 write-only, 66 read/write; each
// lets others read and write.
constexpr std::uint8_t kOpenReadOnly = 64;
constexpr std::uint8_t kOpenWriteOnly = 65;
constexpr std::uint8_t kOpenReadWrite = 66;

// The Linux path for a DOS name, with the case-insensitive match applied to
// every part that exists in some case.
std::string host_path(std::string_view dos_name);

// For the start-up, which looks up many names in a few directories: while
// on, each directory is read once and each path looked at once; what the
// door makes, renames or removes drops what was kept. Off drops it too.
void dos_keep_lookups(bool on);
// Drops what is kept, for a change to the directories made another way.
void dos_forget_lookups();

// Names in this directory are taken as spelt: it is never read to match
// another case. An installed door's own directory (/usr/bin) is long and
// holds no host's files, so what is looked for beside the program there is
// looked for by its one name. Empty: every directory is matched in any case.
void dos_spell_exactly_in(std::string_view dos_dir);

// A directory search that accepts every kind of entry.
bool dos_find(std::string_view dos_name);
// The same for a path of this system's own, taken as it is spelt: no
// directory on the way is read to match its case.
bool path_exists_as_spelt(const std::string& path);
// The entry under the name is a symbolic link (dangling or not).
bool dos_is_link(std::string_view dos_name);

// A file opened by DOS name. Move-only; closes itself.
class DosFile {
public:
    DosFile() = default;
    ~DosFile();
    DosFile(DosFile&& o) noexcept : fd_(o.fd_), at_start_(o.at_start_) { o.fd_ = -1; }
    DosFile& operator=(DosFile&& o) noexcept;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;

    // Opens an existing file in one of the open modes above. A symbolic
    // link is followed: the host's own files may be links the sysop made.
    static DosFile open(std::string_view dos_name, std::uint8_t mode);
    // The same for a file that only the doors make (the activity and
    // message files of the nodes): a symbolic link in its place is refused,
    // so nobody can make the door show what another file holds.
    static DosFile open_not_linked(std::string_view dos_name, std::uint8_t mode);
    // Creates (or truncates) a file for writing. A symbolic link in its
    // place is refused, never followed: a door may run as root, and a link
    // planted there must not make it write to another file.
    static DosFile create(std::string_view dos_name);
    // Opens an existing file for writing at its end: each write lands at the
    // end as it stands at that moment, whoever else appends to the file, so
    // a write of a whole line never interleaves with another writer's. A
    // missing file is not created. A link is followed: it is the event
    // log's opener, and a sysop may keep the log elsewhere through one.
    static DosFile open_append(std::string_view dos_name);
    // Opens a lock file of the doors' own, made empty when missing and never
    // truncated; a symbolic link in its place is refused.
    static DosFile open_lock_file(std::string_view dos_name);

    bool is_open() const { return fd_ >= 0; }
    // Bytes read (0 at end of file), or -1 on an error.
    long read(void* buf, std::size_t n);
    // Bytes written, or -1 on an error.
    long write(const void* buf, std::size_t n);
    bool seek(long offset);
    long size() const;
    void close();
    // Takes the lock that dos_append_shared holds while it writes, and lets
    // it go at once: true when no writer was inside the file at that moment.
    // Never waits.
    bool no_writer_inside();
    // Takes the exclusive lock on the open file without waiting: false while
    // another process holds it. The lock goes with the close.
    bool try_lock_exclusive();

private:
    explicit DosFile(int fd) : fd_(fd) {}
    int fd_ = -1;
    // Nothing was read, written or sought since the open: a seek to the
    // start needs no call.
    bool at_start_ = true;
};

// Sets the attributes to the archive bit alone and deletes; errors ignored.
void dos_erase(std::string_view dos_name);

// Renames a file within its file system; a file of the new name is
// replaced. False when it failed.
bool dos_rename(std::string_view from, std::string_view to);

// Adds to a file that several processes add to while its one reader takes
// it away whole by renaming it (dos_rename) and reads it under the new name.
// An existing file gets `lead` and `bytes` at its end in one write, made
// under a lock and only once the file is known to be still under its name,
// so nothing lands in a file already taken away and two writers never
// interleave. A missing file is made with `bytes` alone, complete the
// moment it appears under its name. A symbolic link under the name is
// neither followed nor replaced: the add is refused (access denied).
// Returns 0, or the DOS error number of what failed (that of the create,
// or kDosWriteFault).
int dos_append_shared(std::string_view dos_name, std::string_view lead, std::string_view bytes);

// Replaces a file whole: the bytes go to a new file in the same directory,
// which reaches the disk before it is renamed over the old one, so a reader
// finds the old file or the new one and never a torn one. A file that
// exists but may not be written is left alone, as an overwrite would be
// refused. A symbolic link under the name is replaced itself, as any old
// file is; what it points to is never touched. On any failure the new file
// is removed and the old one stays as it was.
bool dos_replace_file(std::string_view dos_name, const void* bytes, std::size_t n);

// The DOS error number of the last open, create or replacement that
// failed: 2 file not found, 3 path not found, 4 too many open files, 5
// access denied.
int dos_last_error();
// Seconds since the file was last written (0 for one written in the
// future); -1 when there is no such file or it is no plain file.
long long dos_file_age_seconds(std::string_view dos_name);
// The Linux path of a name from the root, as a sysop reads it in a message.
std::string dos_full_path(std::string_view dos_name);
// The last failed open in the system's words ("Permission denied"), for messages that
// name the file.
std::string dos_last_error_reason();

// The DOS error number of a write that could not be completed.
constexpr int kDosWriteFault = 101;

// The directory of the running executable, in DOS form with a trailing
// backslash ("\usr\local\bin\").
std::string executable_dir_dos();
// The same as a Linux path, with its trailing slash ("/usr/local/bin/").
std::string executable_dir();

// Where an installed copy keeps its data (macros, pictures): share/vexochat
// beside the executable's bin directory ("\usr\bin\" gives
// "\usr\share\vexochat\"), in DOS form with a trailing backslash; empty
// when there is no such directory.
std::string installed_data_dir_dos();

// Environment variable, empty when unset.
std::string env_value(const char* name);
