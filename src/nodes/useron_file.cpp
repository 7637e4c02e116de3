// The files the nodes share: the host's USERON.BBS and the activity files,
// each open retried a bounded number of times while another process holds
// the file.
#include "nodes/useron_file.h"

#include "door/door_state.h"
#include "door/helpers.h"
#include "door/multitasker.h"

namespace {

// Read-only, letting others read but not write: the host must not change a
// record while it is being read.
constexpr std::uint8_t kOpenReadDenyWrite = 32;
constexpr std::uint8_t kCtrlZ = 26;  // the end of a DOS text file
constexpr int kAccessDenied = 5;

const char* const kStatusTexts[] = {
    "Browsing a menu", "Up/down loading",     "Read/post messages", "In a door",
    "Chatting with sysop", "Answering question", "RTC",             "New user logon",
};

// Fills buf with up to n bytes; fewer only at the end of the file or on an
// error.
std::size_t read_fully(DosFile& f, std::uint8_t* buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        long r = f.read(buf + got, n - got);
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

}  // namespace

DosFile open_shared_file(const Text& name, std::uint8_t mode, int attempts, SharedOpen& outcome, Links links) {
    for (int attempt = 1;; ++attempt) {
        DosFile f = links == Links::Followed ? DosFile::open(name.view(), mode)
                                             : DosFile::open_not_linked(name.view(), mode);
        if (f.is_open()) {
            outcome = SharedOpen::Opened;
            return f;
        }
        int error = dos_last_error();
        if (!dos_find(name.view())) {
            outcome = SharedOpen::Missing;
            return f;
        }
        if (links == Links::Refused && dos_is_link(name.view())) {
            outcome = SharedOpen::Failed;
            return f;
        }
        if (attempt >= attempts) {
            outcome = error == kAccessDenied ? SharedOpen::Denied : SharedOpen::Failed;
            return f;
        }
        release_time_slice();
    }
}

Text useron_file_name() { return add_backslash(Text(env_value("RA"))) + "USERON.BBS"; }

int read_useron_records(UserOnRecord* slots, int max_slots, int attempts) {
    int count = 0;
    Door.FileMode = kOpenReadDenyWrite;
    SharedOpen outcome;
    DosFile f = open_shared_file(useron_file_name(), Door.FileMode, attempts, outcome);
    if (f.is_open()) {
        // Read aside first, so a short record leaves its slot as it was.
        UserOnRecord record;
        while (count < max_slots) {
            if (read_fully(f, record.bytes.data(), UserOnRecord::kSize) < UserOnRecord::kSize) break;
            slots[count++] = record;
        }
        f.close();
    }
    Door.FileMode = Door.ShareFileMode;
    return count;
}

SharedOpen read_node_activity(int node, std::size_t max_bytes, int attempts, Text& line) {
    line.clear();
    Text name = add_backslash(Door.Config.SystemPath()) + "USERDOES." + number_text(node);
    SharedOpen outcome;
    DosFile f = open_shared_file(name, kOpenReadOnly, attempts, outcome, Links::Refused);
    if (!f.is_open()) return outcome;
    std::uint8_t buf[Text::kMax];
    if (max_bytes > sizeof buf) max_bytes = sizeof buf;
    std::size_t got = read_fully(f, buf, max_bytes);
    for (std::size_t i = 0; i < got; ++i) {
        if (buf[i] == '\r' || buf[i] == '\n' || buf[i] == kCtrlZ) break;
        line.push_back(buf[i]);
    }
    return outcome;
}

Text user_status_text(std::uint8_t status) {
    if (status < sizeof kStatusTexts / sizeof kStatusTexts[0]) return kStatusTexts[status];
    return Text();
}
