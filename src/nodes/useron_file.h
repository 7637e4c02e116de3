// Reading what the other nodes share: the host's USERON.BBS, one record per
// node, and each node's activity file. Both are written by other processes
// while they are read here, so every open is retried a bounded number of
// times, giving the processor away between the attempts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"
#include "door/host_records.h"
#include "platform/dos_files.h"

// How the attempts to open a shared file ended.
enum class SharedOpen {
    Opened,
    Missing,  // no such file: given up at the first attempt
    Denied,   // the last attempt was refused (another process holds it)
    Failed,   // any other reason
};

// Whether a symbolic link in the file's place is followed: the host's files
// may be links of the sysop's; the files only the doors make never are.
enum class Links { Followed, Refused };

// Opens an existing file, trying again while it exists but will not open,
// at most `attempts` times in all. A refused link fails at once: it is no
// other node holding the file, and waiting will not change it.
DosFile open_shared_file(const Text& name, std::uint8_t mode, int attempts, SharedOpen& outcome,
                         Links links = Links::Followed);

// USERON.BBS in the host's directory, named by the environment variable RA;
// without RA (a host of drop files), in the node files' directory.
Text useron_file_name();

// Puts node's record (1 to kUserOnNodes) into USERON.BBS, or blanks it when
// record is null, leaving every other node's record as it was: read, changed
// and replaced whole (renamed over the old file) under a lock the doors
// share, so no reader sees half a file and no writer's record is lost. A
// file left with no caller in it is removed. A symbolic link in the file's
// place is left alone. False when nothing was written.
constexpr int kUserOnNodes = 255;
bool store_useron_record(int node, const UserOnRecord* record);

// Under a host that writes no USERON.BBS (a session from a drop file, no RA)
// the door says there who is on its node, and takes it back when it ends.
void sign_on_useron();
void sign_off_useron();

// Reads USERON.BBS, read-only and letting others read but not write, into
// slots[0] onwards, at most max_slots records; returns how many were read.
// A record cut short at the end of the file (the host writing it just now)
// is left out. The file-open mode is ShareFileMode again afterwards.
int read_useron_records(UserOnRecord* slots, int max_slots, int attempts);

// The first line of node n's activity file, at most max_bytes of it, into
// line (emptied first); the outcome tells a missing file from a refused one.
// A link in the file's place is not read (Failed). The line is as the node
// wrote it: whoever shows it leaves its control bytes out.
SharedOpen read_node_activity(int node, std::size_t max_bytes, int attempts, Text& line);

// What a caller does at the host, by UserOnRecord.Status; empty for a value
// the host does not define.
Text user_status_text(std::uint8_t status);
