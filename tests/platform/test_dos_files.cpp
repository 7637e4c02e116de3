// DOS names on a Linux file system: drive letters, backslashes, case.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos_files.h"

namespace {

std::string to_dos(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string get(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// base/Dir/Sub/File.Txt, base/Dir/Other.DAT, base/a.txt and base/A.TXT.
class DosFiles : public ::testing::Test {
protected:
    std::string base;  // Linux form
    std::string dos;   // the same directory in DOS form

    void SetUp() override {
        char tmpl[] = "/tmp/vexo-dos-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base = tmpl;
        dos = to_dos(base);
        mkdir((base + "/Dir").c_str(), 0755);
        mkdir((base + "/Dir/Sub").c_str(), 0755);
        put(base + "/Dir/Sub/File.Txt", "hello");
        put(base + "/Dir/Other.DAT", "data");
        put(base + "/a.txt", "lower");
        put(base + "/A.TXT", "upper");
    }
    void TearDown() override {
        chmod((base + "/Dir").c_str(), 0755);
        std::filesystem::remove_all(base);
    }
};

TEST_F(DosFiles, NamesFindTheirFilesInAnyCase) {
    const struct {
        std::string name;
        std::string path;
    } cases[] = {
        {"\\Dir\\Sub\\File.Txt", "/Dir/Sub/File.Txt"},
        {"\\DIR\\SUB\\FILE.TXT", "/Dir/Sub/File.Txt"},
        {"\\dir\\sub\\file.txt", "/Dir/Sub/File.Txt"},
        {"/dir/SUB\\\\file.TXT", "/Dir/Sub/File.Txt"},
        {"\\DIR\\SUB\\NEW.TXT", "/Dir/Sub/NEW.TXT"},    // a file still to be made keeps its name
        {"\\NOPE\\SUB\\FILE.TXT", "/NOPE/SUB/FILE.TXT"},  // nothing below a missing part is matched
        {"\\a.txt", "/a.txt"},                          // an exact name wins over other cases
        {"\\A.TXT", "/A.TXT"},
        {"\\A.txt", "/A.TXT"},  // of two matches, the first in byte order
        {"\\DIR\\", "/Dir/"},
    };
    // The same whether the start-up keeps what it looked up or not.
    for (bool kept : {false, true}) {
        dos_keep_lookups(kept);
        for (const auto& c : cases) EXPECT_EQ(host_path(dos + c.name), base + c.path) << c.name << (kept ? " (kept)" : "");
    }
    dos_keep_lookups(false);
}

TEST_F(DosFiles, DriveLettersMapToTheirDirectories) {
    setenv("VEXOCHAT_DRIVE_Q", base.c_str(), 1);
    unsetenv("VEXOCHAT_DRIVE_Z");
    EXPECT_EQ(host_path("Q:\\DIR\\SUB\\FILE.TXT"), base + "/Dir/Sub/File.Txt");
    EXPECT_EQ(host_path("q:\\dir\\other.dat"), base + "/Dir/Other.DAT");
    EXPECT_EQ(host_path("Q:DIR"), base + "/Dir");
    EXPECT_EQ(host_path("Z:\\TMP"), "/tmp") << "an unmapped drive is the root";
    EXPECT_TRUE(dos_find("Q:\\DIR\\SUB\\FILE.TXT"));
    unsetenv("VEXOCHAT_DRIVE_Q");
}

TEST_F(DosFiles, RelativeNamesStartAtTheCurrentDirectory) {
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(base.c_str()), 0);
    std::string rel = host_path("DIR\\SUB\\FILE.TXT");
    bool found = dos_find("dir\\other.dat");
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(rel, "Dir/Sub/File.Txt");
    EXPECT_TRUE(found);
}

// Kept lookups read a directory once for its relative and absolute names
// alike; each name still matches in its own directory.
TEST_F(DosFiles, KeptLookupsMatchRelativeAndAbsoluteNamesInTheirOwnDirectories) {
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(base.c_str()), 0);
    dos_keep_lookups(true);
    const struct {
        std::string name;
        std::string path;
    } cases[] = {
        {dos + "\\A.txt", base + "/A.TXT"},
        {"a.TXT", "A.TXT"},
        {"dir\\OTHER.dat", "Dir/Other.DAT"},
        {dos + "\\dir\\other.dat", base + "/Dir/Other.DAT"},
        {".\\DIR\\sub\\file.txt", "./Dir/Sub/File.Txt"},
        {"other.dat", "other.dat"},  // not in the current directory, only in Dir
    };
    std::vector<std::string> got;
    for (const auto& c : cases) got.push_back(host_path(c.name));
    dos_keep_lookups(false);
    ASSERT_EQ(chdir(old), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].path) << cases[i].name;
}

