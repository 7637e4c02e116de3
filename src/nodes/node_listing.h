// What the sysop's console clients say of a node beside its socket: who is
// on it and what the caller does there, from the host's shared files.
#pragma once

#include <string>
#include <vector>

#include "door/host_records.h"

struct NodeListing {
    std::string caller;  // UTF-8, empty when the host names nobody
    std::string doing;   // UTF-8, empty when nothing says
};

// The host's files read once for a round of nodes: CONFIG.RA (for the
// node activity files' directory) and USERON.BBS, both where RA names.
class NodeListingReader {
public:
    // Reads the host's files now; a missing host leaves every node blank.
    void refresh();
    NodeListing describe(int node) const;

private:
    bool have_config_ = false;
    std::vector<UserOnRecord> records_;
    int count_ = 0;
};
