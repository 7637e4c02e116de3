// Feeds the DOOR.SYS reader arbitrary bytes: the caller's record built
// from them keeps every value in its field's range.
#include <cstddef>
#include <cstdint>

#include "door/drop_files.h"
#include "fuzz/drop_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_drop_file(data, size, parse_door_sys, DropKind::DoorSys);
}
