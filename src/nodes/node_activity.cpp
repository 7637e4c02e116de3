// The node's activity file. Another node may have the file open at the
// moment, so opening is retried a bounded number of times, giving the
// processor away between the attempts.
#include "nodes/node_activity.h"

#include <string>

#include "door/door_state.h"
#include "door/helpers.h"
#include "door/multitasker.h"
#include "platform/dos_files.h"

namespace {
constexpr int kAttempts = 400;
}

Text node_activity_file_name() {
    Text name = add_backslash(Door.Config.SystemPath());
    name += "USERDOES.";
    name += number_text(Door.NodeNumber);
    return name;
}

void set_node_doing(const Text& text) {
    if (Door.CarrierLost) return;
    Text name = node_activity_file_name();
    DosFile file;
    // Only this door makes the file: a symbolic link in its place is none
    // of another node's holding, and is neither opened nor written through
    // (waiting would not make it go away).
    if (!dos_is_link(name.view())) {
        // Waits until no other node holds the file. A file that is not
        // there is held by nobody: nothing to wait for (waiting would cost
        // the carrier-loss report and every first write of a run 400 time
        // slices).
        for (int attempt = 0; attempt < kAttempts && dos_find(name.view()); ++attempt) {
            DosFile existing = DosFile::open_not_linked(name.view(), kOpenReadOnly);
            if (existing.is_open()) break;
            release_time_slice();
        }
        for (int attempt = 0; attempt < kAttempts && !file.is_open(); ++attempt) {
            file = DosFile::create(name.view());
            if (!file.is_open()) release_time_slice();
        }
    }
    if (file.is_open()) {
        std::string bytes(text.view());
        bytes += "\r\n";
        file.write(bytes.data(), bytes.size());
        file.close();
    }
    Door.FileMode = Door.ShareFileMode;
    Door.ActivityText = text;
}
