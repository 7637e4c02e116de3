// Nanoseconds per call of expand_codes on typical texts, and of replace_code
// on a modifier code. Each row is the best of several timed runs, which
// keeps other load on the machine out of the figure.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "codes/expand_codes.h"
#include "codes/replace_code.h"
#include "door/door_state.h"
#include "fakes/fake_platform.h"

namespace {

// Keeps the compiler from dropping a result nobody reads.
template <typename T>
void keep(const T& value) {
    asm volatile("" : : "r"(&value) : "memory");
}

struct BenchCase {
    std::string name;
    Text text;
    std::function<void()> setup;  // the door's state for this row
    std::function<Text(const Text&)> run;
};

double best_ns_per_call(const BenchCase& c) {
    constexpr int kCallsPerRun = 20000;
    constexpr int kRuns = 15;
    double best = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCallsPerRun; ++i) {
            // The door sets the colours from the local screen after every
            // text; putting them back keeps each call sending the same.
            Door.RemoteFg = 7;
            Door.RemoteBg = 0;
            Text out = c.run(c.text);
            keep(out);
        }
        std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / kCallsPerRun);
    }
    return best;
}

Text expand(const Text& t) { return expand_codes(t); }

void records_held() {
    Door = DoorState{};
    Door.RecordsLoaded = true;
    Door.BaudRate = 38400;
}

void no_records() { Door = DoorState{}; }

}  // namespace

int main() {
    FakePlatform plat;
    plat.clock.set_time(9, 7, 3);

    std::string full_of_colours;
    while (full_of_colours.size() + 8 <= 255) full_of_colours += "@X0F@X07";

    std::vector<BenchCase> cases = {
        {"plain chat line", "The quick brown fox jumps over the lazy dog, twice over!", records_held, expand},
        {"one character", "a", records_held, expand},
        {"colour line, 12 codes",
         "@X0FVexo@X07Chat @X1E[@X1F1@X1E] @X0AOK @X0Cerror @X0Bcyan @X0Dpink @X0E! @X09blue @X08grey@X07",
         records_held, expand},
        {"colour line, no records",
         "@X0FVexo@X07Chat @X1E[@X1F1@X1E] @X0AOK @X0Cerror @X0Bcyan @X0Dpink @X0E! @X09blue @X08grey@X07",
         no_records, expand},
        {"status line of codes",
         "@X1F @SYSTIME@ @SYSDATE@ @X1E@BAUD:6R@ bps@X1F @DOORVERSION:15C@@CLREOL@@POS:70@@SYSSTIME@@X07",
         records_held, expand},
        {"clear screen and beep", "@CLS@@BEEP@@X0FHello@X07", records_held, expand},
        {"255 bytes of colour codes", Text(full_of_colours), records_held, expand},
        {"replace_code, modifier code", "Hello @USERNAME:20CU@, and welcome back!", records_held,
         [](const Text& t) { return replace_code(t, "@USERNAME@", "Jan Jansen"); }},
        {"replace_code, plain code", "C:/RA/FILES/UPLOADS/NEW/", records_held,
         [](const Text& t) { return replace_code(t, "/", "\\"); }},
    };

    std::printf("%-32s %9s %12s\n", "text", "bytes in", "ns per call");
    for (const BenchCase& c : cases) {
        c.setup();
        std::printf("%-32s %9zu %12.1f\n", c.name.c_str(), c.text.size(), best_ns_per_call(c));
    }
    return 0;
}
