// The who's-on codes: "@USERON<n>NAME@" and its kin show who is on node n,
// from the host's USERON.BBS (record n describes node n) and from node n's
// activity file.
//
// USERON.BBS is shared with the host and the other nodes, so it is read at
// most once per clock second into a table of ten slots that lives between
// expansions.
#include <cstdint>
#include <string_view>

#include "codes/case_search.h"
#include "codes/information_codes.h"
#include "codes/replace_code.h"
#include "door/door_state.h"
#include "door/helpers.h"
#include "door/multitasker.h"
#include "platform/dos_files.h"

namespace {

constexpr int kOpenAttempts = 300;
// Read-only, letting others read but not write: the host must not change a
// record while it is being read.
constexpr std::uint8_t kOpenReadDenyWrite = 32;
constexpr std::uint8_t kCtrlZ = 26;  // the end of a DOS text file

const Text kFreeName = "FREE FOR A DUDE!";
// The free slot's short name in cyan, then bright white again: 16 visible
// columns carried by 14 bytes of rendition sequences.
const Text kFreeShortName = "\x1B[0;36mFREE FOR A DUDE!\x1B[1;37m";
constexpr std::int32_t kFreeShortNameControlBytes = 14;

const char* const kStatusTexts[] = {
    "Browsing a menu", "Up/down loading",     "Read/post messages", "In a door",
    "Chatting with sysop", "Answering question", "RTC",             "New user logon",
};

// Opens a shared file, trying again while it exists but will not open (the
// host or another node may hold it); a missing file is given up at once.
DosFile open_shared(const Text& name, std::uint8_t mode) {
    for (int attempt = 1;; ++attempt) {
        DosFile f = DosFile::open(name.view(), mode);
        if (f.is_open() || attempt == kOpenAttempts || !dos_find(name.view())) return f;
        release_time_slice();
    }
}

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

void load_whos_on_table() {
    Door.UserOnCount = 0;
    Text name = add_backslash(Text(env_value("RA"))) + "USERON.BBS";
    Door.FileMode = kOpenReadDenyWrite;
    DosFile f = open_shared(name, Door.FileMode);
    if (f.is_open()) {
        // A record cut short at the end of the file (the host writing it just
        // now, or a damaged file) is left out; the whole ones still count.
        while (Door.UserOnCount < Door.UserOnTable.size()) {
            UserOnRecord& slot = Door.UserOnTable[Door.UserOnCount];
            if (read_fully(f, slot.bytes.data(), UserOnRecord::kSize) < UserOnRecord::kSize) break;
            ++Door.UserOnCount;
        }
        f.close();
    }
    Door.FileMode = Door.ShareFileMode;
    Door.UserOnLoadTime = seconds_since_midnight();
}

void refresh_whos_on_table() {
    std::int32_t now = seconds_since_midnight();
    bool stale = !Door.UserOnPrimed || now != Door.UserOnLoadTime;
    Door.UserOnPrimed = true;
    if (stale) load_whos_on_table();
}

// The first line of node n's activity file, at most 255 bytes; empty when
// the file cannot be opened.
Text node_activity(int node) {
    Text name = add_backslash(Door.Config.SystemPath()) + "USERDOES." + number_text(node);
    DosFile f = open_shared(name, kOpenReadOnly);
    Text line;
    if (!f.is_open()) return line;
    std::uint8_t buf[Text::kMax];
    std::size_t got = read_fully(f, buf, sizeof buf);
    for (std::size_t i = 0; i < got; ++i) {
        if (buf[i] == '\r' || buf[i] == '\n' || buf[i] == kCtrlZ) break;
        line.push_back(buf[i]);
    }
    return line;
}

Text disturb_text(std::uint8_t attribute) {
    if (attribute & 0x18) return "ON";
    return bit_flags_text(attribute);
}

Text status_text(std::uint8_t status) {
    if (status < sizeof kStatusTexts / sizeof kStatusTexts[0]) return kStatusTexts[status];
    return Text();
}

// The slot's code with the given tail, as "@USERON3CITY@".
Text slot_code(const Text& prefix, std::string_view tail) { return prefix + Text(tail) + "@"; }

void expand_slot(Text& t, int n, const UserOnRecord& slot) {
    Text prefix = Text("@USERON") + number_text(n);
    bool free = slot.Name().empty();
    auto put = [&](std::string_view tail, auto make_value) { put_code(t, slot_code(prefix, tail).view(), make_value); };

    put("NAME", [&] { return free ? kFreeName : slot.Name(); });
    if (free) {
        // The width of a modifier counts the visible columns only.
        Door.WidthOffset = kFreeShortNameControlBytes;
        put("SNAME", [] { return kFreeShortName; });
        Door.WidthOffset = 0;
    } else {
        put("SNAME", [&] { return slot.Name(); });
    }
    put("HANDLE", [&] { return free ? kFreeName : slot.Handle(); });
    put("DISTURB", [&] { return free ? Text() : disturb_text(slot.Attribute()); });
    put("LINE", [&] { return free ? Text() : number_text(slot.Line()); });
    put("BAUD", [&] { return free ? Text() : slot.Baud() == 0 ? Text("LOCAL") : number_text(slot.Baud()); });
    put("CITY", [&] { return free ? Text() : slot.City(); });
    put("CALLS", [&] { return free ? Text() : number_text(slot.Calls()); });
    put("STATUS", [&] { return free ? Text() : status_text(slot.Status()); });
    put("DOING", [&] { return free ? Text() : node_activity(n); });
}

}  // namespace

void expand_whos_on_codes(Text& text) {
    refresh_whos_on_table();
    for (int n = 1; n <= Door.UserOnCount; ++n) {
        Text prefix = Text("@USERON") + number_text(n);
        if (find_ignoring_case(text, prefix.view()) == Text::npos) continue;
        expand_slot(text, n, Door.UserOnTable[static_cast<std::size_t>(n - 1)]);
    }
}
