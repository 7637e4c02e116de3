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
#include "nodes/useron_file.h"

namespace {

constexpr int kOpenAttempts = 300;

const Text kFreeName = "FREE FOR A DUDE!";
// The free slot's short name in cyan, then bright white again: 16 visible
// columns carried by 14 bytes of rendition sequences.
const Text kFreeShortName = "\x1B[0;36mFREE FOR A DUDE!\x1B[1;37m";
constexpr std::int32_t kFreeShortNameControlBytes = 14;

void load_whos_on_table() {
    Door.UserOnCount = static_cast<std::uint8_t>(
        read_useron_records(Door.UserOnTable.data(), static_cast<int>(Door.UserOnTable.size()), kOpenAttempts));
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
    Text line;
    read_node_activity(node, Text::kMax, kOpenAttempts, line);
    return line;
}

Text disturb_text(std::uint8_t attribute) {
    if (attribute & 0x18) return "ON";
    return bit_flags_text(attribute);
}


// The slot's code with the given tail, as "@USERON3CITY@".
Text slot_code(const Text& prefix, std::string_view tail) { return prefix + Text(tail) + "@"; }

void expand_slot(Text& t, int n, const UserOnRecord& slot) {
    Text prefix = Text("@USERON") + number_text(n);
    bool free = slot.Name().empty();
    auto put = [&](std::string_view tail, auto make_value) { put_code(t, slot_code(prefix, tail).view(), make_value); };

    // What the other nodes' callers filled in is shown without its control
    // bytes; their colour codes still show.
    put("NAME", [&] { return free ? kFreeName : printable_text(slot.Name()); });
    if (free) {
        // The width of a modifier counts the visible columns only.
        Door.WidthOffset = kFreeShortNameControlBytes;
        put("SNAME", [] { return kFreeShortName; });
        Door.WidthOffset = 0;
    } else {
        put("SNAME", [&] { return printable_text(slot.Name()); });
    }
    put("HANDLE", [&] { return free ? kFreeName : printable_text(slot.Handle()); });
    put("DISTURB", [&] { return free ? Text() : disturb_text(slot.Attribute()); });
    put("LINE", [&] { return free ? Text() : number_text(slot.Line()); });
    put("BAUD", [&] { return free ? Text() : slot.Baud() == 0 ? Text("LOCAL") : number_text(slot.Baud()); });
    put("CITY", [&] { return free ? Text() : printable_text(slot.City()); });
    put("CALLS", [&] { return free ? Text() : number_text(slot.Calls()); });
    put("STATUS", [&] { return free ? Text() : user_status_text(slot.Status()); });
    put("DOING", [&] { return free ? Text() : printable_text(node_activity(n)); });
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
