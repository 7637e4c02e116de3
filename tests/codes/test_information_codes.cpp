// The information codes of the caller, the node and the system: each code's
// value from the records, the group tests that decide which codes a text can
// reach, the daily limit by connection rate, and the codes that act.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "codes/expand_codes.h"
#include "door/door_fixture.h"
#include "door/door_state.h"
#include "door/helpers.h"

namespace {

using door_test::DoorSession;

const std::string ESC = "\x1B";

// A caller on node 3 at 2400 bps with 45 minutes at the last banking, five
// and a half minutes into the session: 40 minutes left of a 60-minute limit.
class InformationCodes : public DoorSession {
protected:
    void SetUp() override {
        DoorSession::SetUp();
        fake.clock.set_time(14, 5, 30);
        fill_records();
    }

    void fill_records() {
        Door.RecordsLoaded = true;
        Door.CodesEnabled = true;
        Door.RemoteFg = 7;
        Door.RemoteBg = 0;
        Door.BaudRate = 2400;
        Door.NodeNumber = 3;
        Door.FileAreaName = "Uploads";
        Door.FileGroupName = "General";
        Door.MsgAreaName = "Chat";
        Door.MsgGroupName = "Local";
        Door.UserFirstName = "Bob";
        Door.UserLastName = "Smith";
        Door.SessionStart = seconds_since_midnight() - 5 * 60 - 30;

        RaConfig& c = Door.Config;
        c.SetSystemName("Vexo Board");
        c.SetSysopName("Sam Sysop");

        LimitsRecord& l = Door.Limits;
        l.SetTimeLimit(60);
        l.SetDayKb2400(10);
        l.SetMaxFileRatio(5);
        l.SetMaxByteRatio(8);

        ExitInfoRecord& u = Door.ExitInfo;
        u.SetBaudRate(2400);
        u.SetSystemCalls(100000);
        u.SetLastCaller("Alice");
        u.SetUserName("Bob Smith");
        u.SetLocation("Utrecht");
        u.SetHandle("Bobby");
        u.SetDataPhone("555-0101");
        u.SetVoicePhone("555-0202");
        u.SetLastTime("11:30");
        u.SetLastDate("03-04-24");
        u.SetCredit(-50);
        u.SetMsgsPosted(17);
        u.SetSecurity(100);
        u.SetHighMsgRead(1234);
        u.SetNoCalls(42);
        u.SetUploads(10);
        u.SetDownloads(125);
        u.SetUploadsK(3);
        u.SetDownloadsK(10);
        u.SetTodayK(3);
        u.SetBirthDate("01-02-70");
        u.SetSubDate("12-31-99");
        u.SetMsgArea(9);
        u.SetFileArea(7);
        u.SetFileGroup(4);
        u.SetMsgGroup(2);
        u.SetEventName("Nightly");
        u.SetTimeLeft(45);
    }