TEST_F(DosFiles, FindAcceptsFilesAndDirectories) {
    EXPECT_TRUE(dos_find(dos + "\\DIR\\SUB\\FILE.TXT"));
    EXPECT_TRUE(dos_find(dos + "\\DIR\\SUB"));
    EXPECT_FALSE(dos_find(dos + "\\DIR\\MISSING.TXT"));
    EXPECT_FALSE(dos_find(""));
}

TEST_F(DosFiles, OpenModesAllowWhatTheySay) {
    const struct {
        std::uint8_t mode;
        bool reads, writes;
    } cases[] = {
        {kOpenReadOnly, true, false},
        {kOpenWriteOnly, false, true},
        {kOpenReadWrite, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        DosFile f = DosFile::open(dos + "\\dir\\sub\\FILE.txt", c.mode);
        ASSERT_TRUE(f.is_open());
        char ch = 0;
        EXPECT_EQ(f.read(&ch, 1) == 1, c.reads);
        EXPECT_TRUE(f.seek(0));
        EXPECT_EQ(f.write("H", 1) == 1, c.writes);
        EXPECT_EQ(f.size(), 5);
    }
    EXPECT_EQ(get(base + "/Dir/Sub/File.Txt"), "Hello");
    EXPECT_FALSE(DosFile::open(dos + "\\DIR\\MISSING.TXT", kOpenReadOnly).is_open());
    EXPECT_FALSE(DosFile::open(dos + "\\DIR", kOpenReadOnly).is_open()) << "a directory is not a file";
}

// An open tries the name as spelt first: a name it cannot open is still
// looked up in any case, and a failure still says why in DOS terms.
TEST_F(DosFiles, OpenFindsAnyCaseAndSaysWhyItFailed) {
    const struct {
        std::string name;
        int error;  // 0: opens
    } cases[] = {
        {"\\Dir\\Other.DAT", 0},
        {"\\dir\\OTHER.dat", 0},
        {"\\DIR\\MISSING.TXT", 2},
        {"\\NOPE\\OTHER.DAT", 2},
        {"\\A.TXT\\OTHER.DAT", 3},  // a file where a directory should be
    };
    for (const auto& c : cases) {
        DosFile f = DosFile::open(dos + c.name, kOpenReadOnly);
        EXPECT_EQ(f.is_open(), c.error == 0) << c.name;
        if (!f.is_open()) {
            EXPECT_EQ(dos_last_error(), c.error) << c.name;
        } else {
            // At the start already, and back there after a read.
            char ch = 0;
            EXPECT_TRUE(f.seek(0));
            EXPECT_EQ(f.read(&ch, 1), 1);
            EXPECT_TRUE(f.seek(0));
            EXPECT_EQ(f.read(&ch, 1), 1);
            EXPECT_EQ(ch, 'd') << c.name;
        }
    }
}

TEST_F(DosFiles, CreateMakesOrEmptiesAFile) {
    {
        DosFile f = DosFile::create(dos + "\\DIR\\NEW.TXT");
        ASSERT_TRUE(f.is_open());
        EXPECT_EQ(f.write("hello", 5), 5);
        ASSERT_TRUE(f.seek(1));
        char buf[8] = {};
        EXPECT_EQ(f.read(buf, sizeof buf), 4);
        EXPECT_EQ(std::string(buf), "ello");
        EXPECT_EQ(f.read(buf, sizeof buf), 0);
    }
    EXPECT_EQ(get(base + "/Dir/NEW.TXT"), "hello");
    {
        DosFile f = DosFile::create(dos + "\\dir\\new.txt");
        ASSERT_TRUE(f.is_open());
        EXPECT_EQ(f.size(), 0);
    }
    EXPECT_EQ(get(base + "/Dir/NEW.TXT"), "");
    EXPECT_FALSE(exists(base + "/Dir/new.txt")) << "the existing file was matched, not a second one made";
}

TEST_F(DosFiles, MovedFileKeepsItsDescriptor) {
    DosFile a = DosFile::open(dos + "\\A.TXT", kOpenReadOnly);
    DosFile b = std::move(a);
    EXPECT_FALSE(a.is_open());
    char buf[5];
    EXPECT_EQ(b.read(buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "upper");
    b.close();
    EXPECT_EQ(b.read(buf, 5), -1);
}

TEST_F(DosFiles, EraseRemovesReadOnlyFilesButNoDirectory) {
    ASSERT_EQ(chmod((base + "/Dir/Other.DAT").c_str(), 0444), 0);
    dos_erase(dos + "\\DIR\\OTHER.DAT");
    EXPECT_FALSE(exists(base + "/Dir/Other.DAT"));
    dos_erase(dos + "\\DIR\\SUB");
    EXPECT_TRUE(exists(base + "/Dir/Sub"));
    dos_erase(dos + "\\DIR\\GONE.DAT");  // a missing file is no error
    EXPECT_TRUE(exists(base + "/Dir/Sub/File.Txt"));
}

// A named pipe with nobody at its other end never holds the door: reading
// one is refused, appending to one fails at once, as a missing file would.
TEST_F(DosFiles, PipeWithoutPeerIsNoFileAndNeverWaits) {
    std::string fifo = base + "/LOG.TXT";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (std::uint8_t mode : {kOpenReadOnly, kOpenReadWrite}) {
        EXPECT_FALSE(DosFile::open(dos + "\\LOG.TXT", mode).is_open()) << int(mode);
    }
    EXPECT_FALSE(DosFile::open_append(dos + "\\LOG.TXT").is_open());
    // A file still opens and blocks as files do.
    DosFile f = DosFile::open_append(dos + "\\a.txt");
    ASSERT_TRUE(f.is_open());
    EXPECT_EQ(f.write("!", 1), 1);
    f.close();
    EXPECT_EQ(get(base + "/a.txt"), "lower!");
}

// A symbolic link planted where the door writes a file, pointing at a file
// elsewhere (one of 2880 bytes, as a disk image might be) or at a name that
// does not exist. What the link points to is never written or made: the
// replace puts a file of the door's own in the link's place, the create and
// the shared add refuse; only the log's append goes through a link, since a
// sysop may keep the log elsewhere that way.
struct PlantedLinkCase {
    const char* name;
    bool dangling;
    std::function<bool(const std::string& dos_name)> write;
    bool written;        // what the operation reports
    bool link_replaced;  // the link's place now holds the door's own file
    bool target_changed;
};

void PrintTo(const PlantedLinkCase& c, std::ostream* os) { *os << c.name; }

bool replace_with_record(const std::string& name) { return dos_replace_file(name, "RECORD", 6); }
bool create_and_write(const std::string& name) {
    DosFile f = DosFile::create(name);
    return f.is_open() && f.write("RECORD", 6) == 6;
}
bool add_shared(const std::string& name) { return dos_append_shared(name, "--\r\n", "RECORD") == 0; }
bool append_log_line(const std::string& name) {
    DosFile f = DosFile::open_append(name);
    return f.is_open() && f.write("RECORD", 6) == 6;
}

const PlantedLinkCase kPlantedLinkCases[] = {
    {"ReplaceOverALink", false, replace_with_record, true, true, false},
    {"ReplaceOverADanglingLink", true, replace_with_record, true, true, false},
    {"CreateThroughALink", false, create_and_write, false, false, false},
    {"CreateThroughADanglingLink", true, create_and_write, false, false, false},
    {"SharedAddThroughALink", false, add_shared, false, false, false},
    {"SharedAddThroughADanglingLink", true, add_shared, false, false, false},
    {"LogAppendFollowsALink", false, append_log_line, true, false, true},
};

class PlantedLink : public DosFiles, public ::testing::WithParamInterface<PlantedLinkCase> {};

TEST_P(PlantedLink, NeverWritesWhereTheLinkPoints) {
    const PlantedLinkCase& c = GetParam();
    const std::string target = base + "/Dir/IMAGE.BIN";
    const std::string image(2880, '\xF6');
    if (!c.dangling) put(target, image);
    ASSERT_EQ(symlink(target.c_str(), (base + "/PLANTED.DAT").c_str()), 0);

    EXPECT_EQ(c.write(dos + "\\PLANTED.DAT"), c.written);

    struct stat st;
    ASSERT_EQ(lstat((base + "/PLANTED.DAT").c_str(), &st), 0);
    EXPECT_EQ(S_ISREG(st.st_mode), c.link_replaced);
    if (c.link_replaced) { EXPECT_EQ(get(base + "/PLANTED.DAT"), "RECORD"); }
    if (c.dangling)
        EXPECT_FALSE(exists(target)) << "the link's target was made";
    else
        EXPECT_EQ(get(target) != image, c.target_changed);
    // Nothing is left beside: no temporary file of the replace or the add.
    for (const auto& e : std::filesystem::directory_iterator(base))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

INSTANTIATE_TEST_SUITE_P(Writes, PlantedLink, ::testing::ValuesIn(kPlantedLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The files only doors make are never read through a link; the host's may be.
TEST_F(DosFiles, OnlyTheHostsFilesAreReadThroughALink) {
    ASSERT_EQ(symlink((base + "/Dir/Other.DAT").c_str(), (base + "/LINKED.DAT").c_str()), 0);
    EXPECT_TRUE(dos_is_link(dos + "\\linked.dat"));
    EXPECT_FALSE(dos_is_link(dos + "\\a.txt"));
    EXPECT_FALSE(dos_is_link(dos + "\\MISSING.DAT"));
    EXPECT_TRUE(DosFile::open(dos + "\\LINKED.DAT", kOpenReadOnly).is_open());
    EXPECT_FALSE(DosFile::open_not_linked(dos + "\\LINKED.DAT", kOpenReadOnly).is_open());
    DosFile plain = DosFile::open_not_linked(dos + "\\DIR\\OTHER.DAT", kOpenReadOnly);
    ASSERT_TRUE(plain.is_open());
    EXPECT_EQ(plain.size(), 4);
}

// A directory taken as spelt is never matched in another case, by a search
// or an open; the others, above and below it, still are.
TEST_F(DosFiles, DirectoryTakenAsSpeltMatchesNoOtherCase) {
    dos_spell_exactly_in(dos + "\\Dir\\");
    const struct {
        std::string name;
        bool found;
    } cases[] = {
        {"\\Dir\\Other.DAT", true},
        {"\\Dir\\OTHER.DAT", false},
        {"\\dir\\Other.DAT", true},  // the directory itself is matched in its parent
        {"\\Dir\\Sub\\FILE.TXT", true},
        {"\\a.TXT", true},
    };
    for (bool kept : {false, true}) {
        dos_keep_lookups(kept);
        for (const auto& c : cases) {
            EXPECT_EQ(dos_find(dos + c.name), c.found) << c.name << (kept ? " (kept)" : "");
            EXPECT_EQ(DosFile::open(dos + c.name, kOpenReadOnly).is_open(), c.found) << c.name;
        }
    }
    dos_keep_lookups(false);
    dos_spell_exactly_in("");
    EXPECT_TRUE(dos_find(dos + "\\Dir\\OTHER.DAT"));
}

TEST(ExecutableDir, IsTheProgramsDirectoryInDosForm) {
    std::string dir = executable_dir_dos();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '\\');
    EXPECT_EQ(dir.find('/'), std::string::npos);
    EXPECT_TRUE(dos_find(dir + "unit_tests"));
}

}  // namespace

namespace {

// While the start-up keeps its lookups, what the door itself makes,
// renames and removes is seen at once, in any case, and a name found
// absent can still be made and found.
TEST_F(DosFiles, KeptLookupsFollowWhatTheDoorChanges) {
    dos_keep_lookups(true);
    EXPECT_FALSE(dos_find(dos + "\\DIR\\SUB\\NEW.TXT"));
    EXPECT_FALSE(DosFile::open(dos + "\\DIR\\SUB\\NEW.TXT", kOpenReadOnly).is_open());
    EXPECT_EQ(dos_last_error(), 2);
    {
        DosFile made = DosFile::create(dos + "\\Dir\\Sub\\New.Txt");
        ASSERT_TRUE(made.is_open());
    }
    EXPECT_TRUE(dos_find(dos + "\\DIR\\SUB\\NEW.TXT"));
    EXPECT_EQ(host_path(dos + "\\DIR\\SUB\\NEW.TXT"), base + "/Dir/Sub/New.Txt");
    EXPECT_TRUE(dos_rename(dos + "\\dir\\sub\\new.txt", dos + "\\Dir\\Sub\\Moved.Txt"));
    EXPECT_FALSE(dos_find(dos + "\\DIR\\SUB\\NEW.TXT"));
    EXPECT_TRUE(dos_find(dos + "\\DIR\\SUB\\MOVED.TXT"));
    dos_erase(dos + "\\DIR\\SUB\\MOVED.TXT");
    EXPECT_FALSE(dos_find(dos + "\\DIR\\SUB\\MOVED.TXT"));
    EXPECT_TRUE(DosFile::open(dos + "\\DIR\\SUB\\FILE.TXT", kOpenReadOnly).is_open());
    dos_keep_lookups(false);
    // Off, the directory is asked again: a file made behind the door's back shows.
    put(base + "/Dir/Late.Txt", "late");
    EXPECT_TRUE(dos_find(dos + "\\DIR\\LATE.TXT"));
}

}  // namespace
