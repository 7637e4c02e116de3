// vexochat.ini: every key into its field, the defaults of the keys left
// out, and the lines a sysop gets wrong.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "door/settings.h"

namespace {

// Members in order: system name, sysop name, program directory, state directory. The two empty
// ones matter: without a sysop name the configuration says "Sysop", and without a state directory
// the log and the system path fall back to the program directory.
const SettingsDefaults kDefaults{"Vexo Test Board", "", "\\opt\\vexochat\\", ""};

// Every field a key of vexochat.ini sets, as the configuration should hold it.
struct Fields {
    const char* system_name;
    const char* sysop_name;
    const char* log_file;
    int inactivity_timeout;
    int status_colour, status_background;
    const char* text_path;
    const char* system_path;
    // The file says yes or no; the configuration holds 1 or 0.
    int who_codes;
    const char* chat_command;
};

// The checks are EXPECT, so one wrong field does not hide the others. Callers fill Fields by
// position, so a member added or moved there must be moved in each caller's list as well.
void expect_fields(const RaConfig& c, const Fields& f) {
    EXPECT_EQ(c.SystemName().str(), f.system_name);
    EXPECT_EQ(c.SysopName().str(), f.sysop_name);
    EXPECT_EQ(c.LogFileName().str(), f.log_file);
    EXPECT_EQ(c.InactivityTimeout(), f.inactivity_timeout);
    EXPECT_EQ(c.StatusBarColor(), f.status_colour);
    EXPECT_EQ(c.StatusBarColor2(), f.status_background);
    EXPECT_EQ(c.TextFilePath().str(), f.text_path);
    EXPECT_EQ(c.SystemPath().str(), f.system_path);
    EXPECT_EQ(c.UserOnCodes(), f.who_codes);
    EXPECT_EQ(c.ExternalChatCommand().str(), f.chat_command);
}

TEST(Settings, DefaultsOfTheKeysLeftOut) {
    const RaConfig c = settings_default_config(kDefaults);
    // The log name is the program directory with the file name added: "\opt\vexochat\" gives
    // "\opt\vexochat\vexochat.log". The two paths are the same directory with its trailing
    // backslash dropped.
    expect_fields(c, {"Vexo Test Board", "Sysop", "\\opt\\vexochat\\vexochat.log", 300, 15, 1, "\\opt\\vexochat",
                      "\\opt\\vexochat", 1, ""});
    EXPECT_EQ(settings_default_config({"", "Sam Sysop", "\\", ""}).SysopName().str(), "Sam Sysop");
}

TEST(Settings, EveryKeyIntoItsField) {
    RaConfig c = settings_default_config(kDefaults);
    std::vector<std::string> notes;
    // The text mixes the spellings the reader has to accept: CR LF and bare LF, both comment
    // signs, a section line, capitals in a key, and "=" with or without blanks around it. Blanks
    // around a bare value are dropped; quotes keep them, as the chat command shows.
    settings_apply("# a comment\r\n"
                   "; another\n"
                   "[door]\n"
                   "System_Name = The Other Board\n"
                   "sysop_name=Sam Sysop\n"
                   "log_file = /var/log/vexochat.log\n"
                   "inactivity_timeout = 600\n"
                   "status_colour = 14\n"
                   "status_background = 4\n"
                   "text_path = /srv/bbs/text\n"
                   "system_path = /var/lib/vexochat\n"
                   "who_codes = no\n"
                   "chat_command = \"  /usr/bin/bbs-chat *N  \"\n",
                   c, notes);
    // Comments and the section line must pass without a note too, or a sysop would be warned about
    // a correct file.
    EXPECT_TRUE(notes.empty());
    expect_fields(c, {"The Other Board", "Sam Sysop", "/var/log/vexochat.log", 600, 14, 4, "/srv/bbs/text",
                      "/var/lib/vexochat", 0, "  /usr/bin/bbs-chat *N  "});
}

// A key with an empty value differs from a key left out: the default log name is replaced by an
// empty one.
TEST(Settings, AnEmptyLogIsNoLog) {
    RaConfig c = settings_default_config(kDefaults);
    std::vector<std::string> notes;
    settings_apply("log_file =\n", c, notes);
    EXPECT_EQ(c.LogFileName().str(), "");
}

// A line a sysop got wrong leaves a note naming it and the default stands;
// the lines after it still apply.
struct BadLine {
    const char* line;
    const char* note;
};

// Each note is only a part of the expected message, so the wording after it may change. The
// numbers lie just outside or well outside their ranges: 16 is one past the last colour, and 70000
// is above 65535.
const BadLine kBadLines[] = {
    {"inactivity_timeout = soon", "line 1: inactivity_timeout is not a number from 0 to 65535"},
    {"inactivity_timeout = -5", "line 1: inactivity_timeout is not a number"},
    {"inactivity_timeout = 70000", "line 1: inactivity_timeout is not a number"},
    {"status_colour = 16", "line 1: status_colour is not a number from 0 to 15"},
    {"who_codes = maybe", "line 1: who_codes is not yes or no"},
    {"colour = 3", "line 1: unknown key colour"},
    {"just some words", "line 1: no '=' in the line"},
    {"sysop_name = A name far longer than the thirty-five characters of the field",
     "line 1: sysop_name cut to 35"},
};

TEST(Settings, LinesGotWrong) {
    for (const BadLine& b : kBadLines) {
        SCOPED_TRACE(b.line);
        RaConfig c = settings_default_config(kDefaults);
        std::vector<std::string> notes;
        settings_apply(std::string(b.line) + "\nsystem_name = Still Read", c, notes);
        // This has to be an ASSERT because notes[0] is read next.
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find(b.note), std::string::npos) << notes[0];
        EXPECT_EQ(c.SystemName().str(), "Still Read");
        // These are the defaults for the numeric and yes/no keys the table gets wrong, so a
        // refused value must leave its field untouched.
        EXPECT_EQ(c.InactivityTimeout(), 300);
        EXPECT_EQ(c.StatusBarColor(), 15);
        EXPECT_EQ(c.UserOnCodes(), 1);
    }
    RaConfig c = settings_default_config(kDefaults);
    std::vector<std::string> notes;
    settings_apply("sysop_name = A name far longer than the thirty-five characters of the field", c, notes);
    // A name that is too long is the exception to "the default stands": its first 35 characters
    // are kept, here up to the "f" of "thirty-five".
    EXPECT_EQ(c.SysopName().str(), "A name far longer than the thirty-f");
}

