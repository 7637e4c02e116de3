// The drop files of the hosts that do not write EXITINFO.BBS: DOOR32.SYS
// and DOOR.SYS, read once at the start into what the door needs of the line
// and a caller's record of the EXITINFO.BBS layout. Neither file is ever
// written back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/host_records.h"

enum class DropKind { None, ExitInfo, Door32, DoorSys };

// What the host's drop file says of the line and the node; read before the
// link is opened.
struct DropInfo {
    DropKind Kind = DropKind::None;
    int CommType = -1;     // DOOR32.SYS line 1: 0 local, 1 serial, 2 telnet; DOOR.SYS: 0 for COM0:, else 1
    long Handle = -1;      // DOOR32.SYS line 2 (a descriptor on Linux); -1 when none
    long Baud = 0;         // whole, even above 65535
    int Node = 0;          // 0 when the file says none
    std::string Path;      // the file read
    // Where the door looked when it found none, for the message that says
    // so ("/srv/bbs/node1/DOOR32.SYS: No such file or directory; ...").
    std::string Looked;
    // A file /D named that could not be read, and why; empty otherwise.
    std::string NamedFailure;
    // The file was written long before the door started: another call's.
    bool Stale = false;

    // A caller's name was found: without one the session cannot start.
    bool Usable = false;
    // Defaults of the door's own settings: the board's name (DOOR32.SYS) and
    // the sysop's (DOOR.SYS), empty when the file does not give them.
    std::string BbsName;
    std::string SysopName;
    // The caller's record as built from the file, and whether the first
    // load has taken it: later loads keep the record in memory, which holds
    // the time banked since.
    ExitInfoRecord Caller;
    bool CallerTaken = false;
    // When the door started, seconds since midnight, for the time used.
    std::int32_t StartSeconds = 0;
};

// At most this much of a drop file is read: the 52 lines of DOOR.SYS fit
// many times over, and a huge file costs no more than this.
constexpr std::size_t kDropReadLimit = 64 * 1024;

// Everything a drop file says, as read; a line that is missing or holds no
// number leaves its value empty.
struct DropFields {
    std::optional<long long> CommType, Handle, Baud, Node, UserNumber, Security, MinutesLeft, SecondsLeft, Emulation;
    std::optional<long long> ScreenLines, TimesOn, Uploads, Downloads, ComPort;
    bool Ansi = false;  // DOOR.SYS GR
    std::string BbsName, RealName, Alias, Location, HomePhone, DataPhone, LastDate, BirthDate, SysopName, Comment;
};

// The lines of a drop file: LF or CR LF, a missing last line end allowed,
// at most max_lines, each cut to 255 bytes.
std::vector<std::string> drop_file_lines(std::string_view bytes, std::size_t max_lines);
// A number line: blanks around, an optional sign, decimal digits; what
// follows the digits is ignored. Empty when there are no digits. Held to
// the 32-bit range.
std::optional<long long> drop_number(std::string_view line);

DropFields parse_door32(std::string_view bytes);
DropFields parse_door_sys(std::string_view bytes);

// Minutes left as the host wrote them: a value above a day's 1440 minutes
// is seconds; held to what the record's field reads (0 to 32767).
long long drop_minutes_left(const DropFields& f);

// The line and the caller's record from a file's fields. The record is a
// new caller's but for what the file gives; its baud fields hold at most
// 65535.
void drop_info_from(const DropFields& f, DropKind kind, DropInfo& info);

// Looks for the host's drop file and fills `info`: EXITINFO.BBS of the RA
// layout in the current directory; else DOOR32.SYS, then DOOR.SYS, in
// `where` (a directory, or the file itself; the current directory when
// empty). A file named on the command line is read whatever its name.
void probe_drop_file(const std::string& where, bool named, DropInfo& info);

// A DOOR32.SYS or DOOR.SYS session: the caller's record is the door's own.
bool drop_session();
// The file's name for messages: "DOOR32.SYS" or "DOOR.SYS".
const char* drop_kind_name(DropKind kind);
// The switches a drop file supplies when the command line does not: the
// speed and port (a local session for comm type 0 unless VEXOCHAT_LINK
// names the line), and the node (/N, or 1
// when the file says 0). Called by door_start after the switches.
void apply_drop_switches();
// The caller's record for a load: the one built from the file at the first
// load, the one in memory after. False when the file held no caller.
bool take_drop_caller();
// The message that ends a session whose drop file held no caller.
const char* drop_unusable_message();
// Why, for the line below it: the file and what it lacked.
std::string drop_unusable_reason();
// What the door looked for, for the line below a missing EXITINFO.BBS.
std::string missing_caller_reason();
// A DOOR32.SYS or DOOR.SYS last written more than this many seconds
// before the door started belongs to an earlier call (a host's hook that
// writes none finds the last door's): it is not read.
constexpr long long kDropFileFreshSeconds = 600;
// Minutes since the door started.
std::int32_t drop_minutes_used();
