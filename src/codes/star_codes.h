// Star codes: short codes in command lines and in the log file's name that
// stand for the caller's and the door's data.
#pragma once

#include "base/text.h"

Text expand_star_codes(const Text& text);
// The same, for a text that names a file: a value that comes from the
// caller (first or last name, the file area's text) has every "\", "/",
// ":" and "*" made "_", and a value of nothing but dots has its dots made
// "_", so that no caller's name can lead the file out of the directory
// the sysop named, onto another drive, or into a further star code.
Text expand_star_codes_for_file_name(const Text& text);
