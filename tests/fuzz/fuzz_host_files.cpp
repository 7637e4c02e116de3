// Feeds the readers of the host's files damaged files: EXITINFO.BBS,
// CONFIG.RA, LIMITS.RA, the four pairs of area files and QORRUN.CFG, made
// from the input's edits (see door_run.h), then shows every information
// code and writes the caller's record back. Whatever the files hold, the
// door either loads them or ends through its own exit; every value stays in
// its field and shows without a control byte of the caller's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "codes/expand_codes.h"
#include "door/door_state.h"
#include "door/host_files.h"
#include "fuzz/door_run.h"

namespace {

const char* const kCodeTexts[] = {
    "@BOARDNAME@@BYTELIMIT@@BYTERATIO@@BYTESLEFT@@BPS@@CARRIER@@CREDIT@@CITY@@CONFNAME@@CONFNUM@",
    "@DAYBYTES@@DAYKBYTES@@DLBYTES@@DLKBYTES@@DLFILES@@DATAPHONE@@EVENT@@EXPDATE@@FILEAREA@@FILEGROUP@",
    "@FILERATIO@@HOMEPHONE@@HANDLE@@INCONF@@KBLEFT@@KBLIMIT@@LASTCALLER@@LASTDATEON@@LASTTIMEON@",
    "@MAXFILERATIO@@MAXBYTERATIO@@MSGLEFT@@MSGREAD@@MSGAREA@@MSGGROUP@@MINLEFT@@NUMTIMESON@@NAME@",
    "@NUMFILEGROUP@@NUMFILEAREA@@NUMCALLS@@NUMMSGAREA@@NUMMSGGROUP@@NODE@@SYSOPNAME@@SECURITY@",
    "@TIMELEFT@@TIMELIMIT@@TIMEUSED@@TOTALTIME@@UPBYTES@@UPKBYTES@@UPFILES@@USERNAME@@USERFIRST@",
    "@USERLAST@@USERBIRTHDATE@@VOICE@@BAUD@@VERSION@",
    "[@USERNAME:20R@|@CITY:5@|@HANDLE:U@|@USERFIRST:30C@]",
};

// The texts the caller filled in, and the codes that show them: none of
// their control bytes gets out.
struct CallerField {
    const char* code;
    Text (*value)();
};
const CallerField kCallerFields[] = {
    {"@CITY@", [] { return Door.ExitInfo.Location(); }},
    {"@HANDLE@", [] { return Door.ExitInfo.Handle(); }},
    {"@NAME@", [] { return Door.ExitInfo.UserName(); }},
    {"@LASTCALLER@", [] { return Door.ExitInfo.LastCaller(); }},
    {"@USERFIRST@", [] { return Door.UserFirstName; }},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& dir = fuzz::scratch();
    fuzz::InScratch in_scratch;
    fuzz::FileSet files;
    files.add(dir / "EXITINFO.BBS", ExitInfoRecord::kSize, true);
    files.add(dir / "CONFIG.RA", RaConfig::kSize, true);
    for (const char* name : {"LIMITS.RA", "files.rdx", "files.RA", "FGROUP.RDX", "FGROUPS.RA", "MESSAGES.RDX",
                             "MESSAGES.RA", "MGROUPS.RDX", "MGROUPS.RA", "QORRUN.CFG"})
        files.add(dir / name);
    files.apply(data, size);

    // The paths the door writes to stay in the scratch directory: the log
    // and the node files, whatever the configuration says.
    fuzz::FileSet::File& config = files.files[1];
    if (config.bytes.size() >= RaConfig::kSize) {
        RaConfig c;
        std::copy_n(config.bytes.begin(), RaConfig::kSize, c.bytes.begin());
        c.SetSystemPath(Text(fuzz::scratch_dos()));
        c.SetLogFileName(Text(fuzz::scratch_dos() + "EVENTS.LOG"));
        config.bytes.replace(0, RaConfig::kSize, reinterpret_cast<const char*>(c.bytes.data()), RaConfig::kSize);
    }
    files.write();

    fuzz::start_door(data[0] & 1);
    bool loaded = fuzz::runs_through(load_host_files);
    if (!loaded) return 0;
    if (!Door.RecordsLoaded) std::abort();
    if (Door.FileAreaName.size() > 40 || Door.FileGroupName.size() > 40 || Door.MsgAreaName.size() > 40 ||
        Door.MsgGroupName.size() > 40)
        std::abort();
    for (const Text& entry : Door.RunnerTable)
        if (entry.size() > 79) std::abort();

    Door.CodesEnabled = true;
    fuzz::runs_through([] {
        for (const char* text : kCodeTexts) {
            Text out = expand_codes(Text(text));
            if (out.size() > Text::kMax) std::abort();
        }
        // A field without codes of its own shows as its bytes from 32 up,
        // in their order, and nothing else.
        for (const CallerField& f : kCallerFields) {
            Text value = f.value();
            if (value.find('@') != Text::npos) continue;
            Text shown = expand_codes(Text(f.code));
            std::size_t at = 0;
            for (std::size_t i = 0; i < shown.size(); ++i) {
                if (shown[i] < 32) std::abort();
                while (at < value.size() && value[at] != shown[i]) ++at;
                if (at++ >= value.size()) std::abort();
            }
        }
        write_exitinfo();
    });
    return 0;
}
