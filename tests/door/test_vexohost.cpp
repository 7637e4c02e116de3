// The host files' text form both ways for every kind of file, and the
// vexohost tool itself, run from beside the test binary.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/door_fixture.h"
#include "door/host_record_fields.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A text form in the tool's own layout: every field, values that reach the
// ends of their types and texts with bytes that need escapes.
std::string sample_text(const HostFileKind& kind) {
    // Four entries, with 65535 as the top of the range and 0 placed last. The round trip test
    // expects 8 bytes from them, two per entry.
    if (kind.index_list) return "3\n1\n65535\n0\n";
    std::string text;
    const int records = kind.many_records ? 3 : 1;
    for (int k = 0; k < records; ++k) {
        // The blank line goes between records but not before the first, because the tests compare
        // this text with the tool's output character for character.
        if (kind.many_records) text += std::string(k > 0 ? "\n" : "") + "[record]\n";
        std::size_t i = 0;
        for (const HostField& f : kind.fields) {
            // Counting from 1 keeps the sample numbers just inside the ends of their types. With k
            // at 0 the first field gives 31 as a byte, 65534 as a word and -32767 as an int, and
            // neighbouring fields differ, so a mixed-up offset shows.
            ++i;
            std::string value;
            switch (f.type) {
            case FieldType::Byte:
                value = std::to_string((i * 31 + k) % 256);
                break;
            case FieldType::Word:
                value = std::to_string(65535 - i - k);
                break;
            case FieldType::Int:
                value = std::to_string(-32768 + static_cast<int>(i) + k);
                break;
            case FieldType::Long:
                value = std::to_string(-2147483648LL + static_cast<long long>(i) * 77 + k);
                break;
            case FieldType::Text: {
                // The spaces at both ends, the backslash, the high byte and the control byte are
                // what a text form could easily lose. The text is cut to the field's width before
                // it is escaped, so the cut can't fall inside an escape.
                std::string t = " " + std::string(f.name) + "\\\xFE\x01 " + std::to_string(k);
                t.resize(f.width < t.size() ? f.width : t.size());
                value = host_text_escape(t);
                break;
            }
            }
            text += std::string(f.name) + " = " + value + "\n";
        }
    }
    return text;
}

// The same seed gives the same bytes on every run, so a failure can be repeated. The unsigned
// product wraps by definition, and bits 16 to 23 are taken because the low bits of such a
// generator repeat quickly. Seed 7 starts with byte 108.
Bytes garbage(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<std::uint8_t>(seed >> 16);
    }
    return b;
}

class EveryKind : public ::testing::TestWithParam<const char*> {
protected:
    // The result of the lookup is dereferenced unchecked, so each name in the suites' value lists
    // must be one that find_host_file_kind knows.
    const HostFileKind& kind() { return *find_host_file_kind(GetParam()); }
};

TEST_P(EveryKind, TextToBytesAndBackIsTheSameText) {
    const std::string text = sample_text(kind());
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(host_file_build(kind(), text, bytes, error)) << error;
    // 8 is the four index entries of sample_text at two bytes each; the other kinds give one
    // record, or three where the file repeats them.
    EXPECT_EQ(bytes.size(), kind().index_list ? 8 : kind().record_size * (kind().many_records ? 3 : 1));
    EXPECT_EQ(host_file_text(kind(), bytes), text);

    Bytes again;
    ASSERT_TRUE(host_file_build(kind(), host_file_text(kind(), bytes), again, error)) << error;
    EXPECT_EQ(again, bytes);
}

// Over the file's own bytes the text form gives every byte back, those no
// field names and a tail past the last record included.
TEST_P(EveryKind, BytesToTextAndBackOnTheFileAreTheSameBytes) {
    // An index gets four entries and an odd byte, a file of many records gets three and a tail of
    // 5 bytes, and a single record gets exactly its size.
    const std::size_t size = kind().index_list ? 9 : kind().many_records ? kind().record_size * 3 + 5 : kind().record_size;
    const Bytes original = garbage(size, 7);
    const std::string text = host_file_text(kind(), original);
    // host_file_build writes over what the vector already holds, so starting from a copy of the
    // original is what keeps the bytes that no field names.
    Bytes rebuilt = original;
    std::string error;
    ASSERT_TRUE(host_file_build(kind(), text, rebuilt, error)) << error;
    if (kind().index_list) {
        // An index is only its numbers; the odd byte is not one.
        EXPECT_EQ(rebuilt, Bytes(original.begin(), original.end() - 1));
    } else {
        EXPECT_EQ(rebuilt, original);
    }
}

