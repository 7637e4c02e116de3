// The table of the host files' fields against the records' accessors, and
// the text form's escapes, parsing and errors.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "door/host_record_fields.h"
#include "door/host_records.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Pairs a field's name with a reader that turns the value into a string. With std::function each
// list can mix number, text and indexed readers, and the results compare against the same strings
// that go into the text form.
template <typename R>
using Accessors = std::vector<std::pair<std::string, std::function<std::string(const R&)>>>;

// The macro argument serves both as the quoted name and as the method called, so the two cannot
// drift apart. std::to_string widens a byte to int first, so 200 becomes "200" and not a single
// character.
#define NUM(Name) {#Name, [](const auto& r) { return std::to_string(r.Name()); }}
#define TXT(Name) {#Name, [](const auto& r) { return r.Name().str(); }}

// The order here is free, since check_accessors compares names as sets and looks values up by
// name. A field added to the table needs an entry here too, or that comparison fails.
Accessors<ExitInfoRecord> exitinfo_accessors() {
    return {NUM(BaudRate),     NUM(SystemCalls),   TXT(LastCaller),   TXT(UserName),      TXT(Location),
            TXT(Address1),     TXT(Address2),      TXT(Address3),     TXT(Handle),        TXT(Comment),
            NUM(PasswordCrc),  TXT(DataPhone),     TXT(VoicePhone),   TXT(LastTime),      TXT(LastDate),
            NUM(Attribute1),   NUM(Attribute2),    NUM(FlagsA),       NUM(FlagsB),        NUM(FlagsC),
            NUM(FlagsD),       NUM(Credit),        NUM(Pending),      NUM(MsgsPosted),    NUM(Security),
            NUM(HighMsgRead),  NUM(NoCalls),       NUM(Uploads),      NUM(Downloads),     NUM(UploadsK),
            NUM(DownloadsK),   NUM(TodayK),        NUM(TimeUsed),     NUM(ScreenLength),  NUM(LastPwdChange),
            NUM(Group),        TXT(FirstDate),     TXT(BirthDate),    TXT(SubDate),       NUM(Language),
            NUM(DateFormat),   TXT(ForwardTo),     NUM(MsgArea),      NUM(FileArea),      NUM(DefaultProtocol),
            NUM(FileGroup),    NUM(LastDOBCheck),  NUM(Sex),          NUM(MsgGroup),      NUM(SelectedMailOnly),
            TXT(Password),     NUM(DoorBaud),      TXT(EventName),    NUM(TimeLeft),      NUM(RecordNumber),
            TXT(StampTime),    NUM(WantChat),      TXT(PageReason),   NUM(StatusPage)};
}

Accessors<RaConfig> config_accessors() {
    Accessors<RaConfig> a = {TXT(TextFilePath),      TXT(SystemName),     TXT(SysopName),
                             TXT(LogFileName),       NUM(InactivityTimeout), NUM(StatusBarColor),
                             NUM(StatusBarColor2),   NUM(UserOnCodes),    TXT(ExternalChatCommand),
                             TXT(SystemPath),        TXT(MultiChatCommand)};
    // The accessor takes an index where the table has ten separate names, SysopKeyCommand1 to
    // SysopKeyCommand10. The lambda must copy n, because it is called after the loop variable is
    // gone.
    for (int n = 1; n <= 10; ++n)
        a.push_back({"SysopKeyCommand" + std::to_string(n), [n](const RaConfig& r) { return r.SysopKeyCommand(n).str(); }});
    return a;
}

Accessors<LimitsRecord> limits_accessors() {
    return {NUM(Security),   NUM(TimeLimit),  NUM(DayKb300),     NUM(DayKb1200),    NUM(DayKb2400),
            NUM(DayKb4800),  NUM(DayKb7200),  NUM(DayKb9600),    NUM(DayKb12000),   NUM(DayKb14400),
            NUM(DayKb16800), NUM(DayKb19200), NUM(DayKb38400),   NUM(DayKbLocal),   NUM(MaxFileRatio),
            NUM(MaxByteRatio), NUM(DayKb21600), NUM(DayKb24000), NUM(DayKb26400),   NUM(DayKb28800),
            NUM(DayKb57600), NUM(DayKbTop),   NUM(DayKb31200),   NUM(DayKb33600)};
}

