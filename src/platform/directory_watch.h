// Watching a directory through the kernel's change notices (inotify).
#pragma once

#include <string_view>

#include "platform/platform.h"

// A watch on the directory of a DOS name; nullptr when the kernel cannot
// give one (no inotify, no such directory, no descriptors left).
DirectoryWatch* linux_watch_directory(std::string_view dos_dir);
