// The table of the host files' named fields, and the readable text form
// of a record written and read through it.
#include "door/host_record_fields.h"

#include <charconv>

#include "base/ascii_case.h"

namespace {

using F = FieldType;

// Offsets count from 0 and match the accessors of ExitInfoRecord, so a change to one must be made
// to the other. A text needs width + 1 bytes because its length byte sits at the offset: UserName
// at 241 holds its characters in 242 to 276, and Location starts at 277. Nothing checks an entry
// against the record size at run time, so each must fit by hand. The order here is the order of
// the lines in the text form.
constexpr HostField kExitInfoFields[] = {
    {"BaudRate", 0, F::Word, 2},
    {"SystemCalls", 2, F::Long, 4},
    {"LastCaller", 6, F::Text, 234},
    {"UserName", 241, F::Text, 35},
    {"Location", 277, F::Text, 25},
    {"Address1", 354, F::Text, 50},
    {"Address2", 405, F::Text, 50},
    {"Address3", 456, F::Text, 50},
    {"Handle", 507, F::Text, 35},
    {"Comment", 543, F::Text, 80},
    {"PasswordCrc", 624, F::Long, 4},
    {"DataPhone", 628, F::Text, 15},
    {"VoicePhone", 644, F::Text, 15},
    {"LastTime", 660, F::Text, 5},
    {"LastDate", 666, F::Text, 8},
    {"Attribute1", 675, F::Byte, 1},
    {"Attribute2", 676, F::Byte, 1},
    {"FlagsA", 677, F::Byte, 1},
    {"FlagsB", 678, F::Byte, 1},
    {"FlagsC", 679, F::Byte, 1},
    {"FlagsD", 680, F::Byte, 1},
    {"Credit", 681, F::Long, 4},
    {"Pending", 685, F::Long, 4},
    {"MsgsPosted", 689, F::Word, 2},
    {"Security", 691, F::Word, 2},
    {"HighMsgRead", 693, F::Long, 4},
    {"NoCalls", 697, F::Long, 4},
    {"Uploads", 701, F::Long, 4},
    {"Downloads", 705, F::Long, 4},
    {"UploadsK", 709, F::Long, 4},
    {"DownloadsK", 713, F::Long, 4},
    {"TodayK", 717, F::Long, 4},
    {"TimeUsed", 721, F::Word, 2},
    {"ScreenLength", 723, F::Word, 2},
    {"LastPwdChange", 725, F::Byte, 1},
    {"Group", 726, F::Word, 2},
    {"FirstDate", 1128, F::Text, 8},
    {"BirthDate", 1137, F::Text, 8},
    {"SubDate", 1146, F::Text, 8},
    {"Language", 1156, F::Byte, 1},
    {"DateFormat", 1157, F::Byte, 1},
    {"ForwardTo", 1158, F::Text, 35},
    {"MsgArea", 1194, F::Word, 2},
    {"FileArea", 1196, F::Word, 2},
    {"DefaultProtocol", 1198, F::Byte, 1},
    {"FileGroup", 1199, F::Word, 2},
    {"LastDOBCheck", 1201, F::Byte, 1},
    {"Sex", 1202, F::Byte, 1},
    {"MsgGroup", 1207, F::Word, 2},
    {"SelectedMailOnly", 1209, F::Byte, 1},
    {"Password", 1210, F::Text, 15},
    {"DoorBaud", 1255, F::Word, 2},
    {"EventName", 1258, F::Text, 34},
    {"TimeLeft", 1293, F::Word, 2},
    {"RecordNumber", 1299, F::Int, 2},
    {"StampTime", 1307, F::Text, 5},
    {"WantChat", 1317, F::Byte, 1},
    {"PageReason", 2182, F::Text, 80},
    {"StatusPage", 2263, F::Byte, 1},
};

// The sysop's ALT-F1 to ALT-F10 are entries 1 to 10 at 1491 + 61 n.
constexpr HostField kConfigFields[] = {
    {"TextFilePath", 812, F::Text, 80},
    {"SystemName", 1258, F::Text, 115},
    {"SysopName", 1374, F::Text, 35},
    {"LogFileName", 1410, F::Text, 68},
    {"InactivityTimeout", 1479, F::Word, 2},
    {"StatusBarColor", 1524, F::Byte, 1},
    {"StatusBarColor2", 1525, F::Byte, 1},
    {"UserOnCodes", 1538, F::Byte, 1},
    {"SysopKeyCommand1", 1491 + 61 * 1, F::Text, 60},
    {"SysopKeyCommand2", 1491 + 61 * 2, F::Text, 60},
    {"SysopKeyCommand3", 1491 + 61 * 3, F::Text, 60},
    {"SysopKeyCommand4", 1491 + 61 * 4, F::Text, 60},
    {"SysopKeyCommand5", 1491 + 61 * 5, F::Text, 60},
    {"SysopKeyCommand6", 1491 + 61 * 6, F::Text, 60},
    {"SysopKeyCommand7", 1491 + 61 * 7, F::Text, 60},
    {"SysopKeyCommand8", 1491 + 61 * 8, F::Text, 60},
    {"SysopKeyCommand9", 1491 + 61 * 9, F::Text, 60},
    {"SysopKeyCommand10", 1491 + 61 * 10, F::Text, 60},
    {"ExternalChatCommand", 2822, F::Text, 204},
    {"SystemPath", 3027, F::Text, 80},
    {"MultiChatCommand", 6260, F::Text, 70},
};

// The offsets leave gaps, such as 32 to 37 and 50 to 62. Bytes in a gap do not appear in the text
// form and can be set only through an "@offset" line.
constexpr HostField kLimitsFields[] = {
    {"Security", 0, F::Word, 2},      {"TimeLimit", 2, F::Word, 2},     {"DayKb300", 4, F::Word, 2},
    {"DayKb1200", 6, F::Word, 2},     {"DayKb2400", 8, F::Word, 2},     {"DayKb4800", 10, F::Word, 2},
    {"DayKb7200", 12, F::Word, 2},    {"DayKb9600", 14, F::Word, 2},    {"DayKb12000", 16, F::Word, 2},
    {"DayKb14400", 18, F::Word, 2},   {"DayKb16800", 20, F::Word, 2},   {"DayKb19200", 22, F::Word, 2},
    {"DayKb38400", 24, F::Word, 2},   {"DayKbLocal", 26, F::Word, 2},   {"MaxFileRatio", 28, F::Word, 2},
    {"MaxByteRatio", 30, F::Word, 2}, {"DayKb21600", 38, F::Word, 2},   {"DayKb24000", 40, F::Word, 2},
    {"DayKb26400", 42, F::Word, 2},   {"DayKb28800", 44, F::Word, 2},   {"DayKb57600", 46, F::Word, 2},
    {"DayKbTop", 48, F::Word, 2},     {"DayKb31200", 63, F::Word, 2},   {"DayKb33600", 65, F::Word, 2},
};

// City takes 1 + 25 bytes from 75, which brings Status to 101. Calls fills bytes 212 and 213, the
// last two of the 214-byte record.
constexpr HostField kUserOnFields[] = {
    {"Name", 0, F::Text, 35},  {"Handle", 36, F::Text, 35},  {"Line", 72, F::Byte, 1},
    {"Baud", 73, F::Word, 2},  {"City", 75, F::Text, 25},    {"Status", 101, F::Byte, 1},
    {"Attribute", 102, F::Byte, 1}, {"Calls", 212, F::Word, 2},
};

// The first text ends at byte 44 (4 + 40), so byte 45 belongs to no field and the second starts at
// 46.
constexpr HostField kFilesAreaFields[] = {{"FileAreaName", 4, F::Text, 40}, {"FileAreaText2", 46, F::Text, 40}};
constexpr HostField kFileGroupFields[] = {{"FileGroupName", 2, F::Text, 40}};
constexpr HostField kMsgAreaFields[] = {{"MsgAreaName", 4, F::Text, 40}};
constexpr HostField kMsgGroupFields[] = {{"MsgGroupName", 2, F::Text, 40}};

// Twenty slots of 80 bytes, a length byte and 79 characters each. The last starts at 1520, so they
// fill the 1600-byte record exactly.
constexpr HostField kRunnerFields[] = {
    {"RunnerTable1", 0, F::Text, 79},     {"RunnerTable2", 80, F::Text, 79},    {"RunnerTable3", 160, F::Text, 79},
    {"RunnerTable4", 240, F::Text, 79},   {"RunnerTable5", 320, F::Text, 79},   {"RunnerTable6", 400, F::Text, 79},
    {"RunnerTable7", 480, F::Text, 79},   {"RunnerTable8", 560, F::Text, 79},   {"RunnerTable9", 640, F::Text, 79},
    {"RunnerTable10", 720, F::Text, 79},  {"RunnerTable11", 800, F::Text, 79},  {"RunnerTable12", 880, F::Text, 79},
    {"RunnerTable13", 960, F::Text, 79},  {"RunnerTable14", 1040, F::Text, 79}, {"RunnerTable15", 1120, F::Text, 79},
    {"RunnerTable16", 1200, F::Text, 79}, {"RunnerTable17", 1280, F::Text, 79}, {"RunnerTable18", 1360, F::Text, 79},
    {"RunnerTable19", 1440, F::Text, 79}, {"RunnerTable20", 1520, F::Text, 79},
};

// The record sizes must equal those of the HostRecord types where one exists, since they bound the
// "@offset" writes and set the stride from record to record. The "rdx" kind has no fields: its
// index_list flag sends it down separate paths for reading and building. Lookups hand out pointers
// into this table, which lives as long as the program.
const HostFileKind kKinds[] = {
    {"exitinfo", 2363, false, false, kExitInfoFields},
    {"config", 6331, false, false, kConfigFields},
    {"limits", 80, true, false, kLimitsFields},
    {"useron", 214, true, false, kUserOnFields},
    {"files-area", 168, true, false, kFilesAreaFields},
    {"fgroup", 153, true, false, kFileGroupFields},
    {"msg-area", 224, true, false, kMsgAreaFields},
    {"mgroup", 153, true, false, kMsgGroupFields},
    {"rdx", 2, true, true, {}},
    {"qorrun", 1600, false, false, kRunnerFields},
};

// Ties a host file name to the name of a kind. The kind must be spelled exactly as in kKinds, or
// host_file_kind_for returns null for that file.
struct NamedFile {
    const char* file;
    const char* kind;
};

const NamedFile kFileNames[] = {
    {"EXITINFO.BBS", "exitinfo"}, {"CONFIG.RA", "config"},    {"LIMITS.RA", "limits"},
    {"USERON.BBS", "useron"},     {"FILES.RA", "files-area"}, {"FGROUPS.RA", "fgroup"},
    {"MESSAGES.RA", "msg-area"},  {"MGROUPS.RA", "mgroup"},   {"QORRUN.CFG", "qorrun"},
};

// The result is a view into the caller's text, so it must not outlive it. A carriage return is
// stripped only at the end, which lets lines ending in CR LF parse like those ending in LF.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

const char kHex[] = "0123456789ABCDEF";

// Takes both cases of the letters; -1 marks a character that is no hex digit, which
// host_text_unescape turns into a failure.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Puts the number together byte by byte, low byte first, so the result does not depend on the
// machine's byte order or on alignment. The bytes FF FF read as 65535 for a Word and as -1 for an
// Int. A text has no number and gives 0.
std::int64_t number_at(const HostField& f, const std::uint8_t* rec) {
    switch (f.type) {
    case F::Byte:
        return rec[f.offset];
    case F::Word:
        return rec[f.offset] | (rec[f.offset + 1] << 8);
    case F::Int:
        return static_cast<std::int16_t>(rec[f.offset] | (rec[f.offset + 1] << 8));
    case F::Long:
        // The bytes are widened to unsigned before shifting, so the top byte is not shifted into
        // the sign bit of an int; the final cast brings the sign back.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(rec[f.offset]) |
                                         (static_cast<std::uint32_t>(rec[f.offset + 1]) << 8) |
                                         (static_cast<std::uint32_t>(rec[f.offset + 2]) << 16) |
                                         (static_cast<std::uint32_t>(rec[f.offset + 3]) << 24));
    case F::Text:
        break;
    }
    return 0;
}