Accessors<UserOnRecord> useron_accessors() {
    return {TXT(Name), TXT(Handle), NUM(Line), NUM(Baud), TXT(City), NUM(Status), NUM(Attribute), NUM(Calls)};
}

#undef NUM
#undef TXT

// A value of its own for the i-th field, at the ends of the type's range
// where that shows a wrong width or sign.
std::string value_for(const HostField& f, std::size_t i) {
    switch (f.type) {
    case FieldType::Byte:
        // Field 0 gets 129, which a signed read would show as -127. The factor 7 shares no divisor
        // with 256, so the values do not repeat within 256 fields.
        return std::to_string((i * 7 + 129) % 256);
    case FieldType::Word:
        // The values count down from 65535 and stay above 32767 up to index 2520, so reading the
        // word as signed gives a negative number and fails.
        return std::to_string(65535 - i * 13);
    case FieldType::Int:
        return std::to_string(-32768 + static_cast<int>(i));
    case FieldType::Long:
        // A step of 1001 changes more than the lowest byte from one field to the next, and
        // starting near the bottom of the range fills the high bytes too.
        return std::to_string(-2147483647 + static_cast<long long>(i) * 1001);
    case FieldType::Text:
        break;
    }
    // The full width, so a text one too long or too short shows.
    std::string t = std::to_string(i) + "~" + f.name;
    // resize cuts as well as pads. At index 3 a field UserName starts as "3~UserName", 10
    // characters: a width of 5 leaves "3~Use", and a width of 15 adds five letters 'd'. The index
    // stands in front so that a cut keeps the part that differs.
    t.resize(f.width, static_cast<char>('a' + i % 26));
    return t;
}

// Writes one text with a value for each field of the kind, builds the file bytes from it, copies
// them into an R and reads them back through the accessors. A failed ASSERT leaves just this
// function, so the kinds after it in the test still run. kind_name must be a name the table holds.
template <typename R>
void check_accessors(const char* kind_name, const Accessors<R>& accessors) {
    const HostFileKind& kind = *find_host_file_kind(kind_name);
    ASSERT_EQ(kind.record_size, R::kSize);

    std::set<std::string> table_names, accessor_names;
    for (const HostField& f : kind.fields) table_names.insert(f.name);
    for (const auto& a : accessors) accessor_names.insert(a.first);
    // Comparing the sets catches a gap on either side. The last loop walks the accessors alone, so
    // it would not notice a field that has none, and for an accessor without a field
    // expected[name] would quietly make an empty string.
    EXPECT_EQ(table_names, accessor_names) << kind_name;

    // A file of many records refuses a field before its first [record], while a file of one record
    // refuses the section line itself. One section gives one record, which is why the size below
    // must be exactly kSize.
    std::string text = kind.many_records ? "[record]\n" : "";
    std::map<std::string, std::string> expected;
    std::size_t i = 0;
    for (const HostField& f : kind.fields) {
        expected[f.name] = value_for(f, i++);
        text += std::string(f.name) + " = " + host_text_escape(expected[f.name]) + "\n";
    }
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(host_file_build(kind, text, bytes, error)) << error;
    // This has to stop the function on failure, because std::copy does not check the room in
    // record.bytes.
    ASSERT_EQ(bytes.size(), R::kSize);
    R record;
    std::copy(bytes.begin(), bytes.end(), record.bytes.begin());
    for (const auto& [name, read] : accessors) EXPECT_EQ(read(record), expected[name]) << kind_name << "." << name;
}

TEST(HostRecordFields, EveryFieldReadsBackThroughItsAccessor) {
    check_accessors("exitinfo", exitinfo_accessors());
    check_accessors("config", config_accessors());
    check_accessors("limits", limits_accessors());
    check_accessors("useron", useron_accessors());
}