class EveryRecordKind : public EveryKind {};

// Takes the last field, so a kind without fields can't be run here. One line of text is built over
// a full record, and then each byte outside the field is compared with the original.
TEST_P(EveryRecordKind, ChangedFieldOverAFileMovesOnlyItsBytes) {
    const HostField& f = kind().fields.back();
    const Bytes original = garbage(kind().record_size, 9);
    Bytes changed = original;
    std::string error;
    const std::string section = kind().many_records ? "[record]\n" : "";
    ASSERT_TRUE(host_file_build(kind(), section + f.name + " = " + (f.type == FieldType::Text ? "Q" : "1") + "\n",
                                changed, error))
        << error;
    // A text field changes only in its length byte and the one character "Q", so the rest of its
    // old content has to stay. A number is rewritten over its whole width.
    const std::size_t end = f.offset + (f.type == FieldType::Text ? 2 : f.width);
    for (std::size_t i = 0; i < original.size(); ++i) {
        if (i < f.offset || i >= end) {
            EXPECT_EQ(changed[i], original[i]) << "offset " << i;
        }
    }
    // One check serves both cases: 1 is the length of "Q" in a text field and the low byte of the
    // number 1, which is stored first.
    EXPECT_EQ(changed[f.offset], 1);
}

// Googletest allows no dash in a test name, so "files-area" becomes "filesarea". Names must still
// differ once the dashes are gone.
std::string kind_test_name(const ::testing::TestParamInfo<const char*>& info) {
    std::string n;
    for (char c : std::string(info.param))
        if (c != '-') n += c;
    return n;
}

// The kinds are written out by hand, so a new one is covered only when its name is added here and,
// if it has fields, to the list below as well.
INSTANTIATE_TEST_SUITE_P(HostText, EveryKind,
                         ::testing::Values("exitinfo", "config", "limits", "useron", "files-area", "fgroup",
                                           "msg-area", "mgroup", "rdx", "qorrun"),
                         kind_test_name);

// An index file has no fields, only its list.
INSTANTIATE_TEST_SUITE_P(HostText, EveryRecordKind,
                         ::testing::Values("exitinfo", "config", "limits", "useron", "files-area", "fgroup",
                                           "msg-area", "mgroup", "qorrun"),
                         kind_test_name);

// The three bytes are a length of 2 and the letters O and K, which is the whole first field. The
// second field lies past the end of the data and so must show as empty.
TEST(HostText, ShortSingleRecordIsShownWithTheRestAsZero) {
    const HostFileKind& kind = *find_host_file_kind("qorrun");
    Bytes bytes(3, 0);
    bytes[0] = 2;
    bytes[1] = 'O';
    bytes[2] = 'K';
    const std::string text = host_file_text(kind, bytes);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "# the file holds 3 of the record's 1600 bytes; the rest reads as zero\n");
    EXPECT_NE(text.find("\nRunnerTable1 = OK\nRunnerTable2 = \n"), std::string::npos);
}

// The tool as a sysop runs it.
class Tool : public ::testing::Test {
protected:
    fs::path dir;
    // What the latest run printed; each call of run replaces both.
    std::string out, err;

    void SetUp() override { dir = door_test::make_temp_dir("vexohost"); }
    void TearDown() override { fs::remove_all(dir); }

    // On Linux /proc/self/exe links to the running test binary, so the tool has to be built into
    // that same directory.
    static fs::path tool() { return fs::read_symlink("/proc/self/exe").parent_path() / "vexohost"; }

