#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "door/door_state.h"
#include "door/records_fixture.h"
#include "nodes/node_activity.h"
#include "nodes/useron_file.h"

namespace {

using door_test::dos_name;
using door_test::read_file;
using door_test::RecordsSession;
using door_test::write_file;

struct PathCase {
    const char* name;
    std::string system_path_tail;  // appended to the scratch directory's DOS name
    std::int16_t node;
    std::string file;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class ActivityFile : public RecordsSession, public ::testing::WithParamInterface<PathCase> {};

TEST_P(ActivityFile, IsNamedForTheNode) {
    const PathCase& c = GetParam();
    load_records();
    Door.Config.SetSystemPath(Text(dos_name(dir) + c.system_path_tail));
    Door.NodeNumber = c.node;
    set_node_doing(", LOOKING WHO'S ONLINE");
    EXPECT_EQ(read_file(dir / c.file), ", LOOKING WHO'S ONLINE\r\n");
    EXPECT_EQ(Door.ActivityText, Text(", LOOKING WHO'S ONLINE"));
    EXPECT_EQ(Door.FileMode, Door.ShareFileMode);
}

INSTANTIATE_TEST_SUITE_P(Paths, ActivityFile,
                         ::testing::Values(PathCase{"NoClosingBackslash", "", 12, "USERDOES.12"},
                                           PathCase{"ClosingBackslash", "\\", 3, "USERDOES.3"},
                                           PathCase{"DoubledBackslash", "\\\\", 1, "USERDOES.1"},
                                           PathCase{"NodeZero", "", 0, "USERDOES.0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordsSession, AnExistingActivityFileIsRewrittenWhole) {
    load_records();
    Door.NodeNumber = 2;
    write_file(dir / "USERDOES.2", "A MUCH LONGER TEXT THAN THE NEXT ONE\r\nsecond line\r\n");
    set_node_doing("SHORT");
    EXPECT_EQ(read_file(dir / "USERDOES.2"), "SHORT\r\n");
    // The file was there: no attempt had to wait.
    EXPECT_EQ(fake.clock.slices, 0);
    set_node_doing("");
    EXPECT_EQ(read_file(dir / "USERDOES.2"), "\r\n");
    EXPECT_TRUE(Door.ActivityText.empty());
}

// A missing file is held by nobody: it is created without a wait.
TEST_F(RecordsSession, AMissingActivityFileIsMadeWithoutWaiting) {
    load_records();
    Door.NodeNumber = 4;
    set_node_doing("X");
    EXPECT_EQ(fake.clock.slices, 0);
    EXPECT_EQ(read_file(dir / "USERDOES.4"), "X\r\n");
}

TEST_F(RecordsSession, AnActivityFileThatCannotBeMadeIsLeftSilently) {
    load_records();
    Door.Config.SetSystemPath(Text(dos_name(dir / "missing")));
    set_node_doing("GONE");
    // Only the creation is retried: nothing was there to wait for.
    EXPECT_EQ(fake.clock.slices, 400);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    // The text is recorded all the same.
    EXPECT_EQ(Door.ActivityText, Text("GONE"));
    EXPECT_EQ(Door.FileMode, Door.ShareFileMode);
}

// A link planted as the activity file is neither written through nor read
// through: the file it points to stays whole, no file is made where a
// dangling one points, and the other nodes show no activity for the node.
TEST_F(RecordsSession, APlantedActivityLinkIsNeitherWrittenNorRead) {
    load_records();
    Door.NodeNumber = 2;
    const std::string secret = "root:secret\r\n" + std::string(2000, 'x');
    write_file(dir / "SECRET", secret);
    std::filesystem::create_symlink(dir / "SECRET", dir / "USERDOES.2");
    std::filesystem::create_symlink(dir / "NOTHING", dir / "USERDOES.3");
    set_node_doing("WRITTEN");
    Door.NodeNumber = 3;
    set_node_doing("WRITTEN");
    // Given up at once: waiting would not take a link away.
    EXPECT_EQ(fake.clock.slices, 0);
    EXPECT_EQ(read_file(dir / "SECRET"), secret);
    EXPECT_FALSE(std::filesystem::exists(dir / "NOTHING"));
    EXPECT_EQ(Door.ActivityText, Text("WRITTEN"));
    Text line = "left as it was";
    EXPECT_EQ(read_node_activity(2, 255, 1000, line), SharedOpen::Failed);
    EXPECT_EQ(line, Text());
    // Refused at once: a link is no other node holding the file.
    std::int64_t slices = fake.clock.slices;
    read_node_activity(3, 255, 1000, line);
    EXPECT_EQ(fake.clock.slices, slices);
}

TEST_F(RecordsSession, AfterCarrierLossNothingIsWritten) {
    load_records();
    set_node_doing("BEFORE");
    Door.CarrierLost = true;
    set_node_doing("AFTER");
    EXPECT_EQ(read_file(dir / "USERDOES.0"), "BEFORE\r\n");
    EXPECT_EQ(Door.ActivityText, Text("BEFORE"));
}

}  // namespace
