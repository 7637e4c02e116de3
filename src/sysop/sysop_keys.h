// The sysop's key reader: every local key passes here.
#pragma once

#include <cstdint>

std::int32_t sysop_read_key();
