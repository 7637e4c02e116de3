// Free space of the drives C: to W:, each drive's file system counted once.
#include "platform/free_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <string>

#include "platform/dos_files.h"

namespace {
// Takes each letter's directory from the environment, measures it and adds up the results, passing
// over a drive whose device number an earlier existing drive already had.
constexpr char kFirstDrive = 'C';
constexpr char kLastDrive = 'W';
constexpr std::size_t kDriveCount = kLastDrive - kFirstDrive + 1;
}  // namespace

std::uint64_t sum_free_space(const DriveSpace* drives, std::size_t count) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!drives[i].exists) continue;
        bool seen = false;
        // With C: and D: on device 5 and E: on device 9, D: matches C: at j = 0 and adds nothing,
        // so the total is C: plus E:.
        for (std::size_t j = 0; j < i && !seen; ++j) seen = drives[j].exists && drives[j].device == drives[i].device;
        if (!seen) total += drives[i].free_bytes;
    }
    return total;
}

DriveSpace measure_drive(char letter) {
    char var[] = "VEXOCHAT_DRIVE_X";
    // sizeof counts the closing null, so this index is the X.
    var[sizeof var - 2] = letter;
    std::string dir = env_value(var);
    if (dir.empty() && letter == 'C') dir = "/";
    DriveSpace d;
    if (dir.empty()) return d;
    struct stat st;
    struct statvfs vfs;
    if (stat(dir.c_str(), &st) != 0 || statvfs(dir.c_str(), &vfs) != 0) return d;
    d.exists = true;
    d.device = static_cast<std::uint64_t>(st.st_dev);
    // f_bavail counts blocks of f_frsize bytes; both are widened first so the product is made in
    // 64 bits.
    d.free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    return d;
}

std::uint64_t free_space_bytes_all_drives() {
    DriveSpace drives[kDriveCount];
    for (std::size_t i = 0; i < kDriveCount; ++i) drives[i] = measure_drive(static_cast<char>(kFirstDrive + i));
    return sum_free_space(drives, kDriveCount);
}
