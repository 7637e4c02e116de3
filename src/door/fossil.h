// The serial driver's operations, as the rest of the door sees the line.
#pragma once

#include <cstddef>
#include <cstdint>

bool fossil_init(std::uint8_t port);
// The driver has been started for a port (never in a local session).
bool fossil_open();
void fossil_set_dtr(bool on);
bool fossil_carrier();
bool fossil_data_ready();
std::uint8_t fossil_read();
void fossil_purge_output();
void fossil_purge_input();
void remote_send(std::size_t count, const std::uint8_t* bytes);
