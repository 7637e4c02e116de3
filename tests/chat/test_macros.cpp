// Macro.lst read into the macro table, and the start-up without it.
#include <filesystem>
#include <vector>

#include "commands_fixture.h"
#include "console/direct_video.h"

namespace commands_test {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Binary mode keeps the CR, LF and CTRL-Z bytes exactly as given, and truncation drops what an
// earlier case wrote. The temporary stream closes at the end of the statement, so the bytes are on
// disk before load_macros runs.
void write_macro_file(const std::string& bytes, const char* name = "Macro.lst") {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

// Stops at Macros.count rather than at the end of the entries, so a single comparison checks the
// number of pairs, their order, names and texts.
Pairs table() {
    Pairs out;
    for (std::size_t i = 0; i < Macros.count; ++i) out.emplace_back(Macros.entries[i].name.str(), Macros.entries[i].text.str());
    return out;
}

// Numbering starts at 1 while the table starts at 0, so pair 255 is expected at index 254.
std::string many_pairs(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "m" + std::to_string(i) + "\r\ntext " + std::to_string(i) + "\r\n";
    return s;
}

struct FileCase {
    const char* name;
    std::string bytes;
    Pairs expected;
};

TEST_F(CommandsTest, MacroFileContents) {
    // Both lines are over their widths: 30 characters are cut to the 20 of a name and 60 to the 45
    // of a text. The cut-off rest must not be taken for the next line, which "ok" and "fine" after
    // them prove.
    const std::string name30 = "abcdefghijklmnopqrstuvwxyz1234";
    const std::string text60(60, 't');
    // An empty file still gives one nameless entry, and so does a blank line at the end, but the
    // line end of the last text starts no new pair. The literal after \x1A is split because the b
    // would be read as another hex digit, and the bytes with a NUL need an explicit length or they
    // would end there.
    const FileCase cases[] = {
        {"pairs ended by CR LF", "brb\r\nbe right back\r\nlol\r\n#laughing\r\n",
         {{"BRB", "be right back"}, {"LOL", "#laughing"}}},
        {"LF only", "brb\nbe right back\nlol\n#laughing\n", {{"BRB", "be right back"}, {"LOL", "#laughing"}}},
        {"CR only", "brb\rbe right back\rlol\r#laughing\r", {{"BRB", "be right back"}, {"LOL", "#laughing"}}},
        {"no line end after the last text", "brb\r\nbe right back", {{"BRB", "be right back"}}},
        {"long lines are cut and skipped to their end", name30 + "\r\n" + text60 + "\r\nok\r\nfine\r\n",
         {{"ABCDEFGHIJKLMNOPQRST", std::string(45, 't')}, {"OK", "fine"}}},
        {"names of exactly 20 and 21 characters", std::string(20, 'n') + "\r\nx\r\n" + std::string(21, 'm') + "\r\ny\r\n",
         {{std::string(20, 'N'), "x"}, {std::string(20, 'M'), "y"}}},
        {"the last text line missing", "a\r\nx\r\nb", {{"A", "x"}, {"B", ""}}},
        {"the last text line missing after a line end", "a\r\nx\r\nb\r\n", {{"A", "x"}, {"B", ""}}},
        {"an empty file", "", {{"", ""}}},
        {"a blank line at the end", "a\r\nx\r\n\r\n", {{"A", "x"}, {"", ""}}},
        {"CTRL-Z ends the file", std::string("a\r\nx\r\n\x1A") + "b\r\ny\r\n", {{"A", "x"}}},
        {"only ASCII letters change case", std::string("brb\x84\xE1\r\n\x01\x02\x00\xFF\r\n", 12),
         {{"BRB\x84\xE1", std::string("\x01\x02\x00\xFF", 4)}}},
        {"CR CR is two line ends", "a\r\rb\r\ny\r\n", {{"A", ""}, {"B", "y"}}},
    };
    // Each case loads over the table of the case before it, so a leftover entry would fail the
    // comparison too.
    for (const FileCase& c : cases) {
        write_macro_file(c.bytes);
        load_macros();
        EXPECT_EQ(table(), c.expected) << c.name;
    }
}

TEST_F(CommandsTest, MorePairsThanTheTableHoldsAreIgnored) {
    write_macro_file(many_pairs(300));
    load_macros();
    // Must hold before index 254 is used, so it is an ASSERT. Of the 300 pairs the last 45 are
    // dropped.
    ASSERT_EQ(Macros.count, 255u);
    EXPECT_EQ(Macros.entries[254].name.str(), "M255");
    EXPECT_EQ(Macros.entries[254].text.str(), "text 255");
    EXPECT_EQ(find_macro("M256"), nullptr);
    ASSERT_NE(find_macro("M1"), nullptr);
    EXPECT_EQ(find_macro("M1")->text.str(), "text 1");
    // A shorter file read afterwards leaves nothing of the longer one.
    write_macro_file("a\r\nx\r\n");
    load_macros();
    EXPECT_EQ(table(), (Pairs{{"A", "x"}}));
    EXPECT_EQ(find_macro("M2"), nullptr);
    // table() looks no further than the count, so the container's own size is checked as well.
    EXPECT_EQ(Macros.entries.size(), 1u);
}

// Random bytes with and without CTRL-Z, and long runs without a line end:
// the table keeps its bounds and every entry its widths.
TEST_F(CommandsTest, BinaryGarbageKeepsTheTableInBounds) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. The state is
    // unsigned and wraps without harm, and it runs on through all three strings, so they differ.
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        return static_cast<char>(state >> 24);
    };
    std::string with_ctrl_z, without, no_line_ends;
    for (int i = 0; i < 40000; ++i) with_ctrl_z += next();
    for (int i = 0; i < 40000; ++i) {
        char c = next();
        // With CTRL-Z replaced, reading cannot end early and all 40000 bytes count as macro lines.
        without += c == '\x1A' ? '\r' : c;
    }
    for (int i = 0; i < 40000; ++i) {
        char c = next();
        no_line_ends += (c == '\r' || c == '\n' || c == '\x1A') ? 'x' : c;
    }
    // The string without line ends must stay last: the checks after the loop look at the table it
    // leaves.
    for (const std::string* bytes : {&with_ctrl_z, &without, &no_line_ends}) {
        write_macro_file(*bytes);
        load_macros();
        ASSERT_GE(Macros.count, 1u);
        ASSERT_LE(Macros.count, 255u);
        for (std::size_t i = 0; i < Macros.count; ++i) {
            const MacroEntry& e = Macros.entries[i];
            EXPECT_LE(e.name.size(), 20u);
            EXPECT_LE(e.text.size(), 45u);
            // Names are stored upper-cased, so no ASCII small letter may remain, whatever the
            // other bytes are.
            for (std::size_t k = 0; k < e.name.size(); ++k) EXPECT_FALSE(e.name[k] >= 'a' && e.name[k] <= 'z');
        }
    }
    EXPECT_EQ(Macros.count, 1u);  // the last had no line end at all
    EXPECT_EQ(Macros.entries[0].name.size(), 20u);
    // The single line was taken as the name, cut to 20, and the rest of it skipped, so nothing was
    // left for a text.
    EXPECT_TRUE(Macros.entries[0].text.empty());
}

