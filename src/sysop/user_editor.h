// The user editor: the sysop changes the caller's record on one local
// screen while the caller waits, and says on leaving whether to keep it.
#pragma once

#include <cstdint>

#include "base/text.h"

// The whole editor. It works on a copy read from the record file (the
// caller record in memory when the host gave a drop file of another kind)
// and rewrites the file with the copy when the sysop answers Y. Local only:
// the caller sees nothing, and the kit's supervision does not run.
void user_editor();

// The CRC the host keeps of a password: CRC-32 of the reflected polynomial
// with the register preset and no final inversion, which is the complement
// of the usual CRC-32 of the same bytes.
std::uint32_t password_crc(const Text& password);
