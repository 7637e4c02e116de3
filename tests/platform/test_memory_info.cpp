/*
 * Runs a table of meminfo texts through the parser and compares byte counts, 0 standing for text
 * without a usable number, then asks the real machine once.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/memory_info.h"

namespace {

struct MeminfoCase {
    // Becomes the end of the generated test's name, so it must be unique in the table and hold
    // only characters allowed there.
    const char* name;
    std::string text;
    // The kB figure times 1024, so 1 kB gives 1024.
    std::uint64_t bytes;
};

class Meminfo : public ::testing::TestWithParam<MeminfoCase> {};

TEST_P(Meminfo, GivesMemAvailableInBytes) {
    EXPECT_EQ(meminfo_available_bytes(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Meminfo,
    ::testing::Values(
        MeminfoCase{"Typical", "MemTotal:       32594352 kB\nMemFree:         1234567 kB\nMemAvailable:   24140808 kB\n",
                    24140808ull * 1024},
        MeminfoCase{"FirstLine", "MemAvailable: 1 kB\n", 1024},
        MeminfoCase{"Missing", "MemTotal: 100 kB\nMemFree: 50 kB\n", 0},
        MeminfoCase{"OnlyAtTheStartOfALine", "XMemAvailable: 7 kB\n", 0},
        MeminfoCase{"NoNumber", "MemAvailable:    kB\n", 0},
        MeminfoCase{"TooLargeForBytes", "MemAvailable: 99999999999999999999 kB\n", 0},
        MeminfoCase{"Empty", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FreeMemory, ThisMachineHasSome) { EXPECT_GT(free_memory_bytes(), 0u); }

}  // namespace