// No field runs past its record or into another, and each name is one field.
TEST(HostRecordFields, FieldsStayInsideTheirRecordApart) {
    for (const HostFileKind& kind : host_file_kinds()) {
        // One entry for each byte of the record, holding the index of the field that claimed it,
        // or -1 while it is free.
        std::vector<int> owner(kind.record_size, -1);
        std::set<std::string> names;
        for (std::size_t i = 0; i < kind.fields.size(); ++i) {
            const HostField& f = kind.fields[i];
            EXPECT_TRUE(names.insert(f.name).second) << kind.name << "." << f.name << " twice";
            // A text field keeps a length byte in front of its characters, so a width of 5 takes 6
            // bytes. For the other types the width is already the full size.
            const std::size_t bytes = f.type == FieldType::Text ? f.width + 1 : f.width;
            // An ASSERT and not an EXPECT, since the loop below uses these offsets as indexes into
            // owner and would run past its end.
            ASSERT_LE(f.offset + bytes, kind.record_size) << kind.name << "." << f.name;
            for (std::size_t b = f.offset; b < f.offset + bytes; ++b) {
                // The streamed message is evaluated only when the comparison fails, so owner[b] is
                // never used as an index while it is -1.
                EXPECT_EQ(owner[b], -1) << kind.name << "." << f.name << " overlaps "
                                        << kind.fields[static_cast<std::size_t>(owner[b])].name << " at " << b;
                owner[b] = static_cast<int>(i);
            }
        }
    }
}

