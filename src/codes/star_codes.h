// Star codes: short codes in command lines and in the log file's name that
// stand for the caller's and the door's data.
#pragma once

#include <string>

#include "base/text.h"

Text expand_star_codes(const Text& text);
// The same, for a text that names a file: a value that comes from the
// caller (first or last name, the file area's text) has every "\", "/",
// ":" and "*" made "_", and a value of nothing but dots has its dots made
// "_", so that no caller's name can lead the file out of the directory
// the sysop named, onto another drive, or into a further star code.
Text expand_star_codes_for_file_name(const Text& text);

// A command line with its star codes replaced, each byte marked by where it
// came from: the sysop's own text (and the door's numbers), or a record a
// caller filled in (first or last name, the file area's text). A code is
// only ever found in the sysop's text, so no caller's name turns into
// another code. Cut at 255 bytes like a text.
struct StarExpansion {
    std::string bytes;
    std::string from_caller;  // one byte per byte of `bytes`: 1 or 0
};
StarExpansion expand_star_codes_marked(const Text& text);
