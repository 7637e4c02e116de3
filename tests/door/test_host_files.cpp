// The host's files: loading, the caller's record written back, and the
// host directory as the door finds it, whole, short, missing or damaged.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "console/local_console.h"
#include "door/door_fixture.h"
#include "door/door_state.h"
#include "door/helpers.h"
#include "door/host_files.h"
#include "door/host_record_fields.h"
#include "door/input.h"
#include "door/startup.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Turns the text form of a host file into its bytes. Fields named in the text are laid over base,
// and bytes the text does not name keep what base holds, which is what patterned_caller relies on.
// kind has to be a name find_host_file_kind knows, since its result is dereferenced at once. A
// text that cannot be built is reported by a non-fatal check, so the test goes on with whatever
// base holds by then.
Bytes build(const char* kind, const std::string& text, Bytes base = {}) {
    std::string error;
    EXPECT_TRUE(host_file_build(*find_host_file_kind(kind), text, base, error)) << error;
    return base;
}

// Truncates first, so a shorter content leaves no tail of the longer one before it. Binary mode
// keeps the bytes as they are.
void put(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A file that is missing gives an empty vector instead of an error, because iterators on a stream
// that failed to open are already at their end. A comparison with the expected bytes then fails in
// the test that asked.
Bytes get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A set, so that a comparison does not depend on the order in which the directory lists its
// entries. The write tests use it to show that no helper file is left next to the record.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The caller: level 50, 60 minutes left after 10 used today; the level-20
// record of LIMITS.RA gives 70 minutes a day, so banking the time with no
// minute spent gives back the same numbers.
const char kCaller[] =
    "UserName = JAN VAN DER BERG\n"
    "Handle = Jan\n"
    "Security = 50\n"
    "TimeLeft = 60\n"
    "TimeUsed = 10\n"
    "Language = 2\n"
    "StampTime = 11:30\n";

// The gaps between the levels are used by LimitsChoice: 5 lies below the lowest record, 10 and 20
// match one exactly, 50 falls between 20 and 100, and 150 lies above the highest.
const char kLimits[] =
    "[record]\nSecurity = 10\nTimeLimit = 30\n"
    "[record]\nSecurity = 20\nTimeLimit = 70\n"
    "[record]\nSecurity = 100\nTimeLimit = 120\n";

// Gives a test a scratch tree in which the current directory and the directory named by RA are two
// different places, so it shows which of them a file was taken from. SetUp leaves both empty: a
// test first calls standard_files, then damages or adds files, then calls load. The paths are
// public because the damage functions of FatalCase and DamageCase receive the fixture from outside
// the class.
class HostFiles : public door_test::DoorSession {
public:
    // The door's current directory and the host's directory RA names.
    fs::path root, door_dir, ra_dir;

protected:
    // The current directory and RA belong to the whole process, so TearDown has to give both back
    // or the tests that run afterwards in it would see this tree.
    fs::path old_cwd;
    // Empty when RA was not set at all, which TearDown must tell apart from RA set to an empty
    // string.
    std::optional<std::string> old_ra;

    // The directories have to exist before the current directory can move there, and RA is set
    // before the door starts. The session is started with -L, so no caller's line takes part and
    // exit codes and the local screen are what the tests look at.
    void SetUp() override {
        DoorSession::SetUp();
        root = door_test::make_temp_dir("host");
        door_dir = root / "door";
        ra_dir = root / "ra";
        fs::create_directories(door_dir);
        fs::create_directories(ra_dir);
        old_cwd = fs::current_path();
        fs::current_path(door_dir);
        if (const char* ra = std::getenv("RA")) old_ra = ra;
        set_ra(door_test::dos_name(ra_dir));
        start({"-L"});
    }

    void TearDown() override {
        // Step out of the scratch tree before it is removed, so that the process is not left
        // standing in a directory that is gone.
        fs::current_path(old_cwd);
        if (old_ra)
            setenv("RA", old_ra->c_str(), 1);
        else
            unsetenv("RA");
        // ExitInfoUnwritable takes write permission off this directory. Without it the entries
        // inside cannot be deleted, so it is given back here in case a test ended before doing so
        // itself.
        fs::permissions(door_dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }

    static void set_ra(const std::string& value) { setenv("RA", value.c_str(), 1); }

    // The caller's record, the configuration in the host directory and the
    // limits.
    void standard_files(const std::string& caller_extra = "") {
        // The extra lines come after kCaller, so a field named again there replaces the standard
        // value: "Security = 5" in caller_extra overrides the 50.
        put(door_dir / "EXITINFO.BBS", build("exitinfo", kCaller + caller_extra));
        // The path is escaped because a DOS name is full of backslashes, and a backslash starts an
        // escape such as \xFF in the text form.
        put(ra_dir / "CONFIG.RA", build("config", "SysopName = The Sysop\nSystemPath = " +
                                                      host_text_escape(door_test::dos_name(ra_dir)) + "\n"));
        put(ra_dir / "LIMITS.RA", build("limits", kLimits));
    }

    // The exit code when loading ends the program, -1 when it returns.
    int load() {
        // A second call in the same test is a reload: records that are still loaded are written
        // back before the files are read again.
        return exit_code_after([&] { load_host_files(); });
    }

    // Reads the record as the host would find it on the disk, not the copy in Door. The size check
    // does not stop the test, so the copy is limited to the smaller of the two sizes and a short
    // file cannot be read past its end.
    ExitInfoRecord written() {
        ExitInfoRecord r;
        Bytes b = get(door_dir / "EXITINFO.BBS");
        EXPECT_EQ(b.size(), ExitInfoRecord::kSize);
        std::copy_n(b.begin(), std::min(b.size(), r.bytes.size()), r.bytes.begin());
        return r;
    }

    // The fake clock counts hundredths of a second, so a minute is 6000. minutes_pass(5, 30) adds
    // 30000 + 3000 = 33000 without any real waiting.
    void minutes_pass(int minutes, int seconds = 0) { fake.clock.now_hundredths += minutes * 6000 + seconds * 100; }
};

// A caller record whose every byte carries a pattern, named fields set on
// top of it.
Bytes patterned_caller(const std::string& fields) {
    Bytes base(ExitInfoRecord::kSize);
    // Neighbouring bytes differ by 37 modulo 256, and as 37 is odd, 256 bytes in a row hold 256
    // different values. The first bytes are 11, 48, 85. A field written one place off its offset
    // therefore changes what is compared.
    for (std::size_t i = 0; i < base.size(); ++i) base[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return build("exitinfo", fields, base);
}

// Values that loading and writing leave alone, laid over the pattern. Language is not 0, because
// loading turns 0 into 1. BaudRate and DoorBaud are both 0, as DoorBaud is derived from the speed.
// TimeLeft and TimeUsed add up to the 70 minutes of the caller's limit, and 12:00 is the time the
// fake clock shows, so a fresh stamp comes out the same.
const char kRoundTripFields[] =
    "BaudRate = 0\nUserName = JAN VAN DER BERG\nSecurity = 50\nTimeLeft = 60\nTimeUsed = 10\n"
    "Language = 2\nDoorBaud = 0\nStampTime = 12:00\nStatusPage = 3\nFileArea = 1\nFileGroup = 1\n"
    "MsgArea = 1\nMsgGroup = 1\n";

// Compares the whole file, so a byte the door does not understand must come through the load and
// the write as it was read. No time passes in between, which keeps the minutes and the stamp equal
// as well.
TEST_F(HostFiles, RecordWrittenBackUnchangedIsTheSameBytes) {
    standard_files();
    const Bytes original = patterned_caller(kRoundTripFields);
    put(door_dir / "EXITINFO.BBS", original);
    ASSERT_EQ(load(), -1);
    ASSERT_TRUE(Door.RecordsLoaded);
    write_back_records();
    EXPECT_FALSE(Door.RecordsLoaded);
    EXPECT_EQ(get(door_dir / "EXITINFO.BBS"), original);
}

// After 5 minutes 30 seconds, 54.5 of the 60 minutes remain and count as 55. TimeUsed follows from
// the daily limit, 70 - 55 = 15, and the stamp becomes 12:05.
TEST_F(HostFiles, TimeSpentMovesOnlyTheTimeFields) {
    standard_files();
    const Bytes original = patterned_caller(kRoundTripFields);
    put(door_dir / "EXITINFO.BBS", original);
    ASSERT_EQ(load(), -1);
    minutes_pass(5, 30);
    const std::int32_t before = time_left();
    EXPECT_EQ(before, 55);
    write_exitinfo();
    // Writing puts the remaining minutes into the record and restarts the session clock together.
    // If only the first happened, the same five minutes would be taken off twice.
    EXPECT_EQ(time_left(), before);  // the clock starts again from the banked value

    const ExitInfoRecord r = written();
    EXPECT_EQ(r.TimeLeft(), 55);
    EXPECT_EQ(r.TimeUsed(), 15);
    EXPECT_EQ(r.StampTime(), Text("12:05"));
    EXPECT_EQ(Door.StampCopy, Text("12:05"));
    // True for the n offsets beginning at from. The ranges skipped below are two bytes for each of
    // the two minute counts and six for the stamp, a length byte and five characters. The rest of
    // the record must still carry the pattern.
    auto in = [](std::size_t i, std::size_t from, std::size_t n) { return i >= from && i < from + n; };
    for (std::size_t i = 0; i < original.size(); ++i) {
        if (in(i, 1293, 2) || in(i, 721, 2) || in(i, 1307, 6)) continue;
        EXPECT_EQ(r.bytes[i], original[i]) << "offset " << i;
    }
}

// TimeUpHangup is set beforehand to show that loading clears it. Language 0 in the file is 1 in
// memory, and DoorBaud is 0 despite the speed of 19200 because the session is local. The limit of
// 70 comes from level 20, the highest one not above the caller's 50.
TEST_F(HostFiles, LoadFillsTheDoorsRecord) {
    standard_files("Language = 0\nBaudRate = 19200\n");
    Door.TimeUpHangup = true;
    ASSERT_EQ(load(), -1);
    EXPECT_TRUE(Door.RecordsLoaded);
    EXPECT_FALSE(Door.TimeUpHangup);
    EXPECT_EQ(Door.BaudRate, 19200);
    EXPECT_EQ(Door.ExitInfo.Language(), 1);
    EXPECT_EQ(Door.ExitInfo.DoorBaud(), 0);  // the -L of the command line
    EXPECT_EQ(Door.Config.SysopName(), Text("The Sysop"));
    EXPECT_EQ(Door.Limits.TimeLimit(), 70);
}

// The second load finds records still loaded and writes them first, so it reads back 55. Reading
// straight away would bring back the old 60 and give the caller the five minutes again.
TEST_F(HostFiles, ReloadWritesTheRecordFirst) {
    standard_files();
    ASSERT_EQ(load(), -1);
    minutes_pass(5);
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(written().TimeLeft(), 55);
    EXPECT_EQ(Door.ExitInfo.TimeLeft(), 55);
    EXPECT_EQ(time_left(), 55);
}

// RecordsLoaded decides whether there is anything to write. With it off the file keeps its 60
// minutes although the clock has moved; with it on the file gets 55 and the flag is cleared, so a
// further call would write nothing.
TEST_F(HostFiles, WriteBackOnlyWhileLoaded) {
    standard_files();
    ASSERT_EQ(load(), -1);
    minutes_pass(5);
    Door.RecordsLoaded = false;
    write_back_records();
    EXPECT_EQ(written().TimeLeft(), 60);
    Door.RecordsLoaded = true;
    write_back_records();
    EXPECT_EQ(written().TimeLeft(), 55);
    EXPECT_FALSE(Door.RecordsLoaded);
}

// pending goes into Door.ReloadPending, file_stamp is the stamp in the record on the disk, and
// restarts says whether both session times are expected to jump to the present.
struct ReloadCase {
    const char* name;
    bool pending;
    const char* file_stamp;
    bool restarts;
};

void PrintTo(const ReloadCase& c, std::ostream* os) { *os << c.name; }

class ExitInfoReread : public HostFiles, public ::testing::WithParamInterface<ReloadCase> {};

// A record that comes back from an external program with another stamp was
// rewritten there: the session clock starts again; otherwise the time the
// program ran stays counted.
TEST_P(ExitInfoReread, RestartsTheClockOnlyForARewrittenRecord) {
    const ReloadCase& c = GetParam();
    put(door_dir / "EXITINFO.BBS", build("exitinfo", std::string("StampTime = ") + c.file_stamp + "\n"));
    const std::int32_t now = seconds_since_midnight();
    // The two times lie 600 and 300 seconds back, so a value copied from one to the other would
    // show. The fake clock stands still during the call, which allows exact comparison with now.
    Door.SessionStart = now - 600;
    Door.LastActivity = now - 300;
    // The stamp the door remembers from its own last write. A file with the same stamp counts as
    // not rewritten, even with a reload pending.
    Door.StampCopy = "11:50";
    Door.ReloadPending = c.pending;
    read_exitinfo();
    EXPECT_EQ(Door.SessionStart, c.restarts ? now : now - 600);
    EXPECT_EQ(Door.LastActivity, c.restarts ? now : now - 300);
    // One reread uses the flag up, whichever way the comparison of the stamps went.
    EXPECT_FALSE(Door.ReloadPending);
}

INSTANTIATE_TEST_SUITE_P(
    ReadExitInfo, ExitInfoReread,
    ::testing::Values(ReloadCase{"NotPending", false, "09:00", false},
                      ReloadCase{"PendingSameStamp", true, "11:50", false},
                      ReloadCase{"PendingNewStamp", true, "09:00", true}),
    [](const auto& info) { return std::string(info.param.name); });

// DoorBaud holds 16 bits, so 0x12345 becomes 0x2345, and the 7 from the file is overwritten. This
// is read_exitinfo alone; a full load of a local session ends with 0 instead, as
// LoadFillsTheDoorsRecord shows.
TEST_F(HostFiles, ReadGivesDoorBaudTheLowBitsOfTheSpeed) {
    put(door_dir / "EXITINFO.BBS", build("exitinfo", "DoorBaud = 7\n"));
    Door.BaudRate = 0x12345;
    read_exitinfo();
    EXPECT_EQ(Door.ExitInfo.DoorBaud(), 0x2345);
}

struct HostNameCase {
    const char* name;
    const char* ra;  // null: not set
    const char* file;
};

void PrintTo(const HostNameCase& c, std::ostream* os) { *os << c.name; }

// Needs neither files nor a session, only the environment, so it does not build on HostFiles and
// saves and restores RA in the test body.
class HostFileName : public ::testing::TestWithParam<HostNameCase> {};

TEST_P(HostFileName, IsRaABackslashAndTheName) {
    const HostNameCase& c = GetParam();
    std::optional<std::string> old;
    if (const char* v = std::getenv("RA")) old = v;
    if (c.ra != nullptr)
        setenv("RA", c.ra, 1);
    else
        unsetenv("RA");
    EXPECT_EQ(host_file_name("LIMITS.RA"), Text(c.file));
    if (old)
        setenv("RA", old->c_str(), 1);
    else
        unsetenv("RA");
}

// Doubled backslashes shrink to one and a trailing one is not repeated. Unset and empty give the
// same name, one in the root directory, because the backslash before the file name is added in
// either case.
INSTANTIATE_TEST_SUITE_P(
    HostPath, HostFileName,
    ::testing::Values(HostNameCase{"TrailingBackslash", "C:\\RA\\", "C:\\RA\\LIMITS.RA"},
                      HostNameCase{"NoTrailingBackslash", "C:\\RA", "C:\\RA\\LIMITS.RA"},
                      HostNameCase{"DoubledInside", "C:\\\\BBS\\\\RA\\\\", "C:\\BBS\\RA\\LIMITS.RA"},
                      HostNameCase{"Unset", nullptr, "\\LIMITS.RA"},
                      HostNameCase{"Empty", "", "\\LIMITS.RA"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only RA gets the extra backslash; the files stay where standard_files put them, so both
// LIMITS.RA and CONFIG.RA must be found through the changed value.
TEST_F(HostFiles, TrailingBackslashStillFindsTheHostDirectory) {
    standard_files();
    set_ra(door_test::dos_name(ra_dir) + "\\");
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(Door.Limits.TimeLimit(), 70);
    EXPECT_EQ(Door.Config.SysopName(), Text("The Sysop"));
}

// Two whole configurations exist here, and the one in the current directory wins. When that one is
// short the search goes on to the RA directory, see ConfigShortHereWholeInRa.
TEST_F(HostFiles, ConfigInTheCurrentDirectoryComesFirst) {
    standard_files();
    put(door_dir / "CONFIG.RA", build("config", "SysopName = Local Copy\n"));
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(Door.Config.SysopName(), Text("Local Copy"));
}

struct LimitsCase {
    const char* name;
    std::uint16_t security;
    const char* limits;       // the text form of LIMITS.RA; null: no file
    std::size_t cut;          // bytes cut off the file's end
    std::uint16_t previous;   // TimeLimit held before the load; 0: nothing held
    std::uint16_t time_limit;
};

void PrintTo(const LimitsCase& c, std::ostream* os) { *os << c.name; }

class LimitsChoice : public HostFiles, public ::testing::WithParamInterface<LimitsCase> {};

// The standard LIMITS.RA is removed first so that a case without limits really has no file. cut
// must not exceed the size of the built file, since it is subtracted from an unsigned number.
TEST_P(LimitsChoice, TakesTheCallersLevelOrTheHighestBelow) {
    const LimitsCase& c = GetParam();
    standard_files("Security = " + std::to_string(c.security) + "\n");
    fs::remove(ra_dir / "LIMITS.RA");
    if (c.limits != nullptr) {
        Bytes b = build("limits", c.limits);
        b.resize(b.size() - c.cut);
        put(ra_dir / "LIMITS.RA", b);
    }
    // Stands for limits kept from an earlier load. A case with previous 0 leaves Door.Limits as
    // the start of the session made it.
    if (c.previous != 0) {
        Door.Limits.SetSecurity(1);
        Door.Limits.SetTimeLimit(c.previous);
    }
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(Door.Limits.TimeLimit(), c.time_limit);
}

// For level 50 the records 10 and 20 qualify and 100 does not, so 20 gives 70 minutes. Cutting one
// byte spoils only the third record and leaves that result alone, while a short second record
// leaves the 30 of the first. Level 5 reaches no record: 999 held before stays, and with nothing
// held the allowance is 10 + 60 = 70.
INSTANTIATE_TEST_SUITE_P(
    Limits, LimitsChoice,
    ::testing::Values(LimitsCase{"Level50GetsLevel20", 50, kLimits, 0, 0, 70},
                      LimitsCase{"Level20GetsLevel20", 20, kLimits, 0, 0, 70},
                      LimitsCase{"Level10GetsLevel10", 10, kLimits, 0, 0, 30},
                      LimitsCase{"Level150GetsLevel100", 150, kLimits, 0, 0, 120},
                      LimitsCase{"Level5KeepsWhatWasHeld", 5, kLimits, 0, 999, 999},
                      LimitsCase{"ShortRecordEndsTheReading", 50, kLimits, 1, 0, 70},
                      LimitsCase{"ShortSecondRecordLeavesTheFirst", 50,
                                 "[record]\nSecurity = 10\nTimeLimit = 30\n[record]\nSecurity = 20\nTimeLimit = 70\n",
                                 40, 0, 30},
                      // Without any limits the host's own allowance stands:
                      // TimeUsed + TimeLeft of the caller's record.
                      LimitsCase{"MissingFileGivesTheHostsAllowance", 50, nullptr, 0, 0, 70},
                      LimitsCase{"EmptyFileGivesTheHostsAllowance", 50, "", 0, 0, 70},
                      LimitsCase{"MissingFileKeepsWhatWasHeld", 50, nullptr, 0, 999, 999},
                      LimitsCase{"Level5FirstLoadGetsTheHostsAllowance", 5, kLimits, 0, 0, 70}),
    [](const auto& info) { return std::string(info.param.name); });

// The allowance of 10 + 60 = 70 takes the place of the daily limit. After 7 minutes 53 are left,
// and 70 - 53 = 17 are used.
TEST_F(HostFiles, WithoutLimitsTheMinutesSpentAddToTimeUsed) {
    standard_files();
    fs::remove(ra_dir / "LIMITS.RA");
    ASSERT_EQ(load(), -1);
    minutes_pass(7);
    write_back_records();
    EXPECT_EQ(written().TimeUsed(), 17);
    EXPECT_EQ(written().TimeLeft(), 53);
}

struct NameCase {
    const char* name;
    const char* user;
    const char* first;
    const char* last;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class NameSplit : public HostFiles, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameSplit, AtTheFirstBlank) {
    const NameCase& c = GetParam();
    standard_files(std::string("UserName = ") + host_text_escape(c.user) + "\n");
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(Door.UserFirstName, Text(c.first));
    EXPECT_EQ(Door.UserLastName, Text(c.last));
}

// Only the first blank is taken out, and what follows it is kept as it stands: "ANN  LEE" gives
// "ANN" and " LEE", with the second blank still in front. A name without a blank is a first name
// alone.
INSTANTIATE_TEST_SUITE_P(
    Names, NameSplit,
    ::testing::Values(NameCase{"OneWord", "JOHN", "JOHN", ""},
                      NameCase{"SeveralWords", "JAN VAN DER BERG", "JAN", "VAN DER BERG"},
                      NameCase{"TwoBlanks", "ANN  LEE", "ANN", " LEE"},
                      NameCase{"LeadingBlank", " LEE", "", "LEE"},
                      NameCase{"TrailingBlank", "LEE ", "LEE", ""},
                      NameCase{"Empty", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// One lookup of the caller's file area. The index file, when there is one, turns the area number
// into a record number of the area file; both count from 1.
struct AreaCase {
    const char* name;
    std::uint16_t file_area;
    const char* index;      // the text form of files.rdx; null: no file
    int records;            // whole records in files.RA; -1: no file
    std::size_t partial;    // bytes of one more record after them
    const char* area_name;  // expected FileAreaName
    const char* text2;      // expected FileAreaText2 ("KEPT": the value before)
};

void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }

class FileAreaLookup : public HostFiles, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(FileAreaLookup, ThroughTheIndexOrTheNumberItself) {
    const AreaCase& c = GetParam();
    standard_files("FileArea = " + std::to_string(c.file_area) + "\n");
    if (c.index != nullptr) put(ra_dir / "files.rdx", build("rdx", c.index));
    if (c.records >= 0) {
        std::string text;
        // Builds one record more than the whole ones when a partial record is wanted, and the
        // resize below then cuts it. A record has 168 bytes, so ShortRecord keeps 2 * 168 + 100 =
        // 436 bytes and its area 3 is incomplete.
        for (int k = 1; k <= c.records + (c.partial > 0 ? 1 : 0); ++k)
            text += "[record]\nFileAreaName = AREA " + std::to_string(k) + "\nFileAreaText2 = TEXT " +
                    std::to_string(k) + "\n";
        Bytes b = build("files-area", text);
        b.resize(static_cast<std::size_t>(c.records) * 168 + c.partial);
        // The case of the name differs from the files.RA that EachAreaFileFillsItsOwnName writes,
        // and the door has to find the file under either spelling.
        put(ra_dir / "FILES.RA", b);
    }
    // Markers that tell a cleared value from an untouched one. A failed lookup empties
    // FileAreaName but leaves FileAreaText2 alone.
    Door.FileAreaName = "KEPT";
    Door.FileAreaText2 = "KEPT";
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(Door.FileAreaName, Text(c.area_name));
    EXPECT_EQ(Door.FileAreaText2, Text(c.text2));
}

// In the first case area 1 reads the first index entry, 3, and so gets AREA 3. With two entries,
// area 3 has none and falls back to record 3. An entry of 0 is an answer, though: it means no
// record, and there is no fallback to the number, which would have found AREA 1.
INSTANTIATE_TEST_SUITE_P(
    Areas, FileAreaLookup,
    ::testing::Values(AreaCase{"IndexGivesTheRecord", 1, "3\n1\n2\n", 3, 0, "AREA 3", "TEXT 3"},
                      AreaCase{"IndexMissingUsesTheNumber", 7, nullptr, 8, 0, "AREA 7", "TEXT 7"},
                      AreaCase{"IndexTooShortUsesTheNumber", 3, "1\n2\n", 3, 0, "AREA 3", "TEXT 3"},
                      AreaCase{"RecordFileMissing", 1, "1\n", -1, 0, "", "KEPT"},
                      AreaCase{"RecordPastTheEnd", 1, "9\n", 3, 0, "", "KEPT"},
                      AreaCase{"ShortRecord", 3, nullptr, 2, 100, "", "KEPT"},
                      AreaCase{"AreaZero", 0, nullptr, 3, 0, "", "KEPT"},
                      AreaCase{"IndexGivesZero", 1, "0\n", 3, 0, "", "KEPT"}),
    [](const auto& info) { return std::string(info.param.name); });

// Area 2 reads the second index entry, 3, while the number itself would lead to record 2, so the
// result proves that the index was used. The texts carry the name of their field, so a value from
// one of the other three files would be seen.
TEST_F(HostFiles, EachAreaFileFillsItsOwnName) {
    standard_files("FileArea = 2\nFileGroup = 2\nMsgArea = 2\nMsgGroup = 2\n");
    const char* kinds[] = {"files-area", "fgroup", "msg-area", "mgroup"};
    const char* files[] = {"files.RA", "FGROUPS.RA", "MESSAGES.RA", "MGROUPS.RA"};
    // These names do not follow one rule: the index of FGROUPS.RA is FGROUP.RDX, without the S,
    // while MGROUPS.RA has MGROUPS.RDX.
    const char* indexes[] = {"files.rdx", "FGROUP.RDX", "MESSAGES.RDX", "MGROUPS.RDX"};
    const char* fields[] = {"FileAreaName", "FileGroupName", "MsgAreaName", "MsgGroupName"};
    for (int i = 0; i < 4; ++i) {
        std::string text;
        for (int k = 1; k <= 3; ++k) text += std::string("[record]\n") + fields[i] + " = " + fields[i] + " " + std::to_string(k) + "\n";
        put(ra_dir / files[i], build(kinds[i], text));
        put(ra_dir / indexes[i], build("rdx", "1\n3\n"));
    }
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(Door.FileAreaName, Text("FileAreaName 3"));
    EXPECT_EQ(Door.FileGroupName, Text("FileGroupName 3"));
    EXPECT_EQ(Door.MsgAreaName, Text("MsgAreaName 3"));
    EXPECT_EQ(Door.MsgGroupName, Text("MsgGroupName 3"));
}

// The names in the text form count from 1 and the array from 0, so RunnerTable1 is entry 0 and
// RunnerTable20 is entry 19.
TEST_F(HostFiles, RunnerTableComesFromItsFile) {
    standard_files();
    put(ra_dir / "QORRUN.CFG", build("qorrun", "RunnerTable1 = ZDOWN.BAT *N\nRunnerTable20 = LAST *B\n"));
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(Door.RunnerTable[0], Text("ZDOWN.BAT *N"));
    EXPECT_EQ(Door.RunnerTable[19], Text("LAST *B"));
    for (int k = 1; k < 19; ++k) EXPECT_TRUE(Door.RunnerTable[k].empty()) << "entry " << k + 1;
}

// The parameter is the size of the QORRUN.CFG found by the load; 0 means that there is no such
// file.
class RunnerTableMade : public HostFiles, public ::testing::WithParamInterface<std::size_t> {};

// A missing or short QORRUN.CFG is made anew with 20 empty entries.
TEST_P(RunnerTableMade, WithTwentyEmptyEntries) {
    standard_files();
    if (GetParam() > 0) put(ra_dir / "QORRUN.CFG", Bytes(GetParam(), 'x'));
    Door.RunnerTable[4] = "OLD";
    ASSERT_EQ(load(), -1);
    for (const Text& entry : Door.RunnerTable) EXPECT_TRUE(entry.empty());
    EXPECT_EQ(get(ra_dir / "QORRUN.CFG"), Bytes(1600, 0));
}

// A whole table is 20 entries of 80 bytes, 1600 in all, so 1599 is the longest file that still
// counts as short.
INSTANTIATE_TEST_SUITE_P(QorRun, RunnerTableMade, ::testing::Values(0, 1599));

// A link in QORRUN.CFG's place is taken as the file it names when that is
// a whole table; otherwise (short junk, nothing, a directory) the table is
// made anew as for a short file: the link is replaced, what it names is
// left untouched, and the door goes on.
TEST_F(HostFiles, RunnerTableBehindALink) {
    standard_files();
    const fs::path cfg = ra_dir / "QORRUN.CFG";
    put(root / "TABLE", build("qorrun", "RunnerTable1 = SHOWN *N\n"));
    fs::create_symlink(root / "TABLE", cfg);
    ASSERT_EQ(load(), -1);
    EXPECT_EQ(Door.RunnerTable[0], Text("SHOWN *N"));
    EXPECT_TRUE(fs::is_symlink(cfg));

    put(root / "JUNK", Bytes(7, 'j'));
    fs::create_directory(root / "DIR");
    // NOTHING is not created, so the link to it dangles. Removing cfg in each round takes away the
    // table made in the round before, or the first link, and leaves what a link names alone.
    for (const char* target : {"JUNK", "NOTHING", "DIR"}) {
        SCOPED_TRACE(target);
        fs::remove(cfg);
        fs::create_symlink(root / target, cfg);
        Door.RunnerTable[0] = "OLD";
        ASSERT_EQ(load(), -1);
        for (const Text& entry : Door.RunnerTable) EXPECT_TRUE(entry.empty());
        EXPECT_FALSE(fs::is_symlink(cfg));
        EXPECT_EQ(get(cfg), Bytes(1600, 0));
    }
    EXPECT_EQ(get(root / "JUNK"), Bytes(7, 'j'));
    EXPECT_FALSE(fs::exists(root / "NOTHING"));
    EXPECT_TRUE(fs::is_empty(root / "DIR"));
}

// A directory under the name cannot be replaced: the table cannot be made,
// which ends the program.
TEST_F(HostFiles, RunnerTableWhereADirectoryStandsEndsTheProgram) {
    standard_files();
    fs::create_directory(ra_dir / "QORRUN.CFG");
    // 5 is the DOS error for access denied.
    EXPECT_EQ(load(), 5);
    EXPECT_EQ(screen_row(1).substr(0, 15), "Runtime error 5");
}

TEST_F(HostFiles, RunnerTableThatCannotBeMadeEndsTheProgram) {
    standard_files();
    // With a copy in the current directory the configuration is found although RA names no
    // directory, and the missing limits do not stop the load. Without the copy the program would
    // end earlier, with the message about CONFIG.RA and exit code 1.
    fs::copy_file(ra_dir / "CONFIG.RA", door_dir / "CONFIG.RA");
    set_ra(door_test::dos_name(root / "no such dir"));
    EXPECT_EQ(load(), 3);  // path not found
    EXPECT_EQ(screen_row(1).substr(0, 15), "Runtime error 3");
}

struct BannedCase {
    const char* name;
    const char* fields;
    bool banned;
};

void PrintTo(const BannedCase& c, std::ostream* os) { *os << c.name; }

class BannedCaller : public HostFiles, public ::testing::WithParamInterface<BannedCase> {};

// A banned caller ends the program with code 0, unlike the failed starts, which give 1. The record
// goes back to the host with security and time at 0 and the user name unchanged, so the ban takes
// effect there too.
TEST_P(BannedCaller, IsHungUpWithSecurityZero) {
    const BannedCase& c = GetParam();
    standard_files(c.fields);
    const int code = load();
    if (!c.banned) {
        EXPECT_EQ(code, -1);
        EXPECT_TRUE(Door.RecordsLoaded);
        return;
    }
    EXPECT_EQ(code, 0);
    const ExitInfoRecord r = written();
    EXPECT_EQ(r.Security(), 0);
    EXPECT_EQ(r.TimeLeft(), 0);
    EXPECT_EQ(r.UserName(), Door.ExitInfo.UserName());
}

// The user name or the handle has to match as a whole, without regard to case. One letter more or
// one fewer is another caller, who gets in.
INSTANTIATE_TEST_SUITE_P(
    Banned, BannedCaller,
    ::testing::Values(BannedCase{"Name", "UserName = ZXQVJK\n", true},
                      BannedCase{"NameInLowerCase", "UserName = zxqvjk\n", true},
                      BannedCase{"Handle", "Handle = ZxQvJk\n", true},
                      BannedCase{"LongerName", "UserName = ZXQVJKS\n", false},
                      BannedCase{"NamePart", "UserName = ZXQVJ\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Files the door cannot do without.
struct FatalCase {
    const char* name;
    // Runs after standard_files and before the load, so it starts from a complete set of files and
    // needs to spoil only what its case is about.
    std::function<void(HostFiles&)> damage;
    const char* message;
    const char* reason;  // on the line below the message
};

void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

class MissingHostFile : public HostFiles, public ::testing::WithParamInterface<FatalCase> {};

// The blank after \xFE is needed by the compiler as well: a hexadecimal escape takes as many hex
// digits as follow, and the E of Error would be one of them.
const char kNoExitInfo[] = "\xFE Error EXITINFO.BBS not found, ARE U STUPID ?!";
const char kNoConfig[] = "\xFE QOR-DOOR : Error CONFIG.RA not found halting!";

TEST_P(MissingHostFile, EndsWithItsMessage) {
    const FatalCase& c = GetParam();
    standard_files();
    c.damage(*this);
    // Taken after the damage and before the load, so that it describes what the door was given.
    // The content is read only for a regular file, as one case puts a directory in its place.
    const bool had_exitinfo = fs::exists(door_dir / "EXITINFO.BBS");
    const Bytes before = had_exitinfo && fs::is_regular_file(door_dir / "EXITINFO.BBS") ? get(door_dir / "EXITINFO.BBS") : Bytes();
    // Old text on the screen and a cursor in the middle of a line. The message must still begin at
    // the first column of row 1 and the cursor must end on an empty row.
    console_write("left on the screen\r\nand more");
    // A start that fails is no session: the host learns it from the code.
    EXPECT_EQ(load(), 1);
    const std::string message = c.message;
    EXPECT_EQ(screen_row(1).substr(0, message.size()), message);
    EXPECT_EQ(screen_attr(1, 1), 15);
    std::string below;
    // The rows are joined without a break because the reason contains a path of unknown length,
    // which can run over the 80 columns into the next row.
    for (int row = 2; row < Console.cur_row; ++row) below += screen_row(row);
    EXPECT_NE(below.find(c.reason), std::string::npos) << below;
    EXPECT_EQ(screen_row(Console.cur_row), std::string(80, ' '));
    EXPECT_FALSE(Door.RecordsLoaded);
    // Nothing is written back to the host.
    EXPECT_EQ(fs::exists(door_dir / "EXITINFO.BBS"), had_exitinfo);
    if (had_exitinfo && fs::is_regular_file(door_dir / "EXITINFO.BBS")) {
        EXPECT_EQ(get(door_dir / "EXITINFO.BBS"), before);
    }
}

// For cutting only, since a larger n would pad with zeros. With n = 0 the file stays in place but
// empty, which is a different case from a missing one.
void cut_to(const fs::path& p, std::size_t n) {
    Bytes b = get(p);
    b.resize(n);
    put(p, b);
}

INSTANTIATE_TEST_SUITE_P(
    FailureTable, MissingHostFile,
    ::testing::Values(
        FatalCase{"ExitInfoMissing", [](HostFiles& f) { fs::remove(f.door_dir / "EXITINFO.BBS"); }, kNoExitInfo,
                  "EXITINFO.BBS: No such file or directory"},
        FatalCase{"ExitInfoOneByteShort", [](HostFiles& f) { cut_to(f.door_dir / "EXITINFO.BBS", 2362); }, kNoExitInfo,
                  "EXITINFO.BBS: holds 2362 bytes, not the 2363 of a whole record"},
        FatalCase{"ExitInfoEmpty", [](HostFiles& f) { cut_to(f.door_dir / "EXITINFO.BBS", 0); }, kNoExitInfo,
                  "holds 0 bytes"},
        FatalCase{"ExitInfoIsADirectory",
                  [](HostFiles& f) {
                      fs::remove(f.door_dir / "EXITINFO.BBS");
                      fs::create_directory(f.door_dir / "EXITINFO.BBS");
                  },
                  kNoExitInfo, "EXITINFO.BBS: not a file"},
        FatalCase{"ConfigMissing", [](HostFiles& f) { fs::remove(f.ra_dir / "CONFIG.RA"); }, kNoConfig,
                  "CONFIG.RA is neither in "},
        FatalCase{"ConfigShortInBothPlaces",
                  [](HostFiles& f) {
                      // One byte less than the 6331 of a whole CONFIG.RA, with a short copy in the
                      // current directory too, so the door has to turn down both places before it
                      // gives up.
                      cut_to(f.ra_dir / "CONFIG.RA", 6330);
                      put(f.door_dir / "CONFIG.RA", Bytes(100, 1));
                  },
                  kNoConfig, "CONFIG.RA is neither in "},
        FatalCase{"RaUnsetAndNoConfigHere", [](HostFiles&) { unsetenv("RA"); }, kNoConfig, "(RA=)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Files that are short or full of garbage: the door goes on.
struct DamageCase {
    const char* name;
    std::function<void(HostFiles&)> damage;
    // Takes no argument because it looks at the global Door, after the load has returned.
    std::function<void()> check;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedHostFile : public HostFiles, public ::testing::WithParamInterface<DamageCase> {};

// A linear congruential generator, so the same seed gives the same bytes in each run and a failure
// can be repeated. The byte is taken from bits 16 to 23, as the lowest bits of such a generator
// repeat after a short period. Seed 1 gives 0xC6 first. The unsigned arithmetic wraps by
// definition.
Bytes garbage(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<std::uint8_t>(seed >> 16);
    }
    return b;
}

TEST_P(DamagedHostFile, LoadsWhatItCan) {
    const DamageCase& c = GetParam();
    standard_files();
    c.damage(*this);
    ASSERT_EQ(load(), -1);
    EXPECT_TRUE(Door.RecordsLoaded);
    c.check();
    // The record still goes back whole.
    minutes_pass(1);
    // The size is checked after a write, so the record of 3000 bytes must also come back at the
    // 2363 bytes the door knows.
    write_back_records();
    EXPECT_EQ(get(door_dir / "EXITINFO.BBS").size(), ExitInfoRecord::kSize);
}

INSTANTIATE_TEST_SUITE_P(
    FailureTable, DamagedHostFile,
    ::testing::Values(
        DamageCase{"ExitInfoAllFF",
                   [](HostFiles& f) { put(f.door_dir / "EXITINFO.BBS", Bytes(2363, 0xFF)); },
                   [] {
                       // A length byte of 255 is cut to the 35 characters the field can hold.
                       // There is no blank among them, so the whole of it becomes the first name.
                       EXPECT_EQ(Door.ExitInfo.UserName().size(), 35u);
                       EXPECT_EQ(Door.UserFirstName.size(), 35u);
                       EXPECT_TRUE(Door.FileAreaName.empty());
                   }},
        DamageCase{"ExitInfoLongerThanARecord",
                   [](HostFiles& f) {
                       Bytes b = get(f.door_dir / "EXITINFO.BBS");
                       b.resize(3000, 7);
                       put(f.door_dir / "EXITINFO.BBS", b);
                   },
                   [] { EXPECT_EQ(Door.ExitInfo.UserName(), Text("JAN VAN DER BERG")); }},
        DamageCase{"ExitInfoGarbage",
                   [](HostFiles& f) { put(f.door_dir / "EXITINFO.BBS", garbage(2363, 1)); },
                   [] { EXPECT_LE(Door.ExitInfo.PageReason().size(), 80u); }},
        DamageCase{"ConfigAllFF",
                   [](HostFiles& f) { put(f.ra_dir / "CONFIG.RA", Bytes(6331, 0xFF)); },
                   [] {
                       EXPECT_EQ(Door.Config.SystemPath().size(), 80u);
                       EXPECT_EQ(Door.Config.MultiChatCommand().size(), 70u);
                   }},
        DamageCase{"ConfigShortHereWholeInRa",
                   [](HostFiles& f) { put(f.door_dir / "CONFIG.RA", Bytes(6330, 1)); },
                   [] { EXPECT_EQ(Door.Config.SysopName(), Text("The Sysop")); }},
        DamageCase{"LimitsGarbage",
                   [](HostFiles& f) { put(f.ra_dir / "LIMITS.RA", garbage(301, 2)); },
                   [] {}},
        DamageCase{"AreaFilesGarbage",
                   [](HostFiles& f) {
                       const char* names[] = {"files.rdx", "files.RA", "FGROUP.RDX", "FGROUPS.RA",
                                              "MESSAGES.RDX", "MESSAGES.RA", "MGROUPS.RDX", "MGROUPS.RA"};
                       unsigned seed = 3;
                       // A new seed for each file, so that an index and its area file do not hold
                       // the same bytes.
                       for (const char* n : names) put(f.ra_dir / n, garbage(1001, seed++));
                       // Every area number points somewhere in or past the files.
                       Bytes b = get(f.door_dir / "EXITINFO.BBS");
                       // Both bytes of the four 16-bit area numbers are set, which makes each of
                       // them 65535.
                       for (std::size_t off : {1194u, 1196u, 1199u, 1207u}) b[off] = b[off + 1] = 0xFF;
                       put(f.door_dir / "EXITINFO.BBS", b);
                   },
                   [] {
                       EXPECT_LE(Door.FileAreaName.size(), 40u);
                       EXPECT_LE(Door.MsgGroupName.size(), 40u);
                   }},
        DamageCase{"AreaNameLengthBytePastItsField",
                   [](HostFiles& f) {
                       // The text form also takes raw offsets: here the length bytes of the two
                       // names are set to 255, while the characters stay 0. The names must come
                       // out as 40 zero characters, the size of the field, and not run on into
                       // what follows it.
                       put(f.ra_dir / "files.RA", build("files-area", "[record]\n@4 = \\xFF\n@46 = \\xFF\n"));
                       put(f.door_dir / "EXITINFO.BBS", build("exitinfo", std::string(kCaller) + "FileArea = 1\n"));
                   },
                   [] {
                       EXPECT_EQ(Door.FileAreaName, Text(40, 0));
                       EXPECT_EQ(Door.FileAreaText2, Text(40, 0));
                   }},
        DamageCase{"RunnerTableAllFF",
                   [](HostFiles& f) { put(f.ra_dir / "QORRUN.CFG", Bytes(1600, 0xFF)); },
                   [] {
                       // An entry has 80 bytes, one of them the length, so 79 characters are the
                       // most it can give.
                       for (const Text& entry : Door.RunnerTable) EXPECT_EQ(entry, Text(79, 0xFF));
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// The caller's record is never left torn.
class ExitInfoReplace : public HostFiles {
protected:
    // The record on the disk before the write under test. SetUp then lets five minutes pass, so a
    // write that got through would change the minutes and the stamp and could not be taken for the
    // old file.
    Bytes before;

    void SetUp() override {
        HostFiles::SetUp();
        standard_files();
        ASSERT_EQ(load(), -1);
        before = get(door_dir / "EXITINFO.BBS");
        minutes_pass(5);
    }
};

TEST_F(ExitInfoReplace, FullDiskLeavesTheOldFileWhole) {
    // A file-size limit makes every write past 1000 bytes fail as a full
    // disk would.
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    // Only the soft limit is lowered. A lowered hard limit could not be raised again without
    // privileges and would stay for the rest of the process.
    small.rlim_cur = 1000;
    // Going over the limit raises SIGXFSZ, which ends the process by default. When it is ignored
    // the write fails with an error instead, the way a full disk would make it fail.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    write_exitinfo();
    // Put back before any check, because the limit covers the whole process, including a file the
    // test output may be going to.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(get(door_dir / "EXITINFO.BBS"), before);
    EXPECT_EQ(names_in(door_dir), std::set<std::string>{"EXITINFO.BBS"});
    EXPECT_EQ(screen_row(1), std::string(80, ' '));  // nothing is reported
}

// A read-only directory takes no new file; a read-only record is not to be
// overwritten. Either way the old file stays as it was.
class ExitInfoUnwritable : public ExitInfoReplace, public ::testing::WithParamInterface<bool> {};

TEST_P(ExitInfoUnwritable, LeavesTheOldFileWhole) {
    if (geteuid() == 0) GTEST_SKIP() << "the superuser writes whatever the permissions say";
    // The parameter picks what loses write permission: the directory when true, the record itself
    // when false. Replacing a name takes permission on the directory alone, so in the second case
    // the old file stays only if the door heeds the permissions of the record.
    const fs::path target = GetParam() ? door_dir : door_dir / "EXITINFO.BBS";
    const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(target, write, fs::perm_options::remove);
    write_exitinfo();
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(get(door_dir / "EXITINFO.BBS"), before);
    EXPECT_EQ(names_in(door_dir), std::set<std::string>{"EXITINFO.BBS"});
}

INSTANTIATE_TEST_SUITE_P(WriteExitInfo, ExitInfoUnwritable, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "ReadOnlyDirectory" : "ReadOnlyFile");
});

TEST_F(ExitInfoReplace, NewFileKeepsThePermissionsAndLeavesNothingBeside) {
    // Not a mode a newly created file would be expected to have by chance, so finding it
    // afterwards shows that it was carried over from the old record.
    fs::permissions(door_dir / "EXITINFO.BBS", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    write_exitinfo();
    EXPECT_EQ(written().TimeLeft(), 55);
    EXPECT_EQ(fs::status(door_dir / "EXITINFO.BBS").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(names_in(door_dir), std::set<std::string>{"EXITINFO.BBS"});
}

// A link planted in the record's place (the door may run as root) is
// replaced itself: the file it points to, here one of 2880 bytes, stays as
// it was, and a link to nothing makes nothing there.
TEST_F(ExitInfoReplace, APlantedLinkIsReplacedNeverItsTarget) {
    const Bytes image(2880, 0xF6);
    put(ra_dir / "IMAGE.BIN", image);
    for (const char* target : {"IMAGE.BIN", "NOTHING.BIN"}) {
        SCOPED_TRACE(target);
        // In the second round this removes the regular file that the first write put in place of
        // the link.
        fs::remove(door_dir / "EXITINFO.BBS");
        fs::create_symlink(ra_dir / target, door_dir / "EXITINFO.BBS");
        write_exitinfo();
        EXPECT_FALSE(fs::is_symlink(door_dir / "EXITINFO.BBS"));
        // The same number in both rounds: the first write banks the five minutes and restarts the
        // clock, and no time passes before the second.
        EXPECT_EQ(written().TimeLeft(), 55);
        EXPECT_EQ(get(ra_dir / "IMAGE.BIN"), image);
        EXPECT_FALSE(fs::exists(ra_dir / "NOTHING.BIN"));
        EXPECT_EQ(names_in(door_dir), std::set<std::string>{"EXITINFO.BBS"});
    }
}

}  // namespace