TEST(Settings, NulBytesAndBinaryNeverHarm) {
    RaConfig c = settings_default_config(kDefaults);
    std::vector<std::string> notes;
    std::string bytes;
    // As 131 is odd, i * 131 runs through all 256 byte values before it repeats, so 2000 bytes
    // hold each value at least seven times, NUL and line ends among them.
    for (int i = 0; i < 2000; ++i) bytes += static_cast<char>(i * 131);
    // The length 18 is given because the constructor would otherwise stop at the NUL. It counts
    // the line end, and must change with the literal.
    settings_apply(std::string("system_name = A\0B\n", 18) + bytes, c, notes);
    // "A", the NUL and "B": the value is not cut at the NUL.
    EXPECT_EQ(c.SystemName().size(), 3u);
    EXPECT_FALSE(notes.empty());
}

}  // namespace

namespace {

// The variables a sysop sets for the door where a host's entry cannot: in
// the file, the environment winning.
TEST(Settings, EnvironmentKeysStandInForTheVariables) {
    const std::string text =
        "console = unix:/run/vexochat/node%N.sock\n"
        "Page_Command = \"notify-send page\"\n"
        "charset = utf8\n"
        "link = stdio\n"
        "system_name = Not a variable\n"
        "console\n";
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The pairs keep the file's order. Each name is the key in capitals behind "VEXOCHAT_",
    // whatever the case in the file, and the quotes are gone from the value. The configuration key
    // and the line without "=" yield no pair.
    EXPECT_EQ(settings_environment(text), (Pairs{{"VEXOCHAT_CONSOLE", "unix:/run/vexochat/node%N.sock"},
                                                 {"VEXOCHAT_PAGE_COMMAND", "notify-send page"},
                                                 {"VEXOCHAT_CHARSET", "utf8"},
                                                 {"VEXOCHAT_LINK", "stdio"}}));
    // They are no errors for the configuration's reader.
    RaConfig c = settings_default_config(kDefaults);
    std::vector<std::string> notes;
    settings_apply(text, c, notes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("line 6: no '='"), std::string::npos) << notes[0];

    // mkstemp writes the real name over the X's, so this must be a writable array.
    char name[] = "/tmp/vexo-ini-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    setenv("VEXOCHAT_CONFIG", name, 1);
    // Set before the file is applied and different from its "stdio", so the check below can tell
    // which of the two won.
    setenv("VEXOCHAT_LINK", "tcp:127.0.0.1:2323", 1);
    // A value inherited from the shell running the tests would win over the file and spoil the
    // check.
    unsetenv("VEXOCHAT_CHARSET");
    apply_settings_environment();
    EXPECT_STREQ(std::getenv("VEXOCHAT_LINK"), "tcp:127.0.0.1:2323");
    EXPECT_STREQ(std::getenv("VEXOCHAT_CHARSET"), "utf8");
    EXPECT_EQ(settings_file_name(), name);
    // Applying the file changes the environment of the whole test process, so the variables are
    // removed before another test can see them.
    for (const char* v : {"VEXOCHAT_CONFIG", "VEXOCHAT_LINK", "VEXOCHAT_CHARSET", "VEXOCHAT_CONSOLE", "VEXOCHAT_PAGE_COMMAND"})
        unsetenv(v);
    unlink(name);
}

// The defaults of an installed door: the log and the node files in the
// state directory, never beside the program.
TEST(Settings, TheStateDirectoryHoldsTheLogAndTheNodeFiles) {
    // With a state directory given, the log and the system path move there, while the text path
    // stays with the program.
    const RaConfig c = settings_default_config({"Board", "", "\\usr\\bin\\", "\\home\\bbs\\.local\\state\\vexochat\\"});
    EXPECT_EQ(c.LogFileName().str(), "\\home\\bbs\\.local\\state\\vexochat\\vexochat.log");
    EXPECT_EQ(c.SystemPath().str(), "\\home\\bbs\\.local\\state\\vexochat");
    EXPECT_EQ(c.TextFilePath().str(), "\\usr\\bin");
}

}  // namespace
