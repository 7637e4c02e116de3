// How much memory the machine can still give a program.
#pragma once

#include <cstdint>
#include <string_view>

// The memory available for new allocations, in bytes.
std::uint64_t free_memory_bytes();
// The MemAvailable line of a /proc/meminfo text, in bytes; 0 when the text
// holds no readable such line.
std::uint64_t meminfo_available_bytes(std::string_view meminfo);
