// The who's-online screen. Every byte of it goes over the serial line, so
// after the first drawing a refresh sends only the rows whose data changed:
// the tables of the refresh before are kept to compare against.
#include "nodes/whos_online.h"

#include <array>
#include <cstdint>

#include "codes/replace_code.h"
#include "console/direct_video.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/input.h"
#include "door/output.h"
#include "nodes/node_activity.h"
#include "nodes/node_messages.h"
#include "nodes/useron_file.h"

namespace {

constexpr int kSlots = 6;
constexpr int kOpenAttempts = 1000;
constexpr std::size_t kActivityBytes = 75;
constexpr std::int32_t kRefreshWait = 20;
constexpr std::int32_t kBlack = 0, kBlue = 1;
constexpr std::uint8_t kCarriageReturn = 13, kEscape = 27;

struct Tables {
    std::array<UserOnRecord, kSlots> records{};
    std::array<Text, kSlots> activity{};
};

const Text kDots(77, '.');

void draw_frame(int count) {
    for (int i = 1; i <= count; ++i) {
        Text slot = number_text(i);
        door_writeln_color(kBlack, kBlue, 0,
                           Text("\xDA\\@X0FN@X07o@X08d@X07e @X0F") + slot +
                               "@X01/'~*-,._.,-*~'\x60^\x60'~*-,._.,-*~'\x60^\x60'~*-,._.,-*~'\x60^"
                               "\x60'~*-,._.,-*~'\x60^\x60'~*\xC4\xC4\xBF");
        door_writeln_color(kBlack, kBlue, 0, Text(":@X08") + kDots + "@X01\xB3");
        door_writeln_color(kBlack, kBlue, 0, Text("\xF9@X08") + kDots + "@X01\xB3");
        if (i < count) {
            door_writeln_color(kBlack, kBlue, 0,
                               "\xC0\xC4\xC4*~'\x60^\x60'~*-,._.,-*~'\x60^\x60'~*-,._.,-*~'\x60^\x60'~*-,._.,-*~'"
                               "\x60^\x60'~*-,._.,-*~'\x60^\x60'~*\xC4\xC4\xD9");
        } else {
            // No line end after the last footer, so the screen does not scroll.
            door_write_color(kBlack, kBlue, 0,
                             Text("\xC0\xC4\xC4*~'\x60^\x60'~*-,._.,-*@X0F/ @X09(R)@X0Bedraw @X09(1..") +
                                 number_text(count) + ")@X0BSend" +
                                 " Message to node @X0F\\@X01*-,._.,-*~'\x60^\x60'~*\xC4\xC4\xD9");
        }
    }
}

void draw_name_row(std::int16_t r, const UserOnRecord& rec) {
    door_goto(r, 2);
    door_write(Text("@X08") + kDots);
    if (rec.Name().empty()) {
        door_goto(static_cast<std::int16_t>(r + 1), 2);
        door_write(Text("@X08") + kDots);
        return;
    }
    door_goto(r, 3);
    // Names, cities and activity lines are other callers' texts: their
    // codes show colours and information but never act, and their control
    // bytes are left out.
    door_write_callers(Text("@X0F.") + rec.Name() + ".");
    door_goto(r, 39);
    door_write_callers(Text(".@X03") + rec.City() + "@X0F.");
    door_goto(r, 65);
    door_write(Text(".@X03") + number_text(rec.Calls()) + "@X0F.");
    door_goto(r, 72);
    if (rec.Baud() == 0) door_write(".@X03LOCAL@X0F.");
    else door_write(Text(".@X03") + number_text(rec.Baud()) + "@X0F.");
}

void draw_activity_row(std::int16_t r, const Text& text) {
    std::uint16_t p = static_cast<std::uint16_t>((kActivityBytes - text.size()) / 2);
    door_goto(r, 2);
    Text lead = Text("@X08") + left_in_field(Text(39, '.'), p);
    door_write(lead);
    if (!text.empty()) door_write_callers(Text("@X0F.@X0B") + text + "@X0F.");
    door_write("@X08");
    while (Console.cur_col < 79) door_write(".");
}

// The slot's activity: its node's activity file, or what it does at the
// host when there is none; a file another process holds keeps what was
// shown last.
Text slot_activity(int node, const UserOnRecord& rec, const Text& shown) {
    Text line;
    switch (read_node_activity(node, kActivityBytes, kOpenAttempts, line)) {
    case SharedOpen::Opened:
        return line;
    case SharedOpen::Denied:
        return shown;
    case SharedOpen::Missing:
    case SharedOpen::Failed:
        break;
    }
    return user_status_text(rec.Status());
}

void drop_waiting_keys() {
    while (local_key_pressed()) local_read_key();
    while (remote_char_ready() && !Door.CarrierLost) remote_read_char();
}

void leave(const Text& kept, bool save_restore, bool drawn) {
    set_node_doing(kept);
    if (save_restore && drawn) restore_screen();
    Door.InWhosOnline = false;
}

}  // namespace

void show_whos_online(bool save_restore) {
    if (Door.InWhosOnline) return;
    Text kept = Door.ActivityText;
    set_node_doing(Door.DoorName + ", LOOKING WHO'S ONLINE");
    Door.InWhosOnline = true;
    bool drawn = false;
    Tables now, before;

    for (;;) {
        // A refresh.
        before = now;
        int count = read_useron_records(now.records.data(), kSlots, kOpenAttempts);
        if (count == 0) {
            leave(kept, save_restore, drawn);
            return;
        }
        if (!drawn) {
            if (save_restore) save_screen();
            door_clear();
            door_goto(1, 1);
            draw_frame(count);
            drawn = true;
        }
        for (int i = 0; i < count; ++i) {
            const UserOnRecord& rec = now.records[i];
            std::int16_t r = static_cast<std::int16_t>(4 * i + 2);
            if (rec.Name() != before.records[i].Name()) draw_name_row(r, rec);
            if (rec.Name().empty()) {
                // Both rows are dots now; whatever the node does when it is
                // taken again is drawn afresh.
                now.activity[i].clear();
                continue;
            }
            // Centred as shown, without its control bytes.
            now.activity[i] = printable_text(slot_activity(i + 1, rec, before.activity[i]));
            if (now.activity[i] != before.activity[i]) draw_activity_row(static_cast<std::int16_t>(r + 1), now.activity[i]);
        }
        if (Console.cur_row < 24) door_goto(24, 80);

        // Waiting, until the next refresh is due or a key asks for one.
        for (bool refresh = false; !refresh;) {
            door_wait(kRefreshWait);
            if (Door.CarrierLost) {
                leave(kept, save_restore, drawn);
                return;
            }
            if (!local_key_pressed() && !remote_char_ready()) break;
            std::int32_t k = door_get_key() & 0xFF;
            if (k >= '1' && k < '1' + count) {
                send_node_message(static_cast<std::int16_t>(k - '0'));
                drop_waiting_keys();
            } else if (k == 'R' || k == 'r') {
                refresh = true;
            } else if (k == kCarriageReturn || k == kEscape) {
                leave(kept, save_restore, drawn);
                return;
            }
        }
    }
}