struct EscapeCase {
    const char* name;
    // A std::string and not a char pointer, because the bytes may hold a zero. The escaped form
    // has none and can stay a plain literal.
    std::string bytes;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Failures then show the case name instead of a dump of the struct's bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class TextEscape : public ::testing::TestWithParam<EscapeCase> {};

// Checks both directions from one row, so each row must give the exact form that host_text_escape
// writes, with capital hex digits. Other accepted spellings belong in a test of unescaping alone.
TEST_P(TextEscape, BothWays) {
    const EscapeCase& c = GetParam();
    EXPECT_EQ(host_text_escape(c.bytes), c.text);
    std::string back;
    ASSERT_TRUE(host_text_unescape(c.text, back));
    EXPECT_EQ(back, c.bytes);
}

// Control bytes, 0x7F, bytes from 0x80 and the backslash become \xNN. A blank is escaped only at
// either end, where the parser would trim it; OneBlank is first and last at once and still gives a
// single escape. The explicit length 4 in ControlBytes keeps the text from ending at its zero
// byte.
INSTANTIATE_TEST_SUITE_P(
    HostText, TextEscape,
    ::testing::Values(EscapeCase{"Plain", "JAN VAN DER BERG", "JAN VAN DER BERG"},
                      EscapeCase{"Backslash", "C:\\RA\\", "C:\\x5CRA\\x5C"},
                      EscapeCase{"HighByte", "\xFE Error", "\\xFE Error"},
                      EscapeCase{"ControlBytes", std::string("a\0\t\x1b", 4), "a\\x00\\x09\\x1B"},
                      EscapeCase{"Delete", "\x7F", "\\x7F"},
                      EscapeCase{"Tilde", "~", "~"},
                      EscapeCase{"EdgeBlanks", " a b ", "\\x20a b\\x20"},
                      EscapeCase{"OneBlank", " ", "\\x20"},
                      EscapeCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostText, LowerCaseHexReadsToo) {
    std::string back;
    ASSERT_TRUE(host_text_unescape("\\xfe\\Xab", back));
    EXPECT_EQ(back, "\xFE\xAB");
}

TEST(HostText, BrokenEscapesAreRefused) {
    // Two hex digits after \x are required, and no other escape exists. Even a doubled backslash
    // is refused, so a backslash has to be written as \x5C.
    for (const char* bad : {"\\", "a\\", "\\x", "\\x4", "\\xZZ", "\\n", "\\\\"}) {
        std::string back;
        EXPECT_FALSE(host_text_unescape(bad, back)) << bad;
    }
}

struct BuildErrorCase {
    const char* name;
    const char* kind;
    const char* text;
    // Compared as a whole with the message, line number included, so any rewording in the parser
    // needs the same change in these rows.
    const char* error;
};

void PrintTo(const BuildErrorCase& c, std::ostream* os) { *os << c.name; }

class BuildError : public ::testing::TestWithParam<BuildErrorCase> {};

TEST_P(BuildError, NamesTheLine) {
    const BuildErrorCase& c = GetParam();
    Bytes bytes;
    std::string error;
    EXPECT_FALSE(host_file_build(*find_host_file_kind(c.kind), c.text, bytes, error));
    EXPECT_EQ(error, c.error);
}

// The number rows stand one step outside each type's range, such as 256 for a byte or -32769 for
// an int. UnknownField shows that lines count from 1 and that comments and empty lines count too.
// In the 80-byte limits record offset 79 is the last: two bytes there run past the end, while @80
// is refused as an offset, with a different message.
INSTANTIATE_TEST_SUITE_P(
    HostText, BuildError,
    ::testing::Values(
        BuildErrorCase{"UnknownField", "exitinfo", "# caller\n\nUserName = X\nBogus = 1\n",
                       "line 4: unknown field 'Bogus' in exitinfo"},
        BuildErrorCase{"FieldOfAnotherKind", "limits", "[record]\nUserName = X\n",
                       "line 2: unknown field 'UserName' in limits"},
        BuildErrorCase{"FieldNameCaseMatters", "exitinfo", "username = X\n",
                       "line 1: unknown field 'username' in exitinfo"},
        BuildErrorCase{"WordTooLarge", "exitinfo", "Security = 65536\n",
                       "line 1: '65536' is not a number from 0 to 65535 for Security"},
        BuildErrorCase{"NegativeWord", "exitinfo", "Security = -1\n",
                       "line 1: '-1' is not a number from 0 to 65535 for Security"},
        BuildErrorCase{"ByteTooLarge", "exitinfo", "StatusPage = 256\n",
                       "line 1: '256' is not a number from 0 to 255 for StatusPage"},
        BuildErrorCase{"IntTooSmall", "exitinfo", "RecordNumber = -32769\n",
                       "line 1: '-32769' is not a number from -32768 to 32767 for RecordNumber"},
        BuildErrorCase{"LongTooLarge", "exitinfo", "Credit = 2147483648\n",
                       "line 1: '2147483648' is not a number from -2147483648 to 2147483647 for Credit"},
        BuildErrorCase{"NotANumber", "exitinfo", "TimeLeft = 12a\n",
                       "line 1: '12a' is not a number from 0 to 65535 for TimeLeft"},
        BuildErrorCase{"EmptyNumber", "exitinfo", "TimeLeft =\n",
                       "line 1: '' is not a number from 0 to 65535 for TimeLeft"},
        BuildErrorCase{"TextTooLong", "exitinfo", "StampTime = 12:345\n",
                       "line 1: StampTime holds at most 5 characters"},
        BuildErrorCase{"BadEscape", "exitinfo", "UserName = a\\b\n", "line 1: a backslash that does not begin \\xNN"},
        BuildErrorCase{"NoEquals", "exitinfo", "UserName JAN\n", "line 1: expected 'field = value'"},
        BuildErrorCase{"SectionInASingleRecord", "exitinfo", "[record]\n",
                       "line 1: [record] sections belong to files of records, not to exitinfo"},
        BuildErrorCase{"FieldBeforeTheFirstSection", "limits", "Security = 10\n[record]\n",
                       "line 1: a field before the first [record]"},
        BuildErrorCase{"RawPastTheRecord", "limits", "[record]\n@79 = ab\n",
                       "line 2: the bytes run past the end of the record"},
        BuildErrorCase{"RawOffsetOutside", "limits", "[record]\n@80 = a\n",
                       "line 2: '@80' is not an offset inside the 80-byte record"},
        BuildErrorCase{"IndexNotANumber", "rdx", "1\n2\nthree\n",
                       "line 3: 'three' is not a record number from 0 to 65535"},
        BuildErrorCase{"IndexTooLarge", "rdx", "65536\n", "line 1: '65536' is not a record number from 0 to 65535"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostText, BlanksAroundNamesAndValuesAndLineEndsDoNotMatter) {
    Bytes bytes;
    std::string error;
    // The text mixes CRLF ends, a tab, missing and extra blanks, and a last line without a line
    // end. Typed blanks around a value are dropped but escaped ones stay, so the name reads back
    // as " A B ". An escape takes exactly two digits, so the A after \x20 remains a letter.
    ASSERT_TRUE(host_file_build(*find_host_file_kind("exitinfo"),
                                "Security=50\r\n  TimeLeft   =   60  \r\n\tUserName = \\x20A B\\x20\r\n# done",
                                bytes, error))
        << error;
    ExitInfoRecord r;
    std::copy(bytes.begin(), bytes.end(), r.bytes.begin());
    EXPECT_EQ(r.Security(), 50);
    EXPECT_EQ(r.TimeLeft(), 60);
    EXPECT_EQ(r.UserName(), Text(" A B "));
}

TEST(HostText, RawBytesLandAtTheirOffset) {
    Bytes bytes;
    std::string error;
    // The escape ends after C8, so A and B are letters and the value is three bytes. Raw bytes go
    // in as they are, with no length byte in front: C8 itself lands at 241.
    ASSERT_TRUE(host_file_build(*find_host_file_kind("exitinfo"), "@241 = \\xC8AB\n", bytes, error)) << error;
    EXPECT_EQ(bytes[241], 0xC8);
    EXPECT_EQ(bytes[242], 'A');
    EXPECT_EQ(bytes[243], 'B');
}

// A damaged length byte shows the field's width of text and survives a
// rebuild on the file's own bytes.
TEST(HostText, DamagedLengthByteShowsClampedAndStaysOnRebuild) {
    const HostFileKind& kind = *find_host_file_kind("exitinfo");
    // Filling with one printable letter makes the characters behind the length byte known, so the
    // expected text is simply five of them.
    Bytes bytes(ExitInfoRecord::kSize, 'z');
    bytes[660] = 200;  // LastTime, text[5]
    const std::string text = host_file_text(kind, bytes);
    // The line ends on both sides of the pattern make it match a whole line, so a sixth z or a
    // longer field name would not pass.
    EXPECT_NE(text.find("\nLastTime = zzzzz\n"), std::string::npos);
    // host_file_build works on the bytes it is given. The line for LastTime carries five
    // characters and nothing of the length 200, so that byte has to come from this copy.
    Bytes rebuilt = bytes;
    std::string error;
    ASSERT_TRUE(host_file_build(kind, text, rebuilt, error)) << error;
    EXPECT_EQ(rebuilt, bytes);
}

struct KindNameCase {
    const char* file;
    const char* kind;  // null: none
};

void PrintTo(const KindNameCase& c, std::ostream* os) { *os << c.file; }

class KindByName : public ::testing::TestWithParam<KindNameCase> {};

TEST_P(KindByName, AsTheHostNamesItsFiles) {
    const KindNameCase& c = GetParam();
    const HostFileKind* kind = host_file_kind_for(c.file);
    if (c.kind == nullptr) {
        EXPECT_EQ(kind, nullptr);
    } else {
        // Stops the test before kind->name follows a null pointer.
        ASSERT_NE(kind, nullptr);
        EXPECT_STREQ(kind->name, c.kind);
    }
}

INSTANTIATE_TEST_SUITE_P(
    HostText, KindByName,
    ::testing::Values(KindNameCase{"EXITINFO.BBS", "exitinfo"}, KindNameCase{"/tmp/sys/exitinfo.bbs", "exitinfo"},
                      KindNameCase{"C:\\RA\\CONFIG.RA", "config"}, KindNameCase{"LIMITS.RA", "limits"},
                      KindNameCase{"USERON.BBS", "useron"}, KindNameCase{"files.RA", "files-area"},
                      KindNameCase{"FGROUPS.RA", "fgroup"}, KindNameCase{"MESSAGES.RA", "msg-area"},
                      KindNameCase{"MGROUPS.RA", "mgroup"}, KindNameCase{"files.rdx", "rdx"},
                      KindNameCase{"MGROUPS.RDX", "rdx"}, KindNameCase{"QORRUN.CFG", "qorrun"},
                      KindNameCase{"MACRO.LST", nullptr}, KindNameCase{".RDX", nullptr},
                      KindNameCase{"EXITINFO.BBS.OLD", nullptr}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in a case name, and the names
        // must differ. "C:\RA\CONFIG.RA" becomes "CRACONFIGRA", so a new file name must still be
        // unique once its punctuation is gone.
        std::string n;
        for (char ch : std::string(info.param.file))
            if (std::isalnum(static_cast<unsigned char>(ch))) n += ch;
        return n;
    });

}  // namespace
