// The host's records, held as the bytes the host wrote.
//
// Each record is a byte array of the host's size; named accessors read and
// write the fields at their offsets, little-endian. Bytes that no accessor
// names travel back to the file untouched.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/text.h"

template <std::size_t N>
struct HostRecord {
    static constexpr std::size_t kSize = N;
    std::array<std::uint8_t, N> bytes{};

    std::uint8_t byte_at(std::size_t off) const { return bytes[off]; }
    void set_byte(std::size_t off, std::uint8_t v) { bytes[off] = v; }
    std::uint16_t word_at(std::size_t off) const {
        return static_cast<std::uint16_t>(bytes[off] | (bytes[off + 1] << 8));
    }
    void set_word(std::size_t off, std::uint16_t v) {
        bytes[off] = static_cast<std::uint8_t>(v);
        bytes[off + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    std::int32_t long_at(std::size_t off) const {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[off]) |
                                         (static_cast<std::uint32_t>(bytes[off + 1]) << 8) |
                                         (static_cast<std::uint32_t>(bytes[off + 2]) << 16) |
                                         (static_cast<std::uint32_t>(bytes[off + 3]) << 24));
    }
    void set_long(std::size_t off, std::int32_t v) {
        auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) bytes[off + i] = static_cast<std::uint8_t>(u >> (8 * i));
    }
    // A text[cap] field: a length byte, then cap bytes. A length byte above
    // cap (a damaged record) reads as cap bytes, never past the field.
    Text text_at(std::size_t off, std::size_t cap) const {
        std::size_t n = bytes[off];
        if (n > cap) n = cap;
        if (off + 1 + n > N) n = N - off - 1;
        return Text(bytes.data() + off + 1, n);
    }
    void set_text(std::size_t off, std::size_t cap, const Text& t) {
        std::size_t n = t.size() < cap ? t.size() : cap;
        bytes[off] = static_cast<std::uint8_t>(n);
        for (std::size_t i = 0; i < n; ++i) bytes[off + 1 + i] = t[i];
    }
};

// Accessors for a word, a longint and a text[cap] field at an offset.
#define HOST_WORD(Name, off) \
    std::uint16_t Name() const { return word_at(off); } \
    void Set##Name(std::uint16_t v) { set_word(off, v); }
#define HOST_INT(Name, off) \
    std::int16_t Name() const { return static_cast<std::int16_t>(word_at(off)); } \
    void Set##Name(std::int16_t v) { set_word(off, static_cast<std::uint16_t>(v)); }
#define HOST_LONG(Name, off) \
    std::int32_t Name() const { return long_at(off); } \
    void Set##Name(std::int32_t v) { set_long(off, v); }
#define HOST_BYTE(Name, off) \
    std::uint8_t Name() const { return byte_at(off); } \
    void Set##Name(std::uint8_t v) { set_byte(off, v); }
#define HOST_TEXT(Name, off, cap) \
    Text Name() const { return text_at(off, cap); } \
    void Set##Name(const Text& t) { set_text(off, cap, t); }

