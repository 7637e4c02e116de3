// Free space of the mapped drives: each file system counted once, summed in
// 64 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/free_space.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;

struct SumCase {
    const char* name;
    std::vector<DriveSpace> drives;
    std::uint64_t expected;
};

void PrintTo(const SumCase& c, std::ostream* os) { *os << c.name; }

const SumCase kSumCases[] = {
    {"NoDrives", {}, 0},
    {"NoneExists", {{false, 1, 5}, {false, 2, 7}}, 0},
    {"One", {{true, 1, 5}}, 5},
    {"TwoFileSystems", {{true, 1, 5}, {true, 2, 7}}, 12},
    {"SameFileSystemOnce", {{true, 1, 5}, {true, 1, 5}, {true, 1, 5}}, 5},
    {"FirstOfTheSameCounts", {{true, 1, 5}, {true, 1, 9}}, 5},
    {"MissingDriveDoesNotHideALaterOne", {{false, 1, 5}, {true, 1, 9}}, 9},
    {"MixedOrder", {{true, 1, 5}, {true, 2, 7}, {true, 1, 5}, {false, 3, 100}, {true, 3, 11}}, 23},
    // Past 4 GB, where a 32-bit sum would wrap.
    {"BeyondThirtyTwoBits", {{true, 1, 3 * GiB}, {true, 2, 3 * GiB}}, 6 * GiB},
    {"ManyTerabytes", {{true, 1, 20000 * GiB}, {true, 2, 30000 * GiB}}, 50000 * GiB},
};

class FreeSpaceSum : public ::testing::TestWithParam<SumCase> {};

TEST_P(FreeSpaceSum, EachFileSystemOnce) {
    const SumCase& c = GetParam();
    EXPECT_EQ(sum_free_space(c.drives.data(), c.drives.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FreeSpaceSum, ::testing::ValuesIn(kSumCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The drive variables C to W, saved and cleared for the test and put back
// afterwards.
class DriveMapping : public ::testing::Test {
protected:
    std::vector<std::pair<std::string, std::string>> saved;
    fs::path base;

    void SetUp() override {
        for (char d = 'C'; d <= 'W'; ++d) {
            std::string var = std::string("VEXOCHAT_DRIVE_") + d;
            if (const char* v = std::getenv(var.c_str())) saved.emplace_back(var, v);
            unsetenv(var.c_str());
        }
        base = fs::temp_directory_path() / ("vexo_free_" + std::to_string(std::random_device{}()));
        fs::create_directories(base / "d");
        fs::create_directories(base / "e");
    }
    void TearDown() override {
        for (char d = 'C'; d <= 'W'; ++d) unsetenv((std::string("VEXOCHAT_DRIVE_") + d).c_str());
        for (const auto& [var, value] : saved) setenv(var.c_str(), value.c_str(), 1);
        fs::remove_all(base);
    }
    static void map(char drive, const fs::path& dir) {
        setenv((std::string("VEXOCHAT_DRIVE_") + drive).c_str(), dir.c_str(), 1);
    }
};

TEST_F(DriveMapping, OnlyCExistsUnlessMapped) {
    EXPECT_TRUE(measure_drive('C').exists);  // the root directory
    EXPECT_FALSE(measure_drive('D').exists);
    EXPECT_FALSE(measure_drive('W').exists);
    map('D', base / "no such directory");
    EXPECT_FALSE(measure_drive('D').exists);
    map('D', base / "d");
    EXPECT_TRUE(measure_drive('D').exists);
    map('W', base / "e");
    EXPECT_TRUE(measure_drive('W').exists);
}

// C:, D: and E: on one file system: its free space once, not three times.
TEST_F(DriveMapping, DrivesOnOneFileSystemCountOnce) {
    map('C', base);
    map('D', base / "d");
    map('E', base / "e");
    DriveSpace c = measure_drive('C'), d = measure_drive('D'), e = measure_drive('E');
    ASSERT_TRUE(c.exists && d.exists && e.exists);
    EXPECT_EQ(c.device, d.device);
    EXPECT_EQ(c.device, e.device);
    std::uint64_t total = free_space_bytes_all_drives();
    // Other programs may write in between; a third of the file system's free
    // space is far more than that and far less than a second count of it.
    std::uint64_t slack = c.free_bytes / 3;
    EXPECT_LE(total, c.free_bytes + slack);
    EXPECT_GE(total + slack, c.free_bytes);
}

}  // namespace
