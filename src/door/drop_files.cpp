// DOOR32.SYS and DOOR.SYS: finding the file the host wrote, reading its
// lines as hosts really write them, and the caller's record built from them.
#include "door/drop_files.h"

#include <algorithm>

#include "base/ascii_case.h"
#include "door/door_state.h"
#include "door/helpers.h"
#include "platform/dos_files.h"

namespace {

// Turns the file a host leaves for a door into a caller's record and line settings.
// probe_drop_file picks the file, one of two parsers turns its lines into DropFields, and
// drop_info_from converts those, with defaults and limits, into a DropInfo. The later steps work
// on Door.Drop: apply_drop_switches fills in the line values still open, then take_drop_caller
// copies the caller into Door.ExitInfo. That order matters, because the copy takes its speed from
// Door.BaudRate.
constexpr std::size_t kDoor32Lines = 11;
constexpr std::size_t kDoorSysLines = 52;
// The rest of a longer line is thrown away, not carried into the next one, so the line numbers the
// parsers rely on still hold.
constexpr std::size_t kLineCap = 255;
constexpr long long kMaxNumber = 2147483647LL;
constexpr long long kMinutesPerDay = 1440;
constexpr long long kMostMinutes = 32767;
// What a line that gives no time left is taken as.
constexpr long long kDefaultMinutes = 60;
// The speed of a remote line whose file gives none.
constexpr long kDefaultBaud = 115200;
// The record's speed has 16 bits. The default of 115200 is held at 65535 there; a plain cast would
// wrap it to 49664.
constexpr std::uint16_t kMostBaud = 65535;
constexpr std::uint16_t kDefaultScreenLength = 24;

constexpr std::uint8_t kAnsiBit = 0x08;    // Attribute1
constexpr std::uint8_t kAvatarBit = 0x02;  // Attribute2

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The line at 1-based position n, or empty when the file is shorter.
std::string_view line_at(const std::vector<std::string>& lines, std::size_t n) {
    // Position 0 must be refused before the subtraction, which would wrap. The view points into
    // the vector's strings, so the vector has to outlive it.
    return n >= 1 && n <= lines.size() ? std::string_view(lines[n - 1]) : std::string_view();
}

// A text line as it goes into the record: control bytes (a NUL, an escape)
// left out, blanks around taken away.
std::string clean_text(std::string_view line) {
    std::string out;
    for (char c : line) {
        // Where char is signed, bytes above 127 are negative and would fail the test below; as
        // unsigned they are kept.
        auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u != 127) out += c;
    }
    // Trimming comes after the control bytes are gone, so a blank that stood before a trailing one
    // is removed as well. Tabs are control bytes here: one between two words vanishes and joins
    // them.
    std::size_t first = 0;
    while (first < out.size() && is_blank(out[first])) ++first;
    std::size_t last = out.size();
    while (last > first && is_blank(out[last - 1])) --last;
    return out.substr(first, last - first);
}

long long clamp(long long v, long long lo, long long hi) { return v < lo ? lo : (v > hi ? hi : v); }

std::uint16_t word_of(const std::optional<long long>& v) {
    // A missing or negative number becomes 0, and one too large becomes 65535 instead of wrapping.
    return v ? static_cast<std::uint16_t>(clamp(*v, 0, 65535)) : 0;
}

std::int32_t long_of(const std::optional<long long>& v) {
    return v ? static_cast<std::int32_t>(clamp(*v, 0, kMaxNumber)) : 0;
}

// A date as the record holds it, nn-nn-nn, from mm/dd/yy or mm/dd/yyyy (or
// with - or . between); anything else as written, cut to 8 characters.
std::string record_date(const std::string& date) {
    long long parts[3] = {0, 0, 0};
    int count = 0;
    std::size_t i = 0;
    bool ok = true;
    while (ok && count < 3) {
        std::size_t start = i;
        long long v = 0;
        while (i < date.size() && date[i] >= '0' && date[i] <= '9' && i - start < 4) v = v * 10 + (date[i++] - '0');
        if (i == start) ok = false;
        parts[count++] = v;
        if (count < 3) {
            if (i < date.size() && (date[i] == '/' || date[i] == '-' || date[i] == '.'))
                ++i;
            else
                ok = false;
        }
    }
    // All three parts must be there with nothing after them, so a date followed by a time is
    // returned as written, cut to 8. "12/31/1999" passes and keeps 1999 % 100 = 99, giving
    // 12-31-99.
    if (!ok || i != date.size()) return date.substr(0, 8);
    std::string out;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) out += '-';
        out.append(two_digits(static_cast<std::int32_t>(parts[k] % 100)).view());
    }
    return out;
}