    // Runs the tool through the shell inside the temporary directory, so tests can use bare file
    // names. The arguments are left unquoted for the shell to split. The names stdin.txt,
    // stdout.txt and stderr.txt are taken by this method.
    int run(const std::string& args, const std::string& input = "") {
        // The unnamed stream closes at the end of the statement, so the input is on disk before
        // the command starts.
        std::ofstream(dir / "stdin.txt", std::ios::binary) << input;
        const std::string cmd = "cd '" + dir.string() + "' && '" + tool().string() + "' " + args +
                                " <stdin.txt >stdout.txt 2>stderr.txt";
        const int status = std::system(cmd.c_str());
        out = read(dir / "stdout.txt");
        err = read(dir / "stderr.txt");
        // An exit code exists only if the shell ended normally; otherwise -1 matches no code a
        // test expects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A file that can't be opened reads as an empty string.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void write(const char* name, const std::string& content) { std::ofstream(dir / name, std::ios::binary) << content; }
};

TEST_F(Tool, BuildsAndShowsAFile) {
    ASSERT_TRUE(fs::exists(tool())) << tool();
    const std::string text = sample_text(*find_host_file_kind("exitinfo"));
    write("caller.txt", text);
    ASSERT_EQ(run("build exitinfo caller.txt EXITINFO.BBS"), 0) << err;
    EXPECT_EQ(fs::file_size(dir / "EXITINFO.BBS"), 2363u);
    // Here the kind has to come from the file's name; the second call names it and must print the
    // same.
    ASSERT_EQ(run("text EXITINFO.BBS"), 0) << err;
    EXPECT_EQ(out, text);
    ASSERT_EQ(run("text exitinfo EXITINFO.BBS"), 0) << err;
    EXPECT_EQ(out, text);
}

TEST_F(Tool, BaseFileKeepsWhatTheTextDoesNotName) {
    const Bytes base = garbage(2363, 5);
    write("EXITINFO.BBS", std::string(base.begin(), base.end()));
    // The base and the output are the same file, so this also checks that the base is read before
    // the output is written. The dash takes the text from standard input.
    ASSERT_EQ(run("build exitinfo - EXITINFO.BBS --base EXITINFO.BBS", "Security = 5\n"), 0) << err;
    const std::string after = read(dir / "EXITINFO.BBS");
    ASSERT_EQ(after.size(), base.size());
    for (std::size_t i = 0; i < base.size(); ++i) {
        // Security is the two-byte word at offset 691, so the value 5 is stored as 5 and then 0.
        if (i == 691 || i == 692) continue;
        EXPECT_EQ(static_cast<std::uint8_t>(after[i]), base[i]) << "offset " << i;
    }
    EXPECT_EQ(after[691], 5);
    EXPECT_EQ(after[692], 0);
}

TEST_F(Tool, ErrorNamesTheFileAndLineAndWritesNothing) {
    write("limits.txt", "[record]\nSecurity = 10\nTimeLimits = 30\n");
    EXPECT_EQ(run("build limits limits.txt LIMITS.RA"), 1);
    EXPECT_EQ(err, "limits.txt: line 3: unknown field 'TimeLimits' in limits\n");
    EXPECT_FALSE(fs::exists(dir / "LIMITS.RA"));
}

struct ToolRefusalCase {
    const char* name;
    const char* args;
    // In the cases below, 2 answers a command line that is incomplete or unknown, and 1 a
    // well-formed command whose kind or file can't be used.
    int code;
};

// Tool already derives from testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class ToolRefusal : public Tool, public ::testing::WithParamInterface<ToolRefusalCase> {};

TEST_P(ToolRefusal, SaysWhyWithItsCode) {
    write("MACRO.LST", "x");
    EXPECT_EQ(run(GetParam().args), GetParam().code);
    EXPECT_FALSE(err.empty());
    EXPECT_TRUE(out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    HostTool, ToolRefusal,
    ::testing::Values(ToolRefusalCase{"NoCommand", "", 2}, ToolRefusalCase{"UnknownCommand", "show x", 2},
                      ToolRefusalCase{"KindNotToldByName", "text MACRO.LST", 1},
                      ToolRefusalCase{"UnknownKind", "text macros MACRO.LST", 1},
                      ToolRefusalCase{"MissingFile", "text EXITINFO.BBS", 1},
                      ToolRefusalCase{"BuildWithoutOutput", "build exitinfo x.txt", 2},
                      ToolRefusalCase{"BaseWithoutFile", "build exitinfo x.txt y --base", 2},
                      ToolRefusalCase{"MissingBase", "build exitinfo MACRO.LST y --base nothing", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tool, ListsKindsAndFields) {
    ASSERT_EQ(run("kinds"), 0);
    std::string expected;
    for (const HostFileKind& k : host_file_kinds()) expected += std::string(k.name) + "\n";
    EXPECT_EQ(out, expected);
    ASSERT_EQ(run("fields limits"), 0);
    // The line breaks at both ends make the match cover a whole line, not a part of a longer one.
    EXPECT_NE(out.find("\nTimeLimit offset 2 word width 2\n"), std::string::npos);
    EXPECT_NE(out.find("\nDayKb33600 offset 65 word width 2\n"), std::string::npos);
}

}  // namespace