TEST_F(CommandsTest, MacroFileIsReadFromTheProgramsDirectory) {
    std::filesystem::create_directory("progdir");
    write_macro_file("here\r\nfrom the program's directory\r\n", "progdir/Macro.lst");
    // A decoy: a loader that looked in the current directory would give WRONG instead of HERE.
    write_macro_file("wrong\r\nfrom the current directory\r\n");
    Console.program_dir = "progdir\\";
    load_macros();
    EXPECT_EQ(table(), (Pairs{{"HERE", "from the program's directory"}}));
    std::filesystem::remove_all("progdir");
}

// An installed copy (ROOT/bin beside ROOT/share/vexochat) reads the macros
// of its data directory unless a Macro.lst beside the program wins; there a
// file is known by its name as spelt, as bin (/usr/bin) is not read through.
// A copy that is not installed finds a Macro.lst beside it in any case.
TEST_F(CommandsTest, MacroFileBesideTheProgramOrInTheDataDirectory) {
    const struct {
        const char* what;
        bool installed;
        const char* beside;  // the name of a Macro.lst in bin, or nullptr
        const char* read;    // whose macros are read
    } cases[] = {
        {"installed, nothing beside", true, nullptr, "SHARED"},
        {"installed, beside as spelt", true, "Macro.lst", "BESIDE"},
        {"installed, beside in another case", true, "MACRO.LST", "SHARED"},
        {"not installed, beside in another case", false, "MACRO.LST", "BESIDE"},
    };
    for (const auto& c : cases) {
        std::filesystem::create_directories("inst/bin");
        std::filesystem::create_directories("inst/share/vexochat");
        // Present in each case, so a result of BESIDE shows that the data directory's file was
        // passed over, not that it was absent.
        write_macro_file("shared\r\nfrom the data directory\r\n", "inst/share/vexochat/Macro.lst");
        if (c.beside != nullptr)
            write_macro_file("beside\r\nfrom beside the program\r\n", (std::string("inst/bin/") + c.beside).c_str());
        use_program_dirs("inst\\bin\\", c.installed ? Text("inst\\share\\vexochat\\") : Text());
        load_macros();
        ASSERT_EQ(Macros.count, 1u) << c.what;
        EXPECT_EQ(Macros.entries[0].name.str(), c.read) << c.what;
        // Removed in each round, or the Macro.lst of one case would still lie in bin during the
        // next.
        std::filesystem::remove_all("inst");
    }
    use_program_dirs(Text(), Text());
}