Text record_text(const std::string& s) { return Text(std::string_view(s)); }

// The head of a file: until it holds `lines` line ends, its end, or
// kDropReadLimit bytes, whichever comes first. False when it cannot be
// opened or read (a directory, a missing file).
std::string full_path(const std::string& name) { return dos_full_path(name); }

bool read_head(const std::string& name, std::size_t lines, std::string& out, std::string* failure = nullptr) {
    DosFile file = DosFile::open(name, kOpenReadOnly);
    if (!file.is_open()) {
        if (failure != nullptr) *failure = full_path(name) + ": " + dos_last_error_reason();
        return false;
    }
    out.clear();
    std::size_t ends = 0;
    char buf[4096];
    while (out.size() < kDropReadLimit && ends < lines) {
        std::size_t want = std::min(sizeof buf, kDropReadLimit - out.size());
        long r = file.read(buf, want);
        if (r < 0) return !out.empty();
        if (r == 0) break;
        ends += static_cast<std::size_t>(std::count(buf, buf + r, '\n'));
        out.append(buf, static_cast<std::size_t>(r));
    }
    return true;
}

std::size_t lines_of(DropKind kind) { return kind == DropKind::Door32 ? kDoor32Lines : kDoorSysLines; }

std::string in_directory(const std::string& where, const char* name) {
    // With no directory the bare name is used, which means the current directory.
    if (where.empty()) return name;
    std::string path = where;
    if (path.back() != '/' && path.back() != '\\') path += '/';
    return path + name;
}

// The kind of a file named on the command line: by its name, else by its
// first line (DOOR.SYS begins with the port, "COMn:").
DropKind kind_of_named(const std::string& path, const std::string& bytes) {
    std::size_t slash = path.find_last_of("/\\");
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A known name decides without a look at the contents. For other names only a first line
    // starting with COM, in any case, means DOOR.SYS; an empty file is taken as DOOR32.SYS.
    if (same_ignoring_case(base, "DOOR32.SYS")) return DropKind::Door32;
    if (same_ignoring_case(base, "DOOR.SYS")) return DropKind::DoorSys;
    std::vector<std::string> first = drop_file_lines(bytes, 1);
    std::string line = first.empty() ? std::string() : clean_text(first[0]);
    for (char& c : line) c = ascii_upper(c);
    return line.rfind("COM", 0) == 0 ? DropKind::DoorSys : DropKind::Door32;
}

void read_as(DropKind kind, const std::string& path, const std::string& bytes, DropInfo& info) {
    DropFields f = kind == DropKind::Door32 ? parse_door32(bytes) : parse_door_sys(bytes);
    drop_info_from(f, kind, info);
    info.Path = path;
    // Synchronet writes comm type 0 with handle -1 for its Standard (and
    // console) I/O, where the caller is on standard input and output; its
    // node directory in SBBSNODE tells it from a true local session.
    if (kind == DropKind::Door32 && info.CommType == 0 && info.Handle < 0 && !env_value("SBBSNODE").empty()) {
        f.CommType = 2;
        drop_info_from(f, kind, info);
    }
}

// A file written long before the door started is another call's: nothing
// of it is taken, and the door ends as with no caller.
void mark_if_stale(DropInfo& info) {
    long long age = dos_file_age_seconds(info.Path);
    if (age > kDropFileFreshSeconds) {
        info.Stale = true;
        info.Usable = false;
    }
}

const char kDoor32Unusable[] = "\xFE Error DOOR32.SYS holds no caller, halting!";
const char kDoorSysUnusable[] = "\xFE Error DOOR.SYS holds no caller, halting!";

}  // namespace

std::vector<std::string> drop_file_lines(std::string_view bytes, std::size_t max_lines) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size() && lines.size() < max_lines) {
        std::size_t end = bytes.find('\n', at);
        // Blank lines are kept, as each value is found by its line number. A final line end adds
        // no empty line: "a\r\nb\r\n" gives two lines, "a" and "b".
        std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line.substr(0, kLineCap));
        at = next;
    }
    return lines;
}