// Stores the low bytes of the value, low byte first, as many as the field is wide. Going through
// unsigned keeps negative numbers intact: -2 in an Int field becomes FE FF. Higher bits are
// dropped silently, so the caller checks the range first.
void set_number_at(const HostField& f, std::uint8_t* rec, std::int64_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (std::size_t i = 0; i < f.width; ++i) rec[f.offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// A damaged length byte reads as the field's width, never past it.
std::string_view text_at(const HostField& f, const std::uint8_t* rec) {
    std::size_t n = rec[f.offset];
    if (n > f.width) n = f.width;
    return {reinterpret_cast<const char*>(rec + f.offset + 1), n};
}

// The default case serves Long. Text would land there too, but apply_field deals with texts before
// it asks for a range.
void number_range(FieldType type, std::int64_t& lo, std::int64_t& hi) {
    switch (type) {
    case F::Byte:
        lo = 0, hi = 255;
        break;
    case F::Word:
        lo = 0, hi = 65535;
        break;
    case F::Int:
        lo = -32768, hi = 32767;
        break;
    default:
        lo = -2147483648LL, hi = 2147483647LL;
        break;
    }
}

// The whole string must be the number: "12a", "+5" and an empty value fail, and so does a number
// too large for 64 bits. A leading minus is accepted, so callers test the lower bound themselves.
bool parse_decimal(std::string_view s, std::int64_t& v) {
    if (s.empty()) return false;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    return ec == std::errc() && p == end;
}

std::string line_error(std::size_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// Writes the fields in table order, in the form apply_field reads back. The caller must pass at
// least record_size bytes, as the fields are read without a length check.
void append_record_text(const HostFileKind& kind, const std::uint8_t* rec, std::string& out) {
    for (const HostField& f : kind.fields) {
        out += f.name;
        out += " = ";
        if (f.type == F::Text)
            out += host_text_escape(text_at(f, rec));
        else
            out += std::to_string(number_at(f, rec));
        out += '\n';
    }
}

// The old list is dropped at the start, before any line is checked, so after an error bytes holds
// only the entries read up to the bad line.
bool build_index_list(std::string_view text, std::vector<std::uint8_t>& bytes, std::string& error) {
    bytes.clear();
    std::size_t line_no = 0;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        // Without a final newline the last line is all that remains, and removing it whole ends
        // the loop.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        ++line_no;
        if (line.empty() || line.front() == '#') continue;
        std::int64_t v = 0;
        if (!parse_decimal(line, v) || v < 0 || v > 65535) {
            error = line_error(line_no, "'" + std::string(line) + "' is not a record number from 0 to 65535");
            return false;
        }
        // Low byte first, as host_file_text reads it: 300 is stored as 44, 1.
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return true;
}

// One "name = value" line applied to a record.
bool apply_field(const HostFileKind& kind, std::uint8_t* rec, std::string_view name, std::string_view value,
                 std::size_t line_no, std::string& error) {
    // A name starting with '@' addresses raw bytes by decimal offset and bypasses the field table,
    // so it also reaches bytes that no field covers.
    if (!name.empty() && name.front() == '@') {
        std::int64_t offset = 0;
        std::string raw;
        // The negative test has to come before the cast to an unsigned type, which would turn -1
        // into a huge offset.
        if (!parse_decimal(name.substr(1), offset) || offset < 0 ||
            static_cast<std::size_t>(offset) >= kind.record_size) {
            error = line_error(line_no, "'" + std::string(name) + "' is not an offset inside the " +
                                            std::to_string(kind.record_size) + "-byte record");
            return false;
        }
        if (!host_text_unescape(value, raw)) {
            error = line_error(line_no, "a backslash that does not begin \\xNN");
            return false;
        }
        // Ending exactly at the record's end is allowed: in a 2363-byte record, three bytes at
        // 2360 fit and four are refused. Without this check the write would run into the next
        // record or past the buffer.
        if (static_cast<std::size_t>(offset) + raw.size() > kind.record_size) {
            error = line_error(line_no, "the bytes run past the end of the record");
            return false;
        }
        // No length byte is added. Lines are applied in order, so a later field line may overwrite
        // these bytes, and the other way round.
        for (std::size_t i = 0; i < raw.size(); ++i) rec[offset + i] = static_cast<std::uint8_t>(raw[i]);
        return true;
    }

    // Field names must match in case as well.
    const HostField* f = find_host_field(kind, name);
    if (f == nullptr) {
        error = line_error(line_no, "unknown field '" + std::string(name) + "' in " + kind.name);
        return false;
    }
    if (f->type == F::Text) {
        std::string t;
        if (!host_text_unescape(value, t)) {
            error = line_error(line_no, "a backslash that does not begin \\xNN");
            return false;
        }
        // The limit counts unescaped bytes, so \x41 counts as one character, not four.
        if (t.size() > f->width) {
            error = line_error(line_no, std::string(f->name) + " holds at most " + std::to_string(f->width) +
                                            " characters");
            return false;
        }
        // The comparison uses the clamped reading. A length byte of 200 in a 35-character field
        // reads as 35 characters; writing the same text back would change that byte to 35, so an
        // equal text returns before the write.
        if (text_at(*f, rec) == t) return true;
        rec[f->offset] = static_cast<std::uint8_t>(t.size());
        // Only the new characters are written. Setting "abc" over "abcdef" leaves "def" in the
        // field behind the new length of 3.
        for (std::size_t i = 0; i < t.size(); ++i) rec[f->offset + 1 + i] = static_cast<std::uint8_t>(t[i]);
        return true;
    }
    std::int64_t v = 0, lo = 0, hi = 0;
    number_range(f->type, lo, hi);
    // Refusing values outside the type's range here is what lets set_number_at cut the value to
    // the field's width without loss.
    if (!parse_decimal(value, v) || v < lo || v > hi) {
        error = line_error(line_no, "'" + std::string(value) + "' is not a number from " + std::to_string(lo) +
                                        " to " + std::to_string(hi) + " for " + f->name);
        return false;
    }
    // No comparison is needed as for texts: a number in range has just one byte form, so writing
    // an equal value changes nothing.
    set_number_at(*f, rec, v);
    return true;
}

}  // namespace

std::span<const HostFileKind> host_file_kinds() { return kKinds; }

// The match is exact, case included, and the result is null for an unknown name.
const HostFileKind* find_host_file_kind(std::string_view name) {
    for (const HostFileKind& k : kKinds)
        if (name == k.name) return &k;
    return nullptr;
}

const HostFileKind* host_file_kind_for(std::string_view file_name) {
    // The colon counts as a separator too, so "C:FILES.RA" is judged as "FILES.RA".
    std::size_t sep = file_name.find_last_of("/\\:");
    std::string_view base = sep == std::string_view::npos ? file_name : file_name.substr(sep + 1);
    for (const NamedFile& n : kFileNames)
        if (same_ignoring_case(base, n.file)) return find_host_file_kind(n.kind);
    // Index files are known by their extension alone, in either case. The length test asks for at
    // least one character before it, so a bare ".RDX" is not taken.
    if (base.size() > 4 && same_ignoring_case(base.substr(base.size() - 4), ".RDX")) return find_host_file_kind("rdx");
    return nullptr;
}

const HostField* find_host_field(const HostFileKind& kind, std::string_view name) {
    for (const HostField& f : kind.fields)
        if (name == f.name) return &f;
    return nullptr;
}

const char* field_type_name(FieldType type) {
    switch (type) {
    case F::Byte:
        return "byte";
    case F::Word:
        return "word";
    case F::Int:
        return "int";
    case F::Long:
        return "longint";
    case F::Text:
        return "text";
    }
    return "?";
}

std::string host_text_escape(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<std::uint8_t>(bytes[i]);
        // One escaped blank at each end is enough: trimming stops at the backslash in front, or at
        // the last hex digit behind, so blanks further in are kept.
        bool edge_blank = b == ' ' && (i == 0 || i + 1 == bytes.size());
        // The backslash must be escaped because it starts an escape itself. Byte 224 comes out as
        // \xE0.
        if (b < 32 || b > 126 || b == '\\' || edge_blank) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

bool host_text_unescape(std::string_view text, std::string& bytes) {
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // An escape needs three more characters after the backslash. This test also keeps the
        // reads below inside the text: "\x4" at the end fails here. On failure bytes keeps what
        // was decoded before it.
        if (i + 3 >= text.size()) return false;
        if (text[i + 1] != 'x' && text[i + 1] != 'X') return false;
        int hi = hex_value(text[i + 2]), lo = hex_value(text[i + 3]);
        if (hi < 0 || lo < 0) return false;
        bytes += static_cast<char>(hi * 16 + lo);
        // With the loop's own step this moves past all four characters of the escape.
        i += 3;
    }
    return true;
}

std::string host_file_text(const HostFileKind& kind, const std::vector<std::uint8_t>& bytes) {
    std::string out;
    if (kind.index_list) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) out += std::to_string(bytes[i] | (bytes[i + 1] << 8)) + "\n";
        // Notes start with '#', which host_file_build skips, so the output can be fed back as it
        // stands.
        if (bytes.size() % 2 != 0) out += "# 1 byte past the last whole entry is not shown\n";
        return out;
    }
    if (!kind.many_records) {
        // Works on a copy because a short file has to be padded with zeros before its fields are
        // read, and the caller's bytes must stay as they are.
        std::vector<std::uint8_t> rec(bytes);
        if (rec.size() < kind.record_size) {
            out += "# the file holds " + std::to_string(bytes.size()) + " of the record's " +
                   std::to_string(kind.record_size) + " bytes; the rest reads as zero\n";
            rec.resize(kind.record_size, 0);
        }
        append_record_text(kind, rec.data(), out);
        return out;
    }
    // Integer division leaves out a partial record at the end: 200 bytes of 80-byte records give
    // two whole ones and a rest of 40.
    const std::size_t whole = bytes.size() / kind.record_size;
    for (std::size_t k = 0; k < whole; ++k) {
        if (k > 0) out += '\n';
        out += "[record]\n";
        append_record_text(kind, bytes.data() + k * kind.record_size, out);
    }
    if (std::size_t rest = bytes.size() % kind.record_size; rest != 0)
        out += "# " + std::to_string(rest) + " bytes past the last whole record are not shown\n";
    return out;
}

