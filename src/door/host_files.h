// The host's files: the caller's record EXITINFO.BBS, the configuration
// CONFIG.RA, the time limits LIMITS.RA, the area files and the program
// runner's QORRUN.CFG.
#pragma once

#include "base/text.h"

// Reads every host file into the door's record. Ends the program when
// EXITINFO.BBS or CONFIG.RA cannot be read, and when the caller is banned.
void load_host_files();
// EXITINFO.BBS from the current directory into the caller record.
void read_exitinfo();
// Banks the caller's time and writes the caller record to EXITINFO.BBS.
void write_exitinfo();

// A file in the host's directory: RA, a backslash and the name, with every
// doubled backslash made single; without RA, the root of the current drive.
Text host_file_name(const Text& name);