std::optional<long long> drop_number(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
    std::size_t digits = i;
    long long v = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        // Once past the maximum, v stops growing but the digits are still passed over, so no
        // length of input can overflow it. "9999999999" comes out as 2147483647. Text after the
        // digits is ignored: "38400 baud" gives 38400.
        if (v <= kMaxNumber) v = v * 10 + (line[i] - '0');
        ++i;
    }
    // No digits, as in an empty line or a lone sign, gives no value rather than 0, so that callers
    // can tell a missing number from a zero and use their default.
    if (i == digits) return std::nullopt;
    if (v > kMaxNumber) v = kMaxNumber;
    return negative ? -v : v;
}

DropFields parse_door32(std::string_view bytes) {
    std::vector<std::string> l = drop_file_lines(bytes, kDoor32Lines);
    DropFields f;
    f.CommType = drop_number(line_at(l, 1));
    f.Handle = drop_number(line_at(l, 2));
    f.Baud = drop_number(line_at(l, 3));
    f.BbsName = clean_text(line_at(l, 4));
    f.UserNumber = drop_number(line_at(l, 5));
    f.RealName = clean_text(line_at(l, 6));
    f.Alias = clean_text(line_at(l, 7));
    f.Security = drop_number(line_at(l, 8));
    f.MinutesLeft = drop_number(line_at(l, 9));
    f.Emulation = drop_number(line_at(l, 10));
    f.Node = drop_number(line_at(l, 11));
    // Every emulation from 1 up turns ANSI on; drop_info_from sets the Avatar bit as well when it
    // is exactly 2.
    f.Ansi = f.Emulation && *f.Emulation >= 1;
    return f;
}

DropFields parse_door_sys(std::string_view bytes) {
    std::vector<std::string> l = drop_file_lines(bytes, kDoorSysLines);
    DropFields f;
    // "COM1:", "COM0:" for a local caller; a bare number is taken too.
    std::string port = clean_text(line_at(l, 1));
    for (char& c : port) c = ascii_upper(c);
    // "COM3:" loses its first three characters and the number is read from "3:", with the colon
    // ignored.
    f.ComPort = drop_number(port.rfind("COM", 0) == 0 ? std::string_view(port).substr(3) : std::string_view(port));
    // Without a readable port CommType stays unset, and drop_info_from then treats the caller as
    // remote.
    if (f.ComPort) f.CommType = *f.ComPort == 0 ? 0 : 1;
    f.Baud = drop_number(line_at(l, 2));
    f.Node = drop_number(line_at(l, 4));
    f.RealName = clean_text(line_at(l, 10));
    f.Location = clean_text(line_at(l, 11));
    f.HomePhone = clean_text(line_at(l, 12));
    f.DataPhone = clean_text(line_at(l, 13));
    f.Security = drop_number(line_at(l, 15));
    f.TimesOn = drop_number(line_at(l, 16));
    f.LastDate = clean_text(line_at(l, 17));
    f.SecondsLeft = drop_number(line_at(l, 18));
    f.MinutesLeft = drop_number(line_at(l, 19));
    std::string graphics = clean_text(line_at(l, 20));
    for (char& c : graphics) c = ascii_upper(c);
    f.Ansi = graphics == "GR";
    f.ScreenLines = drop_number(line_at(l, 21));
    f.UserNumber = drop_number(line_at(l, 26));
    f.Uploads = drop_number(line_at(l, 28));
    f.Downloads = drop_number(line_at(l, 29));
    f.BirthDate = clean_text(line_at(l, 32));
    f.SysopName = clean_text(line_at(l, 35));
    f.Alias = clean_text(line_at(l, 36));
    f.Comment = clean_text(line_at(l, 50));
    return f;
}

long long drop_minutes_left(const DropFields& f) {
    long long minutes = kDefaultMinutes;
    // More than a day's worth of minutes is read as seconds: 5400 becomes 90, while 1440 stays
    // 1440. The seconds line counts only when the minutes line has no number, so 2700 seconds give
    // 45. Negative times end as 0.
    if (f.MinutesLeft)
        minutes = *f.MinutesLeft > kMinutesPerDay ? *f.MinutesLeft / 60 : *f.MinutesLeft;
    else if (f.SecondsLeft)
        minutes = *f.SecondsLeft / 60;
    return clamp(minutes, 0, kMostMinutes);
}

