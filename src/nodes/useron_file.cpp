// The files the nodes share: the host's USERON.BBS and the activity files,
// each open retried a bounded number of times while another process holds
// the file; and this node's own USERON.BBS record where no host writes one.
#include "nodes/useron_file.h"

#include <algorithm>
#include <string>

#include "door/door_state.h"
#include "door/drop_files.h"
#include "door/helpers.h"
#include "door/multitasker.h"

namespace {

// Read-only, letting others read but not write: the host must not change a
// record while it is being read.
constexpr std::uint8_t kOpenReadDenyWrite = 32;
constexpr std::uint8_t kCtrlZ = 26;  // the end of a DOS text file
constexpr int kAccessDenied = 5;
// A door waits this many time slices for another to finish its change.
constexpr int kLockAttempts = 400;
constexpr std::uint8_t kStatusInADoor = 3;

// Set while this door's record stands in USERON.BBS.
bool signed_on = false;

// The directory USERON.BBS is in, with its backslash.
Text useron_dir() {
    Text ra(env_value("RA"));
    return add_backslash(ra.empty() ? Door.Config.SystemPath() : ra);
}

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

Text useron_file_name() { return useron_dir() + "USERON.BBS"; }

bool store_useron_record(int node, const UserOnRecord* record) {
    if (node < 1 || node > kUserOnNodes) return false;
    const Text name = useron_file_name();
    DosFile lock = DosFile::open_lock_file((useron_dir() + "USERON.LCK").view());
    if (!lock.is_open()) return false;
    int attempt = 0;
    while (!lock.try_lock_exclusive()) {
        if (++attempt >= kLockAttempts) return false;
        release_time_slice();
    }
    // Looked at under the lock: a link is no file of the doors'.
    if (dos_is_link(name.view())) return false;
    constexpr std::size_t kSize = UserOnRecord::kSize;
    std::string bytes;
    DosFile old = DosFile::open_not_linked(name.view(), kOpenReadOnly);
    if (old.is_open()) {
        bytes.resize(kSize * kUserOnNodes);
        bytes.resize(read_fully(old, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
        old.close();
    } else if (dos_find(name.view())) {
        return false;  // there but unreadable: the other nodes' records would be lost
    }
    bytes.resize(std::max(bytes.size() / kSize, static_cast<std::size_t>(node)) * kSize, '\0');
    const std::size_t at = static_cast<std::size_t>(node - 1) * kSize;
    if (record != nullptr)
        std::copy(record->bytes.begin(), record->bytes.end(), bytes.begin() + static_cast<long>(at));
    else
        std::fill_n(bytes.begin() + static_cast<long>(at), kSize, '\0');
    // Free records at the end go; a file with nobody in it goes whole.
    while (!bytes.empty()) {
        UserOnRecord last;
        std::copy(bytes.end() - static_cast<long>(kSize), bytes.end(), last.bytes.begin());
        if (!last.Name().empty()) break;
        bytes.resize(bytes.size() - kSize);
    }
    if (bytes.empty()) {
        dos_erase(name.view());
        return true;
    }
    return dos_replace_file(name.view(), bytes.data(), bytes.size());
}

void sign_on_useron() {
    if (!drop_session() || !Door.RecordsLoaded || !env_value("RA").empty()) return;
    const ExitInfoRecord& caller = Door.ExitInfo;
    UserOnRecord r;
    r.SetName(caller.UserName());
    r.SetHandle(caller.Handle());
    r.SetLine(static_cast<std::uint8_t>(std::clamp<int>(Door.NodeNumber, 0, 255)));
    r.SetBaud(caller.BaudRate());
    r.SetCity(caller.Location());
    r.SetStatus(kStatusInADoor);
    r.SetCalls(static_cast<std::uint16_t>(std::clamp<std::int64_t>(caller.NoCalls(), 0, 65535)));
    signed_on = store_useron_record(Door.NodeNumber, &r);
}

void sign_off_useron() {
    if (!signed_on) return;
    signed_on = false;
    store_useron_record(Door.NodeNumber, nullptr);
}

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