    std::string expand(const std::string& s) { return expand_codes(Text(s)).str(); }
};

struct CodeCase {
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

const CodeCase kCodeCases[] = {
    {"BoardName", "@BOARDNAME@", "Vexo Board"},
    {"ByteLimit", "@BYTELIMIT@", "10240"},
    {"ByteRatio", "@BYTERATIO@", "3.1 :1"},
    {"BytesLeft", "@BYTESLEFT@", "7168"},
    {"Bps", "@BPS@", "2400"},
    {"Carrier", "@CARRIER@", "2400"},
    {"CreditNegative", "@CREDIT@", "-50"},
    {"City", "@CITY@", "Utrecht"},
    {"ConfName", "@CONFNAME@", "General"},
    {"ConfNum", "@CONFNUM@", "4"},
    {"DayBytes", "@DAYBYTES@", "3072"},
    {"DayKBytes", "@DAYKBYTES@", "3"},
    {"DlBytes", "@DLBYTES@", "10240"},
    {"DlKBytes", "@DLKBYTES@", "10"},
    {"DlFiles", "@DLFILES@", "125"},
    {"DataPhone", "@DATAPHONE@", "555-0101"},
    {"Event", "@EVENT@", "Nightly"},
    {"ExpDate", "@EXPDATE@", "12-31-99"},
    {"FileArea", "@FILEAREA@", "Uploads"},
    {"FileGroup", "@FILEGROUP@", "General"},
    {"FileRatio", "@FILERATIO@", "12.5 :1"},
    {"HomePhone", "@HOMEPHONE@", "555-0202"},
    {"Handle", "@HANDLE@", "Bobby"},
    {"InConf", "@INCONF@", "4 General"},
    {"KbLeft", "@KBLEFT@", "7"},
    {"KbLimit", "@KBLIMIT@", "10"},
    {"LastCaller", "@LASTCALLER@", "Alice"},
    {"LastDateOn", "@LASTDATEON@", "03-04-24"},
    {"LastTimeOn", "@LASTTIMEON@", "11:30"},
    {"MaxFileRatio", "@MAXFILERATIO@", "5:1"},
    {"MaxByteRatio", "@MAXBYTERATIO@", "8:1"},
    {"MsgLeft", "@MSGLEFT@", "17"},
    {"MsgRead", "@MSGREAD@", "1234"},
    {"MsgArea", "@MSGAREA@", "Chat"},
    {"MsgGroup", "@MSGGROUP@", "Local"},
    {"MinLeft", "@MINLEFT@", "40"},
    {"NumTimesOn", "@NUMTIMESON@", "42"},
    {"Name", "@NAME@", "Bob Smith"},
    {"NumFileGroup", "@NUMFILEGROUP@", "4"},
    {"NumFileArea", "@NUMFILEAREA@", "7"},
    {"NumCalls", "@NUMCALLS@", "100000"},
    {"NumMsgArea", "@NUMMSGAREA@", "9"},
    {"NumMsgGroup", "@NUMMSGGROUP@", "2"},
    {"Node", "@NODE@", "3"},
    {"SysopName", "@SYSOPNAME@", "Sam Sysop"},
    {"Security", "@SECURITY@", "100"},
    {"TimeLeft", "@TIMELEFT@", "40"},
    {"TimeLimit", "@TIMELIMIT@", "60"},
    {"TimeUsed", "@TIMEUSED@", "20"},
    {"TotalTime", "@TOTALTIME@", "20"},
    {"UpBytes", "@UPBYTES@", "3072"},
    {"UpKBytes", "@UPKBYTES@", "3"},
    {"UpFiles", "@UPFILES@", "10"},
    {"UserName", "@USERNAME@", "Bob Smith"},
    {"UserFirst", "@USERFIRST@", "Bob"},
    {"UserLast", "@USERLAST@", "Smith"},
    {"UserBirthDate", "@USERBIRTHDATE@", "01-02-70"},
    {"Voice", "@VOICE@", "555-0202"},
    // Found in any case, with the field modifiers, every occurrence.
    {"SmallLetters", "@username@", "Bob Smith"},
    {"Modifiers", "[@USERNAME:12R@][@handle:U@][@NODE:3C@]", "[   Bob Smith][BOBBY][ 3 ]"},
    {"TwiceInOneText", "@NAME@/@NAME:D@", "Bob Smith/bob smith"},
    {"AmongText", "Hi @USERFIRST@, @MINLEFT@ min left on node @NODE@.", "Hi Bob, 40 min left on node 3."},
    {"CodesOfManyGroups", "@BPS@@CITY@@DLFILES@@EVENT@@FILEAREA@@HANDLE@@KBLEFT@@LASTCALLER@@MSGAREA@@NODE@"
                          "@SECURITY@@TIMELEFT@@UPFILES@@VOICE@@INCONF@",
     "2400Utrecht125NightlyUploadsBobby7AliceChat31004010555-02024 General"},
    {"NotInCatalogue", "@ENV@ @USERFOO@ @BOARD@", "@ENV@ @USERFOO@ @BOARD@"},
};

class CatalogueCodes : public InformationCodes, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(CatalogueCodes, GiveTheirValues) {
    const CodeCase& c = GetParam();
    EXPECT_EQ(expand(c.text), c.expected);
}

TEST_P(CatalogueCodes, StayAsWrittenWithoutRecordsOrCodes) {
    const CodeCase& c = GetParam();
    Door.RecordsLoaded = false;
    EXPECT_EQ(expand(c.text), c.text);
    Door.RecordsLoaded = true;
    Door.CodesEnabled = false;
    EXPECT_EQ(expand(c.text), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, CatalogueCodes, ::testing::ValuesIn(kCodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RatioCase {
    const char* name;
    std::int32_t down, up;
    std::string expected;
};

void PrintTo(const RatioCase& c, std::ostream* os) { *os << c.name; }

// The remainder, not a decimal fraction, stands behind the point, in two
// columns.
const RatioCase kRatioCases[] = {
    {"TenToThree", 10, 3, "3.1 :1"},
    {"HundredTwentyFiveToTen", 125, 10, "12.5 :1"},
    {"NothingUp", 7, 0, "7.0 :1"},
    {"NothingEitherWay", 0, 0, "0.0 :1"},
    {"TwoDigitRemainder", 99, 50, "1.49:1"},
    {"LongRemainderCut", 1000, 300, "3.10:1"},
    {"Even", 20, 4, "5.0 :1"},
    {"LargestCounters", 2147483647, 1, "2147483647.0 :1"},
};

class Ratios : public InformationCodes, public ::testing::WithParamInterface<RatioCase> {};

TEST_P(Ratios, BytesAndFiles) {
    const RatioCase& c = GetParam();
    Door.ExitInfo.SetDownloadsK(c.down);
    Door.ExitInfo.SetUploadsK(c.up);
    Door.ExitInfo.SetDownloads(c.down);
    Door.ExitInfo.SetUploads(c.up);
    EXPECT_EQ(expand("@BYTERATIO@"), c.expected);
    EXPECT_EQ(expand("@FILERATIO@"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Ratios, ::testing::ValuesIn(kRatioCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A counter of 0 is taken as 1 for the division only.
TEST_F(InformationCodes, RatioLeavesTheRecordAlone) {
    Door.ExitInfo.SetDownloadsK(7);
    Door.ExitInfo.SetUploadsK(0);
    EXPECT_EQ(expand("@BYTERATIO@ @UPKBYTES@"), "7.0 :1 0");
    EXPECT_EQ(Door.ExitInfo.UploadsK(), 0);
}

// Byte counts are KB times 1024, past what 32 bits can hold.
TEST_F(InformationCodes, ByteCountsDoNotWrap) {
    Door.ExitInfo.SetTodayK(3000000);
    Door.ExitInfo.SetDownloadsK(2147483647);
    Door.ExitInfo.SetUploadsK(-2);
    EXPECT_EQ(expand("@DAYBYTES@ @DLBYTES@ @UPBYTES@"), "3072000000 2199023254528 -2048");
    // More downloaded today than the limit: the bytes left go below zero.
    EXPECT_EQ(expand("@KBLEFT@ @BYTESLEFT@"), "-2999990 -3071989760");
}

using LimitSetter = void (LimitsRecord::*)(std::uint16_t);

struct BracketCase {
    std::int32_t lowest, highest;  // the rates of the bracket
    LimitSetter set;
};

// Every bracket of the limits record, each field given its own value.
const BracketCase kBrackets[] = {
    {0, 0, &LimitsRecord::SetDayKbLocal},         {1, 300, &LimitsRecord::SetDayKb300},
    {301, 1200, &LimitsRecord::SetDayKb1200},     {1201, 2400, &LimitsRecord::SetDayKb2400},
    {2401, 4800, &LimitsRecord::SetDayKb4800},    {4801, 7200, &LimitsRecord::SetDayKb7200},
    {7201, 9600, &LimitsRecord::SetDayKb9600},    {9601, 12000, &LimitsRecord::SetDayKb12000},
    {12001, 14400, &LimitsRecord::SetDayKb14400}, {14401, 16800, &LimitsRecord::SetDayKb16800},
    {16801, 19200, &LimitsRecord::SetDayKb19200}, {19201, 21600, &LimitsRecord::SetDayKb21600},
    {21601, 24000, &LimitsRecord::SetDayKb24000}, {24001, 26400, &LimitsRecord::SetDayKb26400},
    {26401, 28800, &LimitsRecord::SetDayKb28800}, {28801, 31200, &LimitsRecord::SetDayKb31200},
    {31201, 33600, &LimitsRecord::SetDayKb33600}, {33601, 38400, &LimitsRecord::SetDayKb38400},
    {38401, 57600, &LimitsRecord::SetDayKb57600}, {57601, 65535, &LimitsRecord::SetDayKbTop},
};

TEST_F(InformationCodes, DayLimitByRateBracket) {
    Door.Limits = LimitsRecord{};
    std::uint16_t value = 100;
    for (const BracketCase& b : kBrackets) (Door.Limits.*b.set)(value++);
    Door.ExitInfo.SetTodayK(0);
    value = 100;
    for (const BracketCase& b : kBrackets) {
        for (std::int32_t rate : {b.lowest, b.highest}) {
            Door.BaudRate = rate;
            std::string limit = std::to_string(value);
            EXPECT_EQ(expand("@KBLIMIT@ @KBLEFT@ @BYTELIMIT@"), limit + " " + limit + " " + std::to_string(value * 1024))
                << "rate " << rate;
        }
        ++value;
    }
    // A rate beyond the record's 16 bits counts in the top bracket.
    Door.BaudRate = 115200;
    EXPECT_EQ(expand("@KBLIMIT@"), std::to_string(value - 1));
}

// The limit follows the rate in force for the connection, not the one the
// caller's record gives for "@BPS@".
TEST_F(InformationCodes, DayLimitFollowsTheConnectionRate) {
    Door.Limits.SetDayKbLocal(999);
    Door.Limits.SetDayKb31200(312);
    Door.BaudRate = 0;
    EXPECT_EQ(expand("@KBLIMIT@ @BPS@ @CARRIER@"), "999 2400 0");
    Door.BaudRate = 31200;
    EXPECT_EQ(expand("@KBLIMIT@ @BPS@ @CARRIER@"), "312 2400 31200");
}

TEST_F(InformationCodes, TimeUsedAndTotalTimeAgreeAsTimePasses) {
    const char* text = "@TIMELEFT@ @TIMEUSED@ @TOTALTIME@ @MINLEFT@";
    EXPECT_EQ(expand(text), "40 20 20 40");
    fake.clock.set_time(14, 7, 30);  // two minutes on
    EXPECT_EQ(expand(text), "38 22 22 38");
    fake.clock.set_time(15, 0, 30);  // past the time left
    EXPECT_EQ(expand(text), "-15 75 75 -15");
}

// A group runs only when the text as handed over holds its prefix; a code
// that a value brings in is reached only by a group or code that comes later.
struct ValueCase {
    const char* name;
    std::string handle, city;
    std::string text;
    std::string expected;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

const ValueCase kValueCases[] = {
    {"HandleCarriesColour", "@X0CBob", "", "@HANDLE@!", ESC + "[1;31mBob!"},
    {"HandleCarriesNodeWithoutN", "@NODE@", "", "@HANDLE@", "@NODE@"},
    {"HandleCarriesNodeWithN", "@NODE@", "", "@HANDLE@ @NAME@", "3 Bob Smith"},
    {"HandleCarriesEarlierGroup", "@BOARDNAME@", "", "@BPS@ @HANDLE@", "2400 @BOARDNAME@"},
    {"HandleCarriesCodeWithoutGroup", "@VOICE@ @INCONF@", "", "@HANDLE@", "555-0202 4 General"},
    {"CityCarriesLaterCodeOfItsGroup", "", "@CONFNUM@", "@CITY@", "4"},
    {"CityCarriesEarlierCodeOfItsGroup", "", "@CARRIER@", "@CITY@", "@CARRIER@"},
    {"CityCarriesColumn", "", "@POS:10@x", "@CITY@", "\r" + ESC + "[10Cx"},
    {"CityCarriesScreenCode", "", "@CLS@", "@CITY@", ESC + "[0m" + ESC + "[2J"},
    {"ColumnRenewsGroupTests", "@SECURITY@", "@POS:10@", "@CITY@@HANDLE@", "\r" + ESC + "[10C100"},
    {"NoColumnNoRenewal", "@SECURITY@", "", "@CITY@@HANDLE@", "@SECURITY@"},
    // A caller's texts lose their control bytes; their colour codes show.
    {"HandleLosesControlBytes", "\x1B]52;c;QQ==\x07@X0CBob\x1B[6n", "", "@HANDLE@", "]52;c;QQ==" + ESC + "[1;31mBob[6n"},
    {"CityLosesControlBytes", "", "\x1B]0;x\x07" "Delft\x0B", "@CITY@", "]0;xDelft"},
};

class ValuesCarryingCodes : public InformationCodes, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValuesCarryingCodes, ReachOnlyLaterGroups) {
    const ValueCase& c = GetParam();
    Door.ExitInfo.SetHandle(Text(c.handle));
    Door.ExitInfo.SetLocation(Text(c.city));
    EXPECT_EQ(expand(c.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ValuesCarryingCodes, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

bool all_digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// The free-space codes test the text as it stands, so a value can bring them
// in; they show the drives' free space as an unsigned number in bytes, KB
// and MB.
TEST_F(InformationCodes, FreeSpace) {
    std::string out = expand("@FREESPACE@ @KFREESPACE@ @MFREESPACE@");
    std::size_t a = out.find(' '), b = out.rfind(' ');
    ASSERT_NE(a, b) << out;
    std::string bytes = out.substr(0, a), kb = out.substr(a + 1, b - a - 1), mb = out.substr(b + 1);
    ASSERT_TRUE(all_digits(bytes) && all_digits(kb) && all_digits(mb)) << out;
    // Each code measures afresh; the drives change little in between.
    double measured = std::stod(bytes);
    EXPECT_NEAR(std::stod(kb), measured / 1024, measured / 1024 / 1000 + 1);
    EXPECT_NEAR(std::stod(mb), measured / 1048576, measured / 1048576 / 1000 + 1);

    Door.ExitInfo.SetHandle("@KFREESPACE@");
    EXPECT_TRUE(all_digits(expand("@HANDLE@")));
    // "@FREESPACE@" comes before the "@H" group, so a handle cannot reach it.
    Door.ExitInfo.SetHandle("@FREESPACE@");
    EXPECT_EQ(expand("@HANDLE@"), "@FREESPACE@");
}

// The codes that act: "@QORCLIK@" hangs up the line, "@WHO@" opens the
// who's-online screen. A remote session whose caller has gone, so the
// hang-up drops DTR once and returns without the modem's commands.
struct ActingCase {
    const char* name;
    std::string handle, city;
    bool caller_text;
    std::string text;
    std::string expected;
    bool hangs_up;
};

void PrintTo(const ActingCase& c, std::ostream* os) { *os << c.name; }

const ActingCase kActingCases[] = {
    // "@QORCLIK@" belongs to the "@H" group and stays in the text.
    {"HangUpNeedsAnHCode", "Bobby", "", false, "@QORCLIK@", "@QORCLIK@", false},
    {"HangUpWithHandle", "Bobby", "", false, "@HANDLE@ @QORCLIK@", "Bobby @QORCLIK@", true},
    {"HangUpAnyCase", "Bobby", "", false, "@qorclik@@HomePhone@", "@qorclik@555-0202", true},
    {"HangUpWithBareH", "Bobby", "", false, "@H@QORCLIK@", "@H@QORCLIK@", true},
    // A caller's value never hangs up.
    {"HandleHoldsHangUp", "@QORCLIK@", "", false, "@HANDLE@", "@QORCLIK@", false},
    {"CityHoldsHangUp", "Bobby", "@QORCLIK@", false, "@CITY@ @HANDLE@", "@QORCLIK@ Bobby", false},
    {"HandleCompletesHangUp", "@QOR", "", false, "@HANDLE@CLIK@", "@QORCLIK@", false},
    {"CallerTextHoldsHangUp", "Bobby", "", true, "@HANDLE@ @QORCLIK@", "Bobby @QORCLIK@", false},
    // "@WHO@" is replaced by nothing, and only where it acts.
    {"WhoActs", "Bobby", "", false, "[@WHO@]", "[]", false},
    {"WhoAnyCase", "Bobby", "", false, "[@who@]", "[]", false},
    {"CityHoldsWho", "Bobby", "@WHO@", false, "[@CITY@]", "[@WHO@]", false},
    {"CallerTextHoldsWho", "Bobby", "", true, "[@WHO@]", "[@WHO@]", false},
    {"WhoWithModifiersIsNoCode", "Bobby", "", false, "[@WHO:5@]", "[@WHO:5@]", false},
    // Other codes in a caller's text still expand.
    {"CallerTextStillExpands", "@X0CBob", "", true, "@HANDLE@ @NODE@", ESC + "[1;31mBob 3", false},
};

class ActingCodes : public InformationCodes, public ::testing::WithParamInterface<ActingCase> {};

TEST_P(ActingCodes, ActOnlyInTheDoorsOwnTexts) {
    const ActingCase& c = GetParam();
    start_remote();
    fill_records();
    fake.link.carrier_present = false;
    fake.link.dtr_changes.clear();
    Door.ExitInfo.SetHandle(Text(c.handle));
    Door.ExitInfo.SetLocation(Text(c.city));
    Door.CallerText = c.caller_text;
    EXPECT_EQ(expand(c.text), c.expected);
    if (c.hangs_up) {
        EXPECT_EQ(fake.link.dtr_changes, (std::vector<bool>{false, true}));
    } else {
        EXPECT_TRUE(fake.link.dtr_changes.empty());
    }
    EXPECT_EQ(fake.link.tx, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ActingCodes, ::testing::ValuesIn(kActingCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
