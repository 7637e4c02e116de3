/*
 * Checks which multitasker is chosen from a given set of probe results, and what giving up a time
 * slice does. The detection cases fill a MultitaskerProbes by hand, so no real system is asked,
 * and read the decision from the shared Door state. The slice tests count calls on the fake clock
 * and screen.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "door/door_fixture.h"
#include "door/multitasker.h"

namespace {

using door_test::DoorSession;

struct DetectCase {
    const char* name;
    std::uint8_t dos_major, dos_minor;
    bool windows;
    std::uint16_t windows_version;
    std::uint16_t topview_version;
    bool desqview;
    std::uint16_t kind, version;
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class Detect : public DoorSession, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(Detect, FirstProbeThatAnswersDecides) {
    const DetectCase& c = GetParam();
    MultitaskerProbes a;
    a.dos.major = c.dos_major;
    a.dos.minor = c.dos_minor;
    a.windows = c.windows;
    a.windows_version = c.windows_version;
    a.topview_version = c.topview_version;
    a.desqview = c.desqview;
    detect_multitasker_from(a);
    EXPECT_EQ(Door.MultitaskerKind, c.kind);
    EXPECT_EQ(Door.MultitaskerVersion, c.version);
}

// A DOS major version above 10 wins first as kind 2, then Windows, then the version call, then the
// installation check. Windows is kind 1 for 3.10 and kind 5 from major version 4. A version taken
// from DOS has the minor number in the high byte: 6.22 gives 0x1606.
INSTANTIATE_TEST_SUITE_P(
    DetectMultitasker, Detect,
    ::testing::Values(
        DetectCase{"PlainDos622", 6, 22, false, 0, 0, false, 0, 0x1606},
        DetectCase{"Windows31", 7, 10, true, 0x030A, 0, false, 1, 0x030A},
        DetectCase{"Windows95", 7, 0, true, 0x0400, 0, false, 5, 0x0400},
        DetectCase{"Windows98", 7, 10, true, 0x040A, 0, false, 5, 0x040A},
        DetectCase{"Os2Session", 20, 30, false, 0, 0, false, 2, 0x1E14},
        DetectCase{"Os2BeatsWindows", 20, 30, true, 0x030A, 0, false, 2, 0x1E14},
        DetectCase{"Os2FromHighDosVersion", 11, 5, false, 0, 0, false, 2, 0x050B},
        DetectCase{"DosTenIsPlain", 10, 0, false, 0, 0, false, 0, 0x000A},
        DetectCase{"VersionCallAnswers", 6, 22, false, 0, 0x0100, false, 3, 0},
        DetectCase{"InstallationCheckAnswers", 6, 22, false, 0, 0, true, 4, 0},
        DetectCase{"WindowsBeatsTheOthers", 6, 22, true, 0x030A, 0x0100, true, 1, 0x030A},
        DetectCase{"VersionCallBeatsInstallationCheck", 6, 22, false, 0, 0x0100, true, 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DoorSession, EverySliceGivesTheProcessorAwayWhateverTheKind) {
    for (std::uint16_t kind = 0; kind <= 5; ++kind) {
        for (bool wslice : {false, true}) {
            Door.MultitaskerKind = kind;
            Door.WinSlice = wslice;
            // Read anew on each pass, since the fake's count keeps growing over the twelve
            // combinations.
            int before = fake.clock.slices;
            release_time_slice();
            EXPECT_EQ(fake.clock.slices, before + 1) << kind << " " << wslice;
        }
    }
}

TEST_F(DoorSession, SliceShowsTheLocalScreenFirst) {
    console_write("changed");
    // Taken after the write, so the one further present can come only from the slice.
    int presents = fake.screen.presents;
    release_time_slice();
    EXPECT_EQ(fake.screen.presents, presents + 1);
    release_time_slice();  // nothing changed since
    EXPECT_EQ(fake.screen.presents, presents + 1);
}

}  // namespace
