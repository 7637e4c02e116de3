// Online messages between the callers of different nodes.
//
// A message for node n is added to NODE<n>.RA in the host's system
// directory, after a separator line when the file already holds one. The
// node looks for its file from the supervision; to show it, it first takes
// the file away by renaming it to a name of its own, so a message that
// another node adds meanwhile starts a new NODE<n>.RA and waits there for
// the next look instead of being deleted unseen with the one shown.
#include "nodes/node_messages.h"

#include <array>
#include <cstddef>
#include <string>

#include "codes/expand_codes.h"
#include "codes/replace_code.h"
#include "console/direct_video.h"
#include "console/local_console.h"
#include "door/door_state.h"
#include "door/event_log.h"
#include "door/fossil.h"
#include "door/helpers.h"
#include "door/input.h"
#include "door/multitasker.h"
#include "door/output.h"
#include "nodes/node_activity.h"
#include "nodes/whos_online.h"
#include "platform/dos_files.h"
#include "platform/platform.h"
#include "sysop/run_programs.h"

namespace {

constexpr std::int32_t kWhite = 15, kLightGrey = 7, kDarkGrey = 8, kLightCyan = 11, kBlack = 0;
constexpr std::uint8_t kLine = 0xC4;  // the box-drawing horizontal line
constexpr std::uint8_t kBackspace = 8;
constexpr std::size_t kMessageLines = 15;
constexpr std::size_t kLineBytes = 80;
constexpr std::int16_t kLastColumn = 80;  // reaching it starts the next line
constexpr std::int32_t kRefusalWait = 300;
// A writer holds its lock for one write; the reader waits that long at most.
constexpr int kWriterWaitAttempts = 1000;
constexpr std::size_t kHeaderBytes = 255;

Text lines_of(std::size_t n) { return Text(n, kLine); }

Text node_text(std::int16_t node) { return number_text(node); }

// The message file of a node, as the senders name it.
Text message_file_name(std::int16_t node) {
    return single_backslashes(Door.Config.SystemPath() + "\\NODE" + node_text(node) + ".RA");
}

// The name this node gives its own message file once it has taken it.
Text claimed_file_name() { return Text("NODE") + node_text(Door.NodeNumber) + ".RCV"; }

// A refusal stands alone on a cleared screen for three seconds, or until a
// key comes.
void refuse(const Text& text) {
    save_screen();
    door_clear();
    door_writeln_color(kBlack, kWhite, 0, text);
    door_writeln_color(kBlack, kDarkGrey, 0, lines_of(79));
    door_wait(kRefusalWait);
    restore_screen();
}

// Another node's message file that takes no message (a link planted in
// its place, a directory, a file the door may not write) is that node's
// trouble, not the sender's: the sender is told, the log keeps it, and the
// session goes on. The line stands under the message for three seconds,
// or until a key comes.
void not_delivered(std::int16_t node, int error) {
    log_event(Text("QOR-DOOR :  message to node ") + node_text(node) + " not delivered, error " + number_text(error));
    door_goto(18, 1);
    door_writeln_color(kBlack, kWhite, 0, Text("@POS:22@ MESSAGE NOT DELIVERED TO NODE ") + node_text(node) + " ! ");
    door_wait(kRefusalWait);
}

Text whos_on_value(std::int16_t node, const char* field) {
    return expand_codes(Text("@USERON") + node_text(node) + field + "@");
}

// Every "/S" in any case goes; what a removal joins up is looked at again.
Text without_save_marks(Text line) {
    for (;;) {
        std::size_t at = case_upper(line).find(Text("/S"));
        if (at == Text::npos) return line;
        line.erase(at, 2);
    }
}

void save_message(std::int16_t node, const std::array<Text, kMessageLines>& lines, std::size_t count) {
    Door.FileMode = Door.ShareFileMode;
    std::string separator = "@X0F" + lines_of(79).str() + "\r\n";
    Text me = node_text(Door.NodeNumber);
    std::string message = me.str();
    message += static_cast<char>(kBackspace);
    message += "MESSAGE FROM " + Door.ExitInfo.UserName().str() + " AT NODE " + me.str() + "\r\n";
    message += "\r\n";
    for (std::size_t i = 0; i < count; ++i) message += without_save_marks(lines[i]).str() + "\r\n";
    // The whole message goes in one write, so messages of two senders to
    // one node never mix.
    int error = dos_append_shared(message_file_name(node).view(), separator, message);
    if (error != 0) not_delivered(node, error);
}

void draw_editor(std::int16_t node) {
    Text number = node_text(node);
    Text name = whos_on_value(node, "NAME");
    door_clear();
    // The name is another caller's text: codes in it stay inert.
    door_write_color(kBlack, kDarkGrey, 0, "\xC4\xC4@X0F\\ Write to (");
    door_write_callers(name);
    door_write(Text(") at node (") + number + ") /@X08");
    std::size_t run = name.size() < 50 ? 50 - name.size() : 0;
    door_write(lines_of(63).substr(0, run) + " ");
    // Fifteen rows below, under the last message line.
    door_write_color(kBlack, kDarkGrey, 0, Text("\x1B[15B") + lines_of(79));
    door_write_color(kBlack, kWhite, 0, "@POS:27@@X0F\\ /S to Save /A to abort /");
}

// The editor: keys are stored as typed, line l on screen row l + 1.
void edit_and_send(std::int16_t node) {
    std::array<Text, kMessageLines> lines;
    draw_editor(node);
    door_goto(2, 1);
    std::int16_t c = 1;
    std::size_t l = 1;
    for (;;) {
        std::int32_t k = door_get_key();
        std::int32_t low = k & 0xFF;
        // Key 2 follows a who's-online screen that CTRL-O opened; the
        // message has nothing to do with either.
        if (low != kKeyHandled && low != 27) {
            door_goto(static_cast<std::int16_t>(l + 1), c);
            if (k == kKeyUp) k = 0;
            if (k == kKeyDown) k = 13;
            if (k == kKeyRight) k = ' ';
            if (k == kKeyLeft) k = kBackspace;
            auto byte = static_cast<std::uint8_t>(k);
            // A backspace is echoed as a move left, which no host rewrites.
            door_write_color(kBlack, kLightGrey, 0, k == kBackspace ? Text("\x1B[D") : Text(&byte, 1));
            Text& line = lines[l - 1];
            if (k != 10 && k != 13 && line.size() < kLineBytes) line.push_back(byte);
            if (k == kBackspace) {
                door_write_color(kBlack, kLightGrey, 0, "\x20\x1B[D");
                c = static_cast<std::int16_t>(c > 2 ? c - 2 : 0);
                // The backspace itself and the byte before it.
                line.erase(line.size() >= 2 ? line.size() - 2 : 0);
            }
            c += 1;
            if (c >= kLastColumn || k == 13) {
                l += 1;
                c = 1;
                door_goto(static_cast<std::int16_t>(l + 1), c);
            }
        }
        if (l > kMessageLines) {
            save_message(node, lines, kMessageLines);
            return;
        }
        Text upper = case_upper(lines[l - 1]);
        bool abort = upper.contains(Text("/A"));
        if (upper.contains(Text("/S")) && !abort) {
            save_message(node, lines, l);
            return;
        }
        if (abort) return;
    }
}

// Claims this node's message file: a file claimed before and left unshown
// (the door ended while showing it) comes first; otherwise a waiting
// NODE<n>.RA is renamed to the claimed name. Empty when there is nothing.
// The doors make their message files as files: a symbolic link in the place
// of one is no message, and is taken away unread.
Text claim_message_file(const Text& directory) {
    Text claimed = directory + claimed_file_name();
    if (!dos_find(claimed.view())) {
        Text waiting = directory + "NODE" + node_text(Door.NodeNumber) + ".RA";
        if (!dos_find(waiting.view())) return Text();
        if (dos_is_link(waiting.view())) {
            dos_erase(waiting.view());
            return Text();
        }
        {
            DosFile f = DosFile::open_not_linked(waiting.view(), kOpenReadOnly);
            if (!f.is_open() || f.size() <= 0) return Text();
        }
        if (!dos_rename(waiting.view(), claimed.view())) return Text();
    }
    DosFile f = DosFile::open_not_linked(claimed.view(), kOpenReadOnly);
    if (!f.is_open()) {
        if (dos_is_link(claimed.view())) dos_erase(claimed.view());
        return Text();
    }
    // A sender that reached the file before the rename finishes its write
    // into it; later ones find the name free and start a new file.
    for (int attempt = 0; attempt < kWriterWaitAttempts && !f.no_writer_inside(); ++attempt) release_time_slice();
    if (f.size() <= 0) {
        f.close();
        dos_erase(claimed.view());
        return Text();
    }
    return claimed;
}

// The header line that names the sender; 48 blanks when it cannot be read.
Text first_line_of(const Text& name) {
    Text line;
    DosFile f = DosFile::open_not_linked(name.view(), kOpenReadOnly);
    std::uint8_t buf[kHeaderBytes];
    long got = f.is_open() ? f.read(buf, sizeof buf) : -1;
    if (got <= 0) return Text(48, ' ');
    for (long i = 0; i < got && buf[i] != '\r' && buf[i] != '\n'; ++i) line.push_back(buf[i]);
    return line;
}

// M is a choice only while the host names a multi-node chat program.
bool is_choice(std::int32_t k, bool multi_chat) {
    return k == 'C' || k == 'c' || k == 'R' || k == 'r' || k == 'W' || k == 'w' ||
           (multi_chat && (k == 'M' || k == 'm'));
}

void drop_waiting_keys() {
    while (local_key_pressed()) local_read_key();
    while (remote_char_ready() && !Door.CarrierLost) remote_read_char();
}

}  // namespace

