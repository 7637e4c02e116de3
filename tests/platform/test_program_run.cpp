// Another program run with the caller's line handed over: its bytes and the
// caller's pass through the link, it finds the line as descriptor 3, it
// gets no terminal where the door has none, and a line that has dropped
// reaches it as the end of its input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "platform/program_run.h"

namespace {

using Argv = std::vector<std::string>;

Argv shell(const std::string& line) { return {"/bin/sh", "-c", line}; }

TEST(ProgramRun, TheCallersBytesReachTheProgramAndItsBytesTheCaller) {
    FakePlatform plat;
    Plat.link = &plat.link;
    plat.link.arrive("ping\n");
    int rc = linux_run_program(shell("read x <&3; printf 'got %s on %s' \"$x\" \"$VEXOCHAT_LINK_FD\" >&3; exit 7"));
    EXPECT_EQ(rc, 7);
    EXPECT_EQ(plat.link.tx, "got ping on 3");
}

TEST(ProgramRun, EveryByteValuePassesBothWays) {
    FakePlatform plat;
    Plat.link = &plat.link;
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    plat.link.arrive(all);
    int rc = linux_run_program(shell("head -c 256 <&3 >&3"));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(plat.link.tx, all);
}

TEST(ProgramRun, WithoutATerminalTheProgramReadsNothing) {
    FakePlatform plat;
    Plat.link = nullptr;
    // No terminal on standard input, and nothing to read there; no line.
    int rc = linux_run_program(shell("[ -t 0 ] && exit 1; read x && exit 2; [ -n \"$VEXOCHAT_LINK_FD\" ] && exit 3; exit 0"));
    EXPECT_EQ(rc, 0);
}

TEST(ProgramRun, ALineThatHasDroppedEndsTheProgramsInput) {
    FakePlatform plat;
    Plat.link = &plat.link;
    plat.link.carrier_present = false;
    int rc = linux_run_program(shell("cat <&3 >/dev/null; exit 5"));
    EXPECT_EQ(rc, 5);
}

TEST(ProgramRun, AProgramThatCannotStartIsReported) {
    FakePlatform plat;
    EXPECT_EQ(linux_run_program({"/nonexistent/program"}), -1);
    EXPECT_EQ(linux_run_program({}), -1);
}

TEST(ProgramRun, TheDirectoryComesBack) {
    const std::string here = current_directory();
    ASSERT_FALSE(here.empty());
    ASSERT_TRUE(change_directory("/"));
    EXPECT_EQ(current_directory(), "/");
    EXPECT_TRUE(change_directory(here));
    EXPECT_FALSE(change_directory("/nonexistent/dir"));
    EXPECT_EQ(current_directory(), here);
}

}  // namespace
