// Online messages between the callers of different nodes.
#pragma once

#include <cstdint>

// Checks the target node, runs the message editor and writes the message.
void send_node_message(std::int16_t node);
// Looks for this node's message file and shows what it holds.
void check_node_messages();
