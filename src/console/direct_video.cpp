// The local screen's cells written directly, crunched images, the cursor,
// and the saved screens (the stack, repainted on both sides, and the snapshot).
#include "console/direct_video.h"

#include <cassert>
#include <cstring>

#include "base/kit_hooks.h"
#include "console/local_console.h"
#include "platform/dos_files.h"
#include "platform/platform.h"

namespace {

constexpr int kScreenCells = kScreenCols * kScreenRows;
constexpr int kFrameMs = 14;                    // about a seventieth of a second

// Stores a character (and, when attr >= 0, an attribute) at a cell index
// counted from 0 at (1, 1); cells off the screen are not written.
void put_cell(long index, std::uint8_t ch, int attr) {
    if (index < 0 || index >= kScreenCells) return;
    Console.cells[index * 2] = ch;
    if (attr >= 0) Console.cells[index * 2 + 1] = static_cast<std::uint8_t>(attr);
}

long cell_index(int col, int row) { return static_cast<long>(row - 1) * kScreenCols + (col - 1); }

void put_text(int col, int row, const Text& text, int attr) {
    long index = cell_index(col, row);
    for (std::size_t i = 0; i < text.size(); ++i) put_cell(index++, text[i], attr);
    if (!text.empty()) Console.dirty = true;
}

}  // namespace

void video_init() {
    Text dir(executable_dir_dos());
    while (!dir.empty() && dir.back() != '\\') dir.erase(dir.size() - 1);
    use_program_dirs(dir, Text(installed_data_dir_dos()));
}

void use_program_dirs(const Text& program_dir, const Text& data_dir) {
    Console.program_dir = program_dir;
    Console.data_dir = data_dir;
    dos_spell_exactly_in(data_dir.empty() ? std::string_view() : program_dir.view());
}

void write_at(int col, int row, int fg, int bg, const Text& text) {
    put_text(col, row, text, static_cast<std::uint8_t>(bg * 16 + fg));
}

void write_text_at(int col, int row, const Text& text) { put_text(col, row, text, -1); }

void set_cursor(int col, int row) {
    if (col < 1 || col > kScreenCols || row < 1 || row > kScreenRows) return;
    Console.cur_col = col;
    Console.cur_row = row;
    Console.dirty = true;
}

void get_cursor(int& col, int& row) {
    col = Console.cur_col;
    row = Console.cur_row;
}

// There is no retrace to watch: one frame tick shows the screen and pauses.
void wait_retrace() {
    console_present();
    if (Plat.clock != nullptr) Plat.clock->pause_ms(kFrameMs);
}

void draw_crunched(const std::uint8_t* source, std::size_t length) {
    std::uint8_t attr = 0;
    long row_start = 0;
    long pos = 0;
    std::size_t i = 0;
    while (i < length) {
        const std::uint8_t b = source[i++];
        if (b <= 15) {
            attr = static_cast<std::uint8_t>((attr & 0xF0) | b);
        } else if (b <= 23) {
            attr = static_cast<std::uint8_t>((attr & 0x8F) | ((b - 16) << 4));
        } else if (b == 24) {
            row_start += kScreenCols;
            pos = row_start;
        } else if (b == 25) {
            if (i >= length) break;  // the image ends inside the run code
            const int count = source[i++] + 1;
            for (int k = 0; k < count; ++k) put_cell(pos++, ' ', attr);
        } else if (b == 26) {
            if (i + 1 >= length) break;
            const int count = source[i++] + 1;
            const std::uint8_t ch = source[i++];
            for (int k = 0; k < count; ++k) put_cell(pos++, ch, attr);
        } else if (b == 27) {
            attr ^= 0x80;
        } else if (b >= 32) {
            put_cell(pos++, b, attr);
        }
        // 28 to 31 mean nothing.
    }
    Console.dirty = true;
}

bool saved_screen_room() { return Console.stack_depth < kSavedScreens; }

void save_screen() {
    if (Console.stack_depth >= kSavedScreens) {
        assert(!"save_screen: saved-screen stack is full");
        return;  // the save is dropped; its restore will find the outer screen
    }
    SavedScreen& saved = Console.stack.get()[Console.stack_depth++];
    std::memcpy(saved.cells.data(), Console.cells.data(), saved.cells.size());
    saved.cursor_col = static_cast<std::uint8_t>(console_where_col());
    saved.cursor_row = static_cast<std::uint8_t>(console_where_row());
}

void restore_screen() {
    if (Console.stack_depth <= 0) {
        assert(!"restore_screen: nothing saved");
        return;
    }
    // The entry stays on the stack while it is redrawn: supervision running
    // inside the output may push and pop pop-ups of its own above it.
    const int level = Console.stack_depth - 1;
    const SavedScreen& saved = Console.stack.get()[level];
    if (Hooks.repaint_both_screens != nullptr)
        Hooks.repaint_both_screens(saved.cells.data(), saved.cursor_col, saved.cursor_row);
    Console.stack_depth = level;
}

void snapshot_screen() {
    Console.snapshot.get() = Console.cells;
    Console.snapshot_col = static_cast<std::uint8_t>(Console.cur_col);
    Console.snapshot_row = static_cast<std::uint8_t>(Console.cur_row);
}

void restore_snapshot() {
    Console.cells = Console.snapshot.get();
    set_cursor(Console.snapshot_col, Console.snapshot_row);
    Console.dirty = true;
}
