// What holds of every caller built from a drop file, however damaged, and
// the run the drop file readers' fuzz targets share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "door/drop_files.h"

inline void check_text(const Text& t) {
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] < 32 || t[i] == 127) std::abort();
}

inline void check_drop_info(const DropInfo& info) {
    const ExitInfoRecord& r = info.Caller;
    if (r.TimeLeft() > 32767 || r.RecordNumber() < 0) std::abort();
    if (info.Node < 0 || info.Node > 32767 || info.Handle < -1 || info.Baud < 0) std::abort();
    if (info.CommType < -1 || info.CommType > 9) std::abort();
    if (info.Usable == r.UserName().empty()) std::abort();
    if (r.UserName().empty() != r.Handle().empty()) std::abort();
    check_text(r.UserName());
    check_text(r.Handle());
    check_text(r.Location());
    check_text(r.Comment());
    if (r.LastDate().size() > 8 || r.BirthDate().size() > 8) std::abort();
}

// One fuzz run of a drop file reader: the caller built from what `parse`
// makes of the bytes must hold.
inline int fuzz_drop_file(const std::uint8_t* data, std::size_t size, DropFields (*parse)(std::string_view),
                          DropKind kind) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    DropInfo info;
    drop_info_from(parse(bytes), kind, info);
    check_drop_info(info);
    return 0;
}
