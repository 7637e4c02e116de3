// The host's records, held as the bytes the host wrote.
//
// Each record is a byte array of the host's size; named accessors read and
// write the fields at their offsets, little-endian. Bytes that no accessor
// names travel back to the file untouched.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "door/text.h"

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

// EXITINFO.BBS: the caller's record.
struct ExitInfoRecord : HostRecord<2363> {
    std::uint16_t BaudRate() const { return word_at(0); }
    void SetBaudRate(std::uint16_t v) { set_word(0, v); }
    Text UserName() const { return text_at(241, 35); }
    Text Handle() const { return text_at(507, 35); }
    std::uint16_t Security() const { return word_at(691); }
    void SetSecurity(std::uint16_t v) { set_word(691, v); }
    std::uint16_t TimeUsed() const { return word_at(721); }
    void SetTimeUsed(std::uint16_t v) { set_word(721, v); }
    std::uint16_t DoorBaud() const { return word_at(1255); }
    void SetDoorBaud(std::uint16_t v) { set_word(1255, v); }
    std::uint16_t TimeLeft() const { return word_at(1293); }
    void SetTimeLeft(std::uint16_t v) { set_word(1293, v); }
    Text StampTime() const { return text_at(1307, 5); }
    void SetStampTime(const Text& t) { set_text(1307, 5, t); }
    std::uint8_t StatusPage() const { return byte_at(2263); }
    void SetStatusPage(std::uint8_t v) { set_byte(2263, v); }
};

// CONFIG.RA: the host configuration, read only.
struct RaConfig : HostRecord<6331> {
    // Texts whose field width the record does not give are read up to the
    // next field the door knows of.
    Text TextFilePath() const { return text_at(812, 80); }
    Text SystemName() const { return text_at(1258, 115); }
    Text SysopName() const { return text_at(1374, 35); }
    Text LogFileName() const { return text_at(1410, 68); }
    std::uint16_t InactivityTimeout() const { return word_at(1479); }
    Text SysopKeyCommand(int n) const { return text_at(1491 + 61 * n, 60); }
    std::uint8_t StatusBarColor() const { return byte_at(1524); }
    std::uint8_t StatusBarColor2() const { return byte_at(1525); }
    std::uint8_t UserOnCodes() const { return byte_at(1538); }
    Text ExternalChatCommand() const { return text_at(2822, 204); }
    Text SystemPath() const { return text_at(3027, 80); }
    Text MultiChatCommand() const { return text_at(6260, 70); }
};

// One LIMITS.RA record.
struct LimitsRecord : HostRecord<80> {
    std::uint16_t Security() const { return word_at(0); }
    std::uint16_t TimeLimit() const { return word_at(2); }
};