void send_node_message(std::int16_t node) {
    if (Door.InSendMessage) return;
    Text number = node_text(node);
    if (node == Door.NodeNumber) {
        refuse("@POS:32@ YEAH RIGHT ! ");
        return;
    }
    if (whos_on_value(node, "CALLS").empty()) {
        refuse(Text("@POS:28@ NO ONE ON NODE ") + number + " ! ");
        return;
    }
    if (whos_on_value(node, "DISTURB") == Text("ON")) {
        refuse(Text("@POS:25@ DO NOT DISTURB THIS NODE") + number + " ! ");
        return;
    }
    save_screen();
    Text kept = Door.ActivityText;
    set_node_doing(Door.DoorName + ", WRITING MSG TO NODE " + number);
    Door.InSendMessage = true;
    edit_and_send(node);
    restore_screen();
    Door.InSendMessage = false;
    set_node_doing(kept);
}

namespace {
// The system directory's watch: while it works, the directory is searched
// only after something in it has changed.
struct MessageWatch {
    bool made = false;
    Text directory;
    DirectoryWatch* watch = nullptr;
};
MessageWatch message_watch;

bool directory_unchanged(const Text& directory) {
    MessageWatch& m = message_watch;
    if (!m.made || m.directory != directory) {
        if (Plat.watch == m.watch) Plat.watch = nullptr;
        delete m.watch;
        m.watch = Plat.watch_directory != nullptr ? Plat.watch_directory(directory.view()) : nullptr;
        m.directory = directory;
        m.made = true;
        if (m.watch != nullptr) Plat.watch = m.watch;
    }
    return m.watch != nullptr && !m.watch->changed();
}
}  // namespace

