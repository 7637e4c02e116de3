// Direct access to the local screen's cells, and saved screens.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/text.h"

void video_init();
// The program's directory and an installed copy's data directory (empty
// when it is not installed), as video_init finds them. An installed copy's
// own directory is the system's (/usr/bin): its files are known by their
// names, and it is not read through to match another case.
void use_program_dirs(const Text& program_dir, const Text& data_dir);
void write_at(int col, int row, int fg, int bg, const Text& text);
void write_text_at(int col, int row, const Text& text);
void set_cursor(int col, int row);
void get_cursor(int& col, int& row);
void wait_retrace();
void draw_crunched(const std::uint8_t* source, std::size_t length);
// Whether the saved-screen stack has room for one more save. A pop-up
// that the sysop's keys can open inside another asks first and, when the
// stack is full, does not open: every save stays paired with its restore.
bool saved_screen_room();
void save_screen();
void restore_screen();
void snapshot_screen();
void restore_snapshot();