void drop_info_from(const DropFields& f, DropKind kind, DropInfo& info) {
    info.Kind = kind;
    // A missing or out-of-range type becomes -1, which is not 0 and so never makes the caller
    // local.
    info.CommType = f.CommType && *f.CommType >= 0 && *f.CommType <= 9 ? static_cast<int>(*f.CommType) : -1;
    info.Handle = f.Handle && *f.Handle >= 0 ? static_cast<long>(*f.Handle) : -1;
    info.Baud = f.Baud && *f.Baud > 0 ? static_cast<long>(*f.Baud) : 0;
    info.Node = f.Node && *f.Node > 0 ? static_cast<int>(clamp(*f.Node, 0, 32767)) : 0;
    info.BbsName = f.BbsName;
    info.SysopName = f.SysopName;

    // Either name stands in for the other, so a host that writes just one still gives a usable
    // caller. Only when both are empty is Usable false.
    const std::string& name = f.RealName.empty() ? f.Alias : f.RealName;
    const std::string& alias = f.Alias.empty() ? f.RealName : f.Alias;
    info.Usable = !name.empty();

    // A new caller, with what the host said.
    ExitInfoRecord& r = info.Caller;
    // Starting from a fresh record keeps values of an earlier caller out of the fields the file
    // does not supply.
    r = ExitInfoRecord{};
    const bool local = info.CommType == 0;
    const long baud = local ? 0 : (info.Baud > 0 ? info.Baud : kDefaultBaud);
    r.SetBaudRate(static_cast<std::uint16_t>(std::min<long>(baud, kMostBaud)));
    r.SetDoorBaud(r.BaudRate());
    r.SetUserName(record_text(name));
    r.SetHandle(record_text(alias));
    r.SetLocation(record_text(f.Location));
    r.SetVoicePhone(record_text(f.HomePhone));
    r.SetDataPhone(record_text(f.DataPhone));
    r.SetComment(record_text(f.Comment));
    r.SetLastDate(record_text(record_date(f.LastDate)));
    r.SetBirthDate(record_text(record_date(f.BirthDate)));
    r.SetSecurity(word_of(f.Security));
    r.SetNoCalls(long_of(f.TimesOn));
    r.SetUploads(long_of(f.Uploads));
    r.SetDownloads(long_of(f.Downloads));
    r.SetTimeLeft(static_cast<std::uint16_t>(drop_minutes_left(f)));
    const std::uint16_t lines = word_of(f.ScreenLines);
    // Lengths outside 10 to 255, including the 0 of a missing line, are replaced by 24.
    r.SetScreenLength(lines >= 10 && lines <= 255 ? lines : kDefaultScreenLength);
    r.SetRecordNumber(static_cast<std::int16_t>(f.UserNumber ? clamp(*f.UserNumber, 0, 32767) : 0));
    if (f.Ansi) r.SetAttribute1(kAnsiBit);
    if (f.Emulation && *f.Emulation == 2) r.SetAttribute2(kAvatarBit);
    r.SetLanguage(1);
    r.SetStatusPage(1);
    info.CallerTaken = false;
}

void probe_drop_file(const std::string& where, bool named, DropInfo& info) {
    info = DropInfo{};
    info.StartSeconds = seconds_since_midnight();
    std::string bytes;
    // A file of unknown name is read as far as the longer form goes.
    if (named && read_head(where, kDoorSysLines, bytes, &info.NamedFailure)) {
        read_as(kind_of_named(where, bytes), where, bytes, info);
        info.NamedFailure.clear();
        mark_if_stale(info);
        return;
    }
    // The RA layout is the whole 2363-byte record; a smaller EXITINFO.BBS is
    // another host's and is not read.
    {
        DosFile exitinfo = DosFile::open("EXITINFO.BBS", kOpenReadOnly);
        if (exitinfo.is_open() && exitinfo.size() >= static_cast<long>(ExitInfoRecord::kSize)) {
            info.Kind = DropKind::ExitInfo;
            info.Path = "EXITINFO.BBS";
            return;
        }
    }
    const std::string dir = named ? where : std::string();
    for (DropKind kind : {DropKind::Door32, DropKind::DoorSys}) {
        std::string path = in_directory(dir, drop_kind_name(kind));
        if (read_head(path, lines_of(kind), bytes)) {
            read_as(kind, path, bytes, info);
            mark_if_stale(info);
            return;
        }
        info.Looked += (info.Looked.empty() ? "" : ", ") + full_path(path);
    }
}