// EXITINFO.BBS: the caller's record. Texts whose width the host does not
// give run up to the next field the door knows of.
struct ExitInfoRecord : HostRecord<2363> {
    HOST_WORD(BaudRate, 0)
    HOST_LONG(SystemCalls, 2)
    HOST_TEXT(LastCaller, 6, 234)
    HOST_TEXT(UserName, 241, 35)
    HOST_TEXT(Location, 277, 25)
    HOST_TEXT(Address1, 354, 50)
    HOST_TEXT(Address2, 405, 50)
    HOST_TEXT(Address3, 456, 50)
    HOST_TEXT(Handle, 507, 35)
    HOST_TEXT(Comment, 543, 80)
    HOST_LONG(PasswordCrc, 624)
    HOST_TEXT(DataPhone, 628, 15)
    HOST_TEXT(VoicePhone, 644, 15)
    HOST_TEXT(LastTime, 660, 5)
    HOST_TEXT(LastDate, 666, 8)
    HOST_BYTE(Attribute1, 675)
    HOST_BYTE(Attribute2, 676)
    HOST_BYTE(FlagsA, 677)
    HOST_BYTE(FlagsB, 678)
    HOST_BYTE(FlagsC, 679)
    HOST_BYTE(FlagsD, 680)
    HOST_LONG(Credit, 681)
    HOST_LONG(Pending, 685)
    HOST_WORD(MsgsPosted, 689)
    HOST_WORD(Security, 691)
    HOST_LONG(HighMsgRead, 693)
    HOST_LONG(NoCalls, 697)
    HOST_LONG(Uploads, 701)
    HOST_LONG(Downloads, 705)
    HOST_LONG(UploadsK, 709)
    HOST_LONG(DownloadsK, 713)
    HOST_LONG(TodayK, 717)
    HOST_WORD(TimeUsed, 721)
    HOST_WORD(ScreenLength, 723)
    HOST_BYTE(LastPwdChange, 725)
    HOST_WORD(Group, 726)
    HOST_TEXT(FirstDate, 1128, 8)
    HOST_TEXT(BirthDate, 1137, 8)
    HOST_TEXT(SubDate, 1146, 8)
    HOST_BYTE(Language, 1156)
    HOST_BYTE(DateFormat, 1157)
    HOST_TEXT(ForwardTo, 1158, 35)
    HOST_WORD(MsgArea, 1194)
    HOST_WORD(FileArea, 1196)
    HOST_BYTE(DefaultProtocol, 1198)
    HOST_WORD(FileGroup, 1199)
    HOST_BYTE(LastDOBCheck, 1201)
    HOST_BYTE(Sex, 1202)
    HOST_WORD(MsgGroup, 1207)
    HOST_BYTE(SelectedMailOnly, 1209)
    HOST_TEXT(Password, 1210, 15)
    HOST_WORD(DoorBaud, 1255)
    HOST_TEXT(EventName, 1258, 34)
    // Minutes left at the last banking of the time; the time accounting
    // reads it as a signed 16-bit number.
    HOST_WORD(TimeLeft, 1293)
    HOST_INT(RecordNumber, 1299)
    HOST_TEXT(StampTime, 1307, 5)
    HOST_BYTE(WantChat, 1317)
    HOST_TEXT(PageReason, 2182, 80)
    HOST_BYTE(StatusPage, 2263)
};

// CONFIG.RA: the host configuration, read only.
struct RaConfig : HostRecord<6331> {
    HOST_TEXT(TextFilePath, 812, 80)
    HOST_TEXT(SystemName, 1258, 115)
    HOST_TEXT(SysopName, 1374, 35)
    HOST_TEXT(LogFileName, 1410, 68)
    HOST_WORD(InactivityTimeout, 1479)
    // Entries 1 to 10 are the sysop's ALT-F1 to ALT-F10.
    Text SysopKeyCommand(int n) const { return text_at(1491 + 61 * n, 60); }
    void SetSysopKeyCommand(int n, const Text& t) { set_text(1491 + 61 * n, 60, t); }
    HOST_BYTE(StatusBarColor, 1524)
    HOST_BYTE(StatusBarColor2, 1525)
    HOST_BYTE(UserOnCodes, 1538)
    HOST_TEXT(ExternalChatCommand, 2822, 204)
    HOST_TEXT(SystemPath, 3027, 80)
    HOST_TEXT(MultiChatCommand, 6260, 70)
};

// One LIMITS.RA record.
struct LimitsRecord : HostRecord<80> {
    HOST_WORD(Security, 0)
    HOST_WORD(TimeLimit, 2)
    HOST_WORD(DayKb300, 4)
    HOST_WORD(DayKb1200, 6)
    HOST_WORD(DayKb2400, 8)
    HOST_WORD(DayKb4800, 10)
    HOST_WORD(DayKb7200, 12)
    HOST_WORD(DayKb9600, 14)
    HOST_WORD(DayKb12000, 16)
    HOST_WORD(DayKb14400, 18)
    HOST_WORD(DayKb16800, 20)
    HOST_WORD(DayKb19200, 22)
    HOST_WORD(DayKb38400, 24)
    HOST_WORD(DayKbLocal, 26)
    HOST_WORD(MaxFileRatio, 28)
    HOST_WORD(MaxByteRatio, 30)
    HOST_WORD(DayKb21600, 38)
    HOST_WORD(DayKb24000, 40)
    HOST_WORD(DayKb26400, 42)
    HOST_WORD(DayKb28800, 44)
    HOST_WORD(DayKb57600, 46)
    HOST_WORD(DayKbTop, 48)
    HOST_WORD(DayKb31200, 63)
    HOST_WORD(DayKb33600, 65)
};

// One USERON.BBS record: record k describes node k.
struct UserOnRecord : HostRecord<214> {
    HOST_TEXT(Name, 0, 35)
    HOST_TEXT(Handle, 36, 35)
    HOST_BYTE(Line, 72)
    HOST_WORD(Baud, 73)
    HOST_TEXT(City, 75, 25)
    HOST_BYTE(Status, 101)
    HOST_BYTE(Attribute, 102)
    HOST_WORD(Calls, 212)
};

#undef HOST_WORD
#undef HOST_INT
#undef HOST_LONG
#undef HOST_BYTE
#undef HOST_TEXT
