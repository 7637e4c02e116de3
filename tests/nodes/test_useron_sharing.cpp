// USERON.BBS kept by the doors themselves under a host of drop files: each
// node's record written into one shared file in the node files' directory,
// taken back at the end without touching the others'.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "door/door_state.h"
#include "door/records_fixture.h"
#include "nodes/useron_file.h"

namespace {

namespace fs = std::filesystem;
using door_test::dos_name;
using door_test::read_file;
using door_test::RecordsSession;
using door_test::write_file;

constexpr std::size_t kRec = UserOnRecord::kSize;

// Points the doors at an empty directory of their own as node 2 of a Door32 host, so whatever
// appears in it came from the calls under test.
class DropUserOn : public RecordsSession {
protected:
    void SetUp() override {
        RecordsSession::SetUp();
        if (const char* ra = std::getenv("RA")) {
            had_ra = true;
            old_ra = ra;
        }
        // RA is saved and then cleared because having it set stops the record from being written,
        // as the last test shows; a value inherited from the shell would break the sharing test.
        unsetenv("RA");
        load_records();
        state = dir / "state";
        fs::create_directory(state);
        Door.Config.SetSystemPath(Text(dos_name(state)));
        Door.Drop.Kind = DropKind::Door32;
        Door.NodeNumber = 2;
        Door.ExitInfo.SetUserName("Ann Archer");
        Door.ExitInfo.SetHandle("Annie");
        Door.ExitInfo.SetLocation("Elmvale");
    }
    void TearDown() override {
        // Runs even when a failed ASSERT leaves a test early. After the first test it is a second
        // sign-off, so sign-off has to tolerate a record already taken back.
        sign_off_useron();
        if (had_ra) setenv("RA", old_ra.c_str(), 1);
        RecordsSession::TearDown();
    }
    // Node numbers start at 1, so node 3 begins at byte 2 * kRec. Nothing here checks bounds:
    // callers assert the file size first.
    UserOnRecord record_at(const std::string& bytes, int node) {
        UserOnRecord r;
        std::copy_n(bytes.begin() + static_cast<long>((node - 1) * kRec), kRec, r.bytes.begin());
        return r;
    }
    int entries() const { return static_cast<int>(std::distance(fs::directory_iterator(state), {})); }

    fs::path state;
    bool had_ra = false;
    std::string old_ra;
};

TEST_F(DropUserOn, TwoNodesShareTheFileAndEachEndTakesOnlyItsOwn) {
    EXPECT_EQ(useron_file_name(), Text(dos_name(state) + "\\USERON.BBS"));
    sign_on_useron();
    UserOnRecord other;
    other.SetName("Cid Carter");
    other.SetLine(3);
    ASSERT_TRUE(store_useron_record(3, &other));

    std::string bytes = read_file(state / "USERON.BBS");
    // The file reaches only to the highest node written, and node 1, which never signed on, still
    // takes up a blank slot.
    ASSERT_EQ(bytes.size(), 3 * kRec);
    EXPECT_TRUE(record_at(bytes, 1).Name().empty());
    UserOnRecord mine = record_at(bytes, 2);
    EXPECT_EQ(mine.Name(), Text("Ann Archer"));
    EXPECT_EQ(mine.Handle(), Text("Annie"));
    EXPECT_EQ(mine.City(), Text("Elmvale"));
    EXPECT_EQ(mine.Line(), 2);
    EXPECT_EQ(mine.Status(), 3);
    EXPECT_EQ(record_at(bytes, 3).Name(), Text("Cid Carter"));
    // What the who's-online readers see.
    UserOnRecord slots[10];
    ASSERT_EQ(read_useron_records(slots, 10, 1), 3);
    // The array counts from 0, so node 2 is at index 1.
    EXPECT_EQ(slots[1].Name(), Text("Ann Archer"));

    sign_off_useron();
    bytes = read_file(state / "USERON.BBS");
    // Signing off blanks the slot and keeps the length, so node 3 stays at its offset.
    ASSERT_EQ(bytes.size(), 3 * kRec);
    EXPECT_TRUE(record_at(bytes, 2).Name().empty());
    EXPECT_EQ(record_at(bytes, 3).Name(), Text("Cid Carter"));

    // A null record clears the slot; with no occupied slot left, the file itself goes.
    ASSERT_TRUE(store_useron_record(3, nullptr));
    EXPECT_FALSE(fs::exists(state / "USERON.BBS"));
    // Only the lock file is left: no temporary file stays behind.
    EXPECT_EQ(entries(), 1);
}

TEST_F(DropUserOn, APlantedLinkIsLeftAlone) {
    write_file(dir / "target", "keep");
    fs::create_symlink(dir / "target", state / "USERON.BBS");
    sign_on_useron();
    // Checks the link itself, which would fail had a regular file been put in its place.
    EXPECT_TRUE(fs::is_symlink(state / "USERON.BBS"));
    EXPECT_EQ(read_file(dir / "target"), "keep");
    // Nor is a link in the lock file's place followed to make a file.
    fs::remove(state / "USERON.LCK");
    // The target does not exist, so opening through this link with creation would make target2
    // appear.
    fs::create_symlink(dir / "target2", state / "USERON.LCK");
    fs::remove(state / "USERON.BBS");
    EXPECT_FALSE(store_useron_record(2, nullptr));
    EXPECT_FALSE(fs::exists(dir / "target2"));
}

TEST_F(DropUserOn, NotWrittenUnderAHostOfItsOwn) {
    setenv("RA", dos_name(state).c_str(), 1);
    sign_on_useron();
    EXPECT_FALSE(fs::exists(state / "USERON.BBS"));
    unsetenv("RA");
    // With RA cleared again, the drop file kind alone must prevent the write.
    Door.Drop.Kind = DropKind::ExitInfo;
    sign_on_useron();
    EXPECT_FALSE(fs::exists(state / "USERON.BBS"));
}

}  // namespace
