// The node's activity file USERDOES.<node>: one line saying what this
// node's caller does inside the door, for the other nodes to read.
#pragma once

#include "base/text.h"

// The activity file's name: SystemPath, "\USERDOES." and the node number,
// every doubled backslash made single.
Text node_activity_file_name();
// Writes the text to the activity file and records it in ActivityText;
// once the carrier is lost nothing is done at all.
void set_node_doing(const Text& text);
