/*
 * Checks how star codes, a "*" and one more character, are replaced in a text, once for general
 * use and once for a file name. A shared fixture starts a door session with known speed, port and
 * node, then sets the caller's values and the command interpreter that the codes read. Both tables
 * run the same text through the two expansions, so each row shows where they differ: in values
 * that hold path characters or a star.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "door/door_fixture.h"
#include "door/door_state.h"
#include "codes/star_codes.h"

namespace {

using door_test::DoorSession;

struct StarCase {
    const char* name;
    bool records_loaded;
    std::string text;
    std::string plain;      // expand_star_codes
    std::string file_name;  // expand_star_codes_for_file_name
};

void PrintTo(const StarCase& c, std::ostream* os) { *os << c.name; }

// Speed 19200, port 2, node 7, 45 minutes left, record -5, caller JAN VAN
// DER BERG.
class StarFixture : public DoorSession {
protected:
    void SetUp() override {
        DoorSession::SetUp();
        start({"/B19200", "/P2", "/N7"});
        fake.clock.set_time(12, 0, 0);
        // The session starts at the very second the clock shows, so no time is used up and "*T"
        // gives the full 45.
        Door.SessionStart = 12 * 3600;
        Door.ExitInfo.SetTimeLeft(45);
        Door.ExitInfo.SetRecordNumber(-5);
        Door.UserFirstName = "JAN";
        Door.UserLastName = "VAN DER BERG";
        Door.FileAreaText2 = "C:\\FILES\\";
        setenv("COMSPEC", "C:\\COMMAND.COM", 1);
    }
    // The environment belongs to the whole process, so the variable would otherwise reach tests
    // that run later.
    void TearDown() override { unsetenv("COMSPEC"); }
};

class StarCodes : public StarFixture, public ::testing::WithParamInterface<StarCase> {};

TEST_P(StarCodes, AreReplacedInTheirOrder) {
    const StarCase& c = GetParam();
    Door.RecordsLoaded = c.records_loaded;
    EXPECT_EQ(expand_star_codes(Text(c.text)).str(), c.plain);
    EXPECT_EQ(expand_star_codes_for_file_name(Text(c.text)).str(), c.file_name);
}

// For a file name the colon and both backslashes of the "*0" value become "_", but the "*c" value
// keeps its own. Removed codes vanish even without the records, while unknown ones keep their
// star.
INSTANTIATE_TEST_SUITE_P(
    Table, StarCodes,
    ::testing::Values(
        StarCase{"NoStarNothingChanges", true, "run F L", "run F L", "run F L"},
        StarCase{"CallerCodes", true, "*F|*l|*r|*T|*0", "JAN|VAN DER BERG|-5|45|C:\\FILES\\",
                 "JAN|VAN DER BERG|-5|45|C__FILES_"},
        StarCase{"DoorCodes", true, "*b *c *N *p", "19200 C:\\COMMAND.COM 7 2", "19200 C:\\COMMAND.COM 7 2"},
        StarCase{"CallerCodesNeedTheRecords", false, "*F*L*R*T*0 *N", "*F*L*R*T*0 7", "*F*L*R*T*0 7"},
        StarCase{"RemovedCodes", false, "x*A*d*G*h*M*o*S*u*!*#*1y", "xy", "xy"},
        StarCase{"EveryOccurrence", true, "*N-*n-*N", "7-7-7", "7-7-7"},
        StarCase{"LoneStarStays", true, "*", "*", "*"},
        StarCase{"UnknownCodeStays", true, "*Z*9", "*Z*9", "*Z*9"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CallerValueCase {
    const char* name;
    std::string first;
    std::string plain;
    std::string file_name;
};

void PrintTo(const CallerValueCase& c, std::ostream* os) { *os << c.name; }

class StarCodeCallerValues : public StarFixture, public ::testing::WithParamInterface<CallerValueCase> {};

// A value from the caller goes into a command line as it is; into a file
// name it cannot bring a path, a drive or a further star code.
TEST_P(StarCodeCallerValues, InAFileNameCarryNoPath) {
    const CallerValueCase& c = GetParam();
    Door.RecordsLoaded = true;
    Door.UserFirstName = Text(c.first);
    // The backslash after "L" belongs to the text, not to the value, so it stays in both results.
    EXPECT_EQ(expand_star_codes(Text("L\\*F.LOG")).str(), c.plain);
    EXPECT_EQ(expand_star_codes_for_file_name(Text("L\\*F.LOG")).str(), c.file_name);
}

// Dots stay when other characters remain, as in "J.R.", but a value of dots alone becomes "__".
// With the value "*C" the general form goes on to insert the COMSPEC path, since "*C" is replaced
// after "*F"; the file name form has already turned the star into "_".
INSTANTIATE_TEST_SUITE_P(
    Table, StarCodeCallerValues,
    ::testing::Values(CallerValueCase{"Plain", "Bob", "L\\Bob.LOG", "L\\Bob.LOG"},
                      CallerValueCase{"Parent", "..\\..\\x", "L\\..\\..\\x.LOG", "L\\.._.._x.LOG"},
                      CallerValueCase{"Slashes", "../x", "L\\../x.LOG", "L\\.._x.LOG"},
                      CallerValueCase{"Drive", "C:x", "L\\C:x.LOG", "L\\C_x.LOG"},
                      CallerValueCase{"OnlyDots", "..", "L\\...LOG", "L\\__.LOG"},
                      CallerValueCase{"DotsInAName", "J.R.", "L\\J.R..LOG", "L\\J.R..LOG"},
                      CallerValueCase{"LaterCode", "*C", "L\\C:\\COMMAND.COM.LOG", "L\\_C.LOG"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