void check_node_messages() {
    if (Door.CarrierLost || Door.NodeMessagesOff || Door.InReceiveMessage) return;
    Text directory = add_backslash(Door.Config.SystemPath());
    if (directory_unchanged(directory)) return;
    Text claimed = claim_message_file(directory);
    if (claimed.empty()) return;

    Text kept = Door.ActivityText;
    bool codes = Door.CodesEnabled;
    Door.CodesEnabled = true;
    set_node_doing(Door.DoorName + ", READING ONLINE RECIEVED MSG");
    Door.InReceiveMessage = true;
    save_screen();

    door_clear();
    door_writeln_color(kBlack, kLightCyan, 0, "                            Online message recieved");
    door_write_color(kBlack, kDarkGrey, 0, lines_of(80) + "@X0F");
    // Other callers wrote it: its colours and information show, but no code
    // in it hangs anyone up or opens a screen, and no control byte in it
    // reaches a terminal (the header's backspace overstrikes as it did).
    {
        Door.FileMode = Door.ShareFileMode;
        DosFile message = DosFile::open_not_linked(claimed.view(), kOpenReadOnly);
        if (message.is_open()) show_callers_text(message);
    }

    Text header = first_line_of(claimed);

    const Text multi_chat = Door.Config.MultiChatCommand();
    if (!multi_chat.empty())
        door_write_color(kBlack, kDarkGrey, 0,
                         lines_of(16) + "@X0F[ (C)ONTINUE (R)EPLY (W)HOSONLINE (M)ULTICHAT ]@X08" + lines_of(17));
    else
        door_write_color(kBlack, kDarkGrey, 0,
                         lines_of(22) + "@X0F[ (C)ONTINUE (R)EPLY (W)HOSONLINE ]@X08" + lines_of(23));
    Door.CodesEnabled = codes;
    // The file goes once what was shown has left the door for both
    // screens (output waits for the door's next wait otherwise, and a
    // caller slow to read holds it in the link's buffer): a door that dies
    // before this point shows the claimed file again when it starts, none
    // that dies after it has lost the message.
    console_present();
    fossil_drain();
    dos_erase(claimed.view());

    std::int32_t k = 0;
    do {
        k = door_get_key();
    } while (!is_choice(k, !multi_chat.empty()) && !Door.CarrierLost);
    door_clear();
    if (k == 'M' || k == 'm') {
        run_external(multi_chat);
    } else if (k == 'W' || k == 'w') {
        show_whos_online(true);
    } else if (k == 'R' || k == 'r') {
        // The header begins with the sender's node and a backspace; a
        // sender on node 10 or above wrote two digits, and is found on the
        // who's-online screen instead.
        if (header.size() >= 2 && header[1] == kBackspace && header[0] >= '0' && header[0] <= '9')
            send_node_message(static_cast<std::int16_t>(header[0] - '0'));
        else
            show_whos_online(true);
    }

    drop_waiting_keys();
    restore_screen();
    Door.InReceiveMessage = false;
    set_node_doing(kept);
}
