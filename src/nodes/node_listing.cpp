// A node's caller and activity for the consoles' list of nodes: the host's
// USERON.BBS record for the node, overridden by the node's activity file.
#include "nodes/node_listing.h"

#include "door/door_state.h"
#include "nodes/useron_file.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"

namespace {

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// CONFIG.RA from the host's directory (RA), else from the current one.
bool load_host_config() {
    Text name = Text(env_value("RA").c_str());
    name += "\\CONFIG.RA";
    DosFile f = DosFile::open(name.view(), kOpenReadOnly);
    if (!f.is_open()) f = DosFile::open("CONFIG.RA", kOpenReadOnly);
    if (!f.is_open()) return false;
    return f.read(Door.Config.bytes.data(), RaConfig::kSize) == static_cast<long>(RaConfig::kSize);
}

constexpr int kSlots = 255;

}  // namespace

void NodeListingReader::refresh() {
    have_config_ = load_host_config();
    records_.assign(kSlots, UserOnRecord{});
    count_ = env_value("RA").empty() ? 0 : read_useron_records(records_.data(), kSlots, 3);
}

NodeListing NodeListingReader::describe(int node) const {
    NodeListing out;
    if (node >= 1 && node <= count_) {
        const UserOnRecord& r = records_[static_cast<std::size_t>(node - 1)];
        std::string name = trimmed(std::string(r.Name().view()));
        if (!name.empty()) out.caller = utf8_of_cp437(name, 35);
        Text status = user_status_text(r.Status());
        if (!status.empty()) out.doing = utf8_of_cp437(std::string(status.view()), 40);
    }
    if (have_config_) {
        Text line;
        if (read_node_activity(node, 80, 3, line) == SharedOpen::Opened && !line.empty())
            out.doing = utf8_of_cp437(trimmed(std::string(line.view())), 60);
    }
    return out;
}
