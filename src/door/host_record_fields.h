// Every named field of the host's files, in one table, and the readable
// text form built on it: one "field = value" a line, texts as their code
// page 437 bytes with \xNN for the bytes below 32, above 126 and the
// backslash, numbers in decimal. The host-file tool, the tests and the
// sample system read and write the host's files through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class FieldType : std::uint8_t { Byte, Word, Int, Long, Text };

struct HostField {
    const char* name;
    std::size_t offset;
    FieldType type;
    // Bytes of a number; the most characters of a text, whose length byte
    // comes first.
    std::size_t width;
};

struct HostFileKind {
    const char* name;         // the tool's name for the kind: "exitinfo", "limits"...
    std::size_t record_size;  // bytes of one record (2 for an index file's entry)
    bool many_records;        // a file of records, one [record] section each
    bool index_list;          // an .RDX index file: a list of 16-bit record numbers
    std::span<const HostField> fields;
};

std::span<const HostFileKind> host_file_kinds();
const HostFileKind* find_host_file_kind(std::string_view name);
// The kind a file holds, judged by its name as the host names it
// (EXITINFO.BBS, files.RA, MGROUPS.RDX...); null for a name the host does
// not use.
const HostFileKind* host_file_kind_for(std::string_view file_name);
const HostField* find_host_field(const HostFileKind& kind, std::string_view name);
const char* field_type_name(FieldType type);

// Text bytes in the text form; a leading or trailing blank is escaped too,
// so it survives an editor and the trimming of the value.
std::string host_text_escape(std::string_view bytes);
// The bytes of an escaped text; false on a backslash that does not begin
// \xNN.
bool host_text_unescape(std::string_view text, std::string& bytes);

// The text form of a whole file. Bytes past the last whole record are not
// shown; a comment says how many there are.
std::string host_file_text(const HostFileKind& kind, const std::vector<std::uint8_t>& bytes);

// Applies a text form to a file's bytes: empty for a new file, or the bytes
// of a file to start from. Each [record] section is the next record of a
// file of records. A field whose value is already there is left alone, so
// the bytes no field names, and a damaged length byte, stay as they were.
// "@offset = bytes" writes escaped bytes at an offset of the record as they
// stand. An index file is replaced by the list of numbers. On an error the
// message names the line and the bytes are not to be used.
bool host_file_build(const HostFileKind& kind, std::string_view text, std::vector<std::uint8_t>& bytes,
                     std::string& error);
