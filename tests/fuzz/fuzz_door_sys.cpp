// Feeds the DOOR.SYS reader arbitrary bytes: the caller's record built
// from them keeps every value in its field's range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "door/drop_files.h"
#include "fuzz/drop_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    DropInfo info;
    drop_info_from(parse_door_sys(bytes), DropKind::DoorSys, info);
    check_drop_info(info);
    return 0;
}