bool host_file_build(const HostFileKind& kind, std::string_view text, std::vector<std::uint8_t>& bytes,
                     std::string& error) {
    error.clear();
    if (kind.index_list) return build_index_list(text, bytes, error);
    // Grows a new or short file to a full record so that field writes land inside the buffer;
    // longer content is kept.
    if (!kind.many_records && bytes.size() < kind.record_size) bytes.resize(kind.record_size, 0);

    std::size_t record = 0;  // the section being filled, counted from 1; 0 before the first
    std::size_t line_no = 0;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        ++line_no;
        if (line.empty() || line.front() == '#') continue;
        if (line == "[record]") {
            if (!kind.many_records) {
                error = line_error(line_no, std::string("[record] sections belong to files of records, not to ") + kind.name);
                return false;
            }
            ++record;
            // Only ever grows the buffer, with zeros. Sections that match records already present
            // edit them in place, and records beyond the last section stay in the file. Starting
            // from 200 bytes of 80-byte records, a third section extends the buffer to 240.
            if (bytes.size() < record * kind.record_size) bytes.resize(record * kind.record_size, 0);
            continue;
        }
        // The split is at the first '=', so a text value may contain more of them.
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            error = line_error(line_no, "expected 'field = value'");
            return false;
        }
        // Besides reporting the mistake, this protects the next step, where record - 1 would wrap
        // around for 0.
        if (kind.many_records && record == 0) {
            error = line_error(line_no, "a field before the first [record]");
            return false;
        }
        // Worked out anew for each line because the resize at a [record] line may move the buffer.
        // Section 2 of an 80-byte kind starts at byte 80.
        std::uint8_t* rec = bytes.data() + (kind.many_records ? (record - 1) * kind.record_size : 0);
        if (!apply_field(kind, rec, trim(line.substr(0, eq)), trim(line.substr(eq + 1)), line_no, error)) return false;
    }
    return true;
}