TEST_F(CommandsTest, FindMacroTakesTheLastOfItsNameWithinTheCount) {
    set_macros({{"A", "first"}, {"B", "bee"}, {"A", "second"}, {"", "nameless"}, {"C", "beyond"}});
    // Five entries are set but only four count, so C is in the container and must still not be
    // found.
    Macros.count = 4;
    ASSERT_NE(find_macro("A"), nullptr);
    EXPECT_EQ(find_macro("A")->text.str(), "second");
    EXPECT_EQ(find_macro("C"), nullptr);
    // The nameless entry at index 3 is within the count, yet an empty word must not match it.
    EXPECT_EQ(find_macro(""), nullptr);
    EXPECT_EQ(find_macro("a"), nullptr);  // the words arrive upper-cased
}

// Starts the program through chat_main, so the macros are read by the real start-up and not by a
// direct call. SetUp replaces that of the base without calling it, and can be called again to give
// each case of a table a fresh state.
class MacroStartupTest : public CommandsTest {
protected:
    void SetUp() override {
        write_chat_host_files(kLogName);
        console_reset();
        kit_init();
        Chat = ChatState{};
    }
    int run_main() {
        // There is no fourth parameter, so the run goes to the sysop's chat and not to the page.
        // The count of 4 includes the program name but not the closing null.
        const char* argv[] = {"vexochat", "/B38400", "/P1", "/N1", nullptr};
        return exit_code_after([&] { chat_main(4, argv); });
    }
    // Each line keeps its CR LF, so a search for a text with "\r\n" also proves that the text ends
    // its line. A last line without a line end is still returned and counted.
    static std::vector<std::string> log_lines() {
        std::vector<std::string> lines;
        std::string log = read_file(kLogName), line;
        for (char c : log) {
            line += c;
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            }
        }
        if (!line.empty()) lines.push_back(line);
        return lines;
    }
};

// Without a readable Macro.lst the program stops before its chat screen:
// the error's number is the exit code, the report and the file's path with
// the reason are on the local screen and in the log (never on the caller's
// line), and the caller's record is not written back.
TEST_F(MacroStartupTest, UnreadableMacroFileStopsTheStart) {
    struct Case {
        const char* name;
        bool directory;  // Macro.lst is a directory rather than missing
        int code;
        const char* reason;
    } cases[] = {{"missing", false, 2, "Macro.lst: No such file or directory"},
                 {"a directory", true, 5, "Macro.lst: not a file"}};
    for (const Case& c : cases) {
        SetUp();
        plat.link.tx.clear();
        if (c.directory) std::filesystem::create_directory("Macro.lst");
        const std::string record_before = read_file("EXITINFO.BBS");
        // Equal contents alone would not reveal a record written back with the same bytes, so the
        // time of the last write is compared too.
        const auto written_before = std::filesystem::last_write_time("EXITINFO.BBS");

        EXPECT_EQ(run_main(), c.code) << c.name;
        const std::string report = "Runtime error " + std::to_string(c.code);
        // The space after the number keeps code 2 from matching a longer number such as 21.
        EXPECT_EQ(screen_row(1).substr(0, report.size() + 1), report + " ") << c.name;
        // The rows are joined because a long path may run on over several rows of 80 columns.
        std::string below = screen_row(2) + screen_row(3) + screen_row(4);
        EXPECT_NE(below.find(c.reason), std::string::npos) << c.name << ": " << below;
        EXPECT_EQ(below.find('/'), 0u) << c.name << ": the path is not whole: " << below;
        for (int r = 5; r <= 24; ++r) EXPECT_EQ(screen_row(r), std::string(80, ' ')) << c.name << " row " << r;
        EXPECT_EQ(plat.link.tx.find("Runtime"), std::string::npos) << c.name;
        EXPECT_EQ(plat.link.tx.find("ZUDOV"), std::string::npos) << c.name;

        std::vector<std::string> lines = log_lines();
        // Exactly three lines: the start, the error and its reason, so neither a chat start nor a
        // normal close was logged.
        ASSERT_EQ(lines.size(), 3u) << c.name;
        EXPECT_NE(lines[0].find("VexoChat Started!\r\n"), std::string::npos) << c.name;
        EXPECT_NE(lines[1].find(" Runtime error " + std::to_string(c.code) + "\r\n"), std::string::npos) << c.name;
        EXPECT_NE(lines[2].find(std::string(c.reason) + "\r\n"), std::string::npos) << c.name;
        EXPECT_EQ(read_file("EXITINFO.BBS"), record_before) << c.name;
        EXPECT_EQ(std::filesystem::last_write_time("EXITINFO.BBS"), written_before) << c.name;
        // Clears the directory for the next round, and does nothing when Macro.lst was missing.
        std::filesystem::remove_all("Macro.lst");
    }
}

TEST_F(MacroStartupTest, MacrosReadAtTheStartActInTheChat) {
    write_macro_file("brb\r\nbe right back\r\n");
    // The word is typed in small letters though the table holds BRB, and ESC then ends the chat
    // with exit code 0.
    plat.keyboard.type("brb \x1B");
    EXPECT_EQ(run_main(), 0);
    EXPECT_EQ(Macros.count, 1u);
    EXPECT_NE(plat.link.tx.find("be right back"), std::string::npos);
    std::vector<std::string> lines = log_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines.back().find("VexoChat Down ;-("), std::string::npos);
}

}  // namespace
}  // namespace commands_test
