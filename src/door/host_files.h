// The host's files: the caller's record EXITINFO.BBS, the configuration
// CONFIG.RA, the time limits LIMITS.RA, the area files and the program
// runner's QORRUN.CFG.
#pragma once

#include <string>
#include <vector>

#include "base/text.h"
#include "door/host_records.h"

// Reads every host file into the door's record. Ends the program when
// EXITINFO.BBS or CONFIG.RA cannot be read, and when the caller is banned.
void load_host_files();
// EXITINFO.BBS from the current directory into the caller record.
void read_exitinfo();
// Banks the caller's time and writes the caller record to EXITINFO.BBS.
void write_exitinfo();

// The configuration under a host of drop files, which has no CONFIG.RA: the
// door's settings over its defaults, the node files in the state directory.
// What a reader should know of the settings or the directory goes to notes.
RaConfig drop_host_config(std::vector<std::string>& notes);

// A file in the host's directory: RA, a backslash and the name, with every
// doubled backslash made single; without RA, the root of the current drive.
Text host_file_name(const Text& name);