bool drop_session() { return Door.Drop.Kind == DropKind::Door32 || Door.Drop.Kind == DropKind::DoorSys; }

const char* drop_kind_name(DropKind kind) {
    switch (kind) {
    case DropKind::ExitInfo:
        return "EXITINFO.BBS";
    case DropKind::Door32:
        return "DOOR32.SYS";
    case DropKind::DoorSys:
        return "DOOR.SYS";
    case DropKind::None:
        break;
    }
    return "";
}

void apply_drop_switches() {
    // An EXITINFO.BBS session is left alone here.
    if (!drop_session()) return;
    const DropInfo& d = Door.Drop;
    // Comm type 0 is a local caller, unless VEXOCHAT_LINK names the line:
    // some hosts write 0 for every caller they hand a socket or a pty.
    const bool local = d.CommType == 0 && env_value("VEXOCHAT_LINK").empty();
    // -1 marks a speed or port still open, and 0 an open node; values already set, such as those
    // from the command line, win over the file.
    if (Door.BaudRate == -1)
        Door.BaudRate = local ? 0 : static_cast<std::int32_t>(d.Baud > 0 ? d.Baud : kDefaultBaud);
    if (Door.ComPort == -1) Door.ComPort = local ? 0 : 1;
    if (Door.NodeNumber == 0) Door.NodeNumber = static_cast<std::int16_t>(d.Node > 0 ? d.Node : 1);
}

bool take_drop_caller() {
    DropInfo& d = Door.Drop;
    if (!d.Usable) return false;
    // Copied once only: a later call still returns true but leaves alone what has changed in
    // Door.ExitInfo since.
    if (!d.CallerTaken) {
        Door.ExitInfo = d.Caller;
        // The line's speed as the door runs it, which /B may have set.
        const std::uint16_t baud =
            Door.BaudRate <= 0 ? 0 : static_cast<std::uint16_t>(std::min<std::int32_t>(Door.BaudRate, kMostBaud));
        Door.ExitInfo.SetBaudRate(baud);
        Door.ExitInfo.SetDoorBaud(baud);
        d.CallerTaken = true;
    }
    return true;
}

const char* drop_unusable_message() {
    return Door.Drop.Kind == DropKind::DoorSys ? kDoorSysUnusable : kDoor32Unusable;
}

std::string drop_unusable_reason() {
    const DropInfo& d = Door.Drop;
    const std::string file = full_path(d.Path);
    if (d.Stale)
        return file + " was written " + std::to_string(dos_file_age_seconds(d.Path) / 60) +
               " minutes before the door started: an earlier call's, not read";
    return file + (d.Kind == DropKind::DoorSys ? ": no name in line 10 or 36" : ": no name in line 6 or 7");
}

std::string missing_caller_reason() {
    const DropInfo& d = Door.Drop;
    if (!d.NamedFailure.empty()) return d.NamedFailure;
    std::string why;
    DosFile exitinfo = DosFile::open("EXITINFO.BBS", kOpenReadOnly);
    if (!exitinfo.is_open())
        why = dos_last_error_reason();
    else
        why = "holds " + std::to_string(exitinfo.size()) + " bytes, not the " + std::to_string(ExitInfoRecord::kSize) +
              " of a whole record";
    std::string reason = full_path("EXITINFO.BBS") + ": " + why;
    if (!d.Looked.empty()) reason += "; no drop file either (" + d.Looked + ")";
    return reason;
}

std::int32_t drop_minutes_used() {
    std::int32_t seconds = seconds_since_midnight() - Door.Drop.StartSeconds;
    // The clock starts again at midnight. From 86340 (23:59) to 120 (00:02) the difference is
    // -86220, and adding a day gives 180 seconds, or 3 minutes. Whole days are not counted.
    if (seconds < 0) seconds += 86400;
    return seconds / 60;
}
