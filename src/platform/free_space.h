// Free disk space of the drives the door knows of.
//
// The drives are C: to W:. C: always exists: the directory in
// VEXOCHAT_DRIVE_C, or "/" when that is unset; any other letter exists only
// when VEXOCHAT_DRIVE_<letter> names a directory. Several drives may map to
// the same file system, and its free space is counted once. The sum is kept
// in 64 bits: today's disks hold more than a 32-bit count of bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// What one drive letter maps to, as measured.
struct DriveSpace {
    bool exists = false;          // the drive is mapped and its directory could be measured
    std::uint64_t device = 0;     // the file system it lies on
    std::uint64_t free_bytes = 0; // bytes free to an ordinary user
};

// The free bytes of the drives that exist, each file system once (the first
// drive that lies on it is the one counted).
std::uint64_t sum_free_space(const DriveSpace* drives, std::size_t count);

// The drive letter's mapping measured now.
DriveSpace measure_drive(char letter);

// The free bytes of drives C: to W:, each file system once.
std::uint64_t free_space_bytes_all_drives();
