// Feeds what the other nodes share damaged files: USERON.BBS, the activity
// files USERDOES.1 to USERDOES.6 (this node's there from the start) and
// this node's online-message file NODE1.RA, made from the input's edits
// (see door_run.h). Each is read as
// the door reads it: the @USERON codes of every slot, the who's-online
// screen (left with ESC at once), and the message display (left with the
// key the first input byte picks: continue, reply or who's online). Nothing
// the files hold reaches the caller as a control byte of theirs, and the
// door comes back to where it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "codes/expand_codes.h"
#include "door/door_state.h"
#include "door/helpers.h"
#include "fuzz/door_run.h"
#include "nodes/node_messages.h"
#include "nodes/whos_online.h"

namespace {

// Every control byte the door sent belongs to one of its own sequences or
// is a line end. A message's editor echo may send a typed byte back; the
// keys here never open it with a control byte typed.
bool sent_only_own_controls(const std::string& sent) {
    for (std::size_t i = 0; i < sent.size(); ++i) {
        auto b = static_cast<std::uint8_t>(sent[i]);
        if (b == '\r' || b == '\n') continue;
        if (b == 0x1B && i + 1 < sent.size() && sent[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < sent.size() && ((sent[j] >= '0' && sent[j] <= '9') || sent[j] == ';')) ++j;
            if (j < sent.size() && std::string("mHfJKABCDsu").find(sent[j]) != std::string::npos) {
                i = j;
                continue;
            }
        }
        if (b < 32) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto& dir = fuzz::scratch();
    fuzz::InScratch in_scratch;
    fuzz::FileSet files;
    files.add(dir / "USERON.BBS");
    // This node's own activity file is there, as once the door has run a
    // while; the others only when the input makes them.
    for (int n = 1; n <= 6; ++n) files.add(dir / ("USERDOES." + std::to_string(n)), 0, n == 1);
    files.add(dir / "NODE1.RA");
    files.apply(data + 1, size - 1);
    files.write();
    std::error_code ec;
    std::filesystem::remove(dir / "NODE1.RCV", ec);

    FakePlatform& plat = fuzz::start_door(true);
    Door.RecordsLoaded = true;
    Door.CodesEnabled = true;
    Door.ExitInfo.SetTimeLeft(60);
    Door.Config.SetInactivityTimeout(300);
    Door.Config.SetUserOnCodes(1);
    Door.Config.SetSystemPath(Text(fuzz::scratch_dos()));
    Door.ExitInfo.SetUserName("Bob Smith");

    fuzz::runs_through([&] {
        for (int n = 1; n <= 10; ++n) {
            Text slot = Text("@USERON") + number_text(n);
            for (const char* field : {"NAME@", "SNAME:20@", "HANDLE@", "DISTURB@", "LINE@", "BAUD@", "CITY@",
                                      "CALLS@", "STATUS@", "DOING@"}) {
                Text out = expand_codes(slot + field);
                if (out.size() > Text::kMax) std::abort();
            }
        }
        plat.link.tx.clear();
        // The message waits for its own look below, not the supervision's
        // inside the screen (which would take the screen's ESC).
        Door.NodeMessagesOff = true;
        plat.keyboard.type("\x1B");
        show_whos_online(true);
        if (Door.InWhosOnline) std::abort();
        Door.NodeMessagesOff = false;
        // The reply opens the editor for the sender's node; ESC is ignored
        // there, "/a" aborts. Then ESC leaves a who's-online screen, if one
        // opened instead.
        const char* keys[] = {"C", "R/a\x1B", "W\x1B"};
        plat.keyboard.type(keys[data[0] % 3]);
        check_node_messages();
        if (Door.InReceiveMessage || Door.InSendMessage || Door.InWhosOnline) std::abort();
        if (!sent_only_own_controls(plat.link.tx)) std::abort();
    });
    return 0;
}
