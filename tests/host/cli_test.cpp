// The command line of channel-host: help, usage errors and the plug-in
// listing, run on the built program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "host_program.h"
#include "plugin_paths.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

using CliTest = HostProgramTest;

// Help that was asked for is a success: it must exit with 0 and appear on standard output, whereas
// the usage errors below are looked for on the error stream.
TEST_F(CliTest, HelpListsCommandsOptionsAndExitStatuses) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> mentions;
    };
    // "run --help" and "help run" are two ways to the same text, so an option renamed there must
    // change in both rows. The --version entry is matched with its inner spaces, which pins the
    // column layout of the help as well as its words.
    const Case cases[] = {
        {{"--help"},
         {"plugins", "run", "save", "Exit status", "2  bad input",
          "--version       show the version and exit (before any command)"}},
        {{"run", "--help"}, {"--frames N", "--csv FILE", "--plot FILE", "--no-csv", "--plugins DIR", "Exit status"}},
        {{"help", "run"}, {"--frames N"}},
        {{"save", "--help"}, {"SCENE OUT", "--plugins DIR", "Exit status"}},
        {{"plugins", "--help"}, {"--plugins DIR", "GetType", "Exit status"}},
    };
    for (const Case& c : cases) {
        Outcome o = Host(c.args);
        EXPECT_EQ(o.status, 0) << c.args[0];
        for (const std::string& m : c.mentions) EXPECT_THAT(o.out, HasSubstr(m)) << c.args[0];
    }
}

// No scene file is ever created here, so each message has to come from checking the arguments,
// before a.json is opened.
TEST_F(CliTest, UsageErrorsExitWithTwoAndSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The frame limit is tried just past its end with 10000001, then with a number that still fits
    // in 64 signed bits, then with one that does not; all must give the same range message, so an
    // overflow while parsing may not show as a different error or wrap into range. The --frames=5
    // form counts as the same option as --frames 3 when looking for repeats.
    const Case cases[] = {
        {{}, "Usage"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"run"}, "missing SCENE"},
        {{"run", "a.json", "b.json"}, "unexpected argument b.json"},
        {{"run", "a.json", "--frobs", "3"}, "unknown option --frobs"},
        {{"run", "a.json", "--frame", "3"}, "unknown option --frame (did you mean --frames?)"},
        {{"save", "a.json", "b.chan", "--plugin", "p"}, "unknown option --plugin (did you mean --plugins?)"},
        {{"run", "a.json", "--frames"}, "--frames needs a value"},
        {{"run", "a.json", "--frames", "ten"}, "--frames needs a whole number"},
        {{"run", "a.json", "--frames", "-3"}, "--frames needs a whole number"},
        {{"run", "a.json", "--frames", "2.5"}, "--frames needs a whole number"},
        {{"run", "a.json", "--frames", "10000001"}, "from 0 to 10000000"},
        {{"run", "a.json", "--frames=9000000000000000000"}, "from 0 to 10000000"},
        {{"run", "a.json", "--frames", "99999999999999999999"}, "from 0 to 10000000"},
        {{"run", "a.json", "--no-csv", "--csv", "x.csv"}, "--no-csv"},
        // The last of two would win unseen.
        {{"run", "a.json", "--csv", "x.csv", "--csv", "y.csv"}, "option --csv is given twice (x.csv and y.csv)"},
        {{"run", "a.json", "--frames", "3", "--frames=5"}, "option --frames is given twice (3 and 5)"},
        {{"run", "a.json", "--no-plot", "--no-plot"}, "option --no-plot is given twice"},
        // --version is the program's, before any command, as --help says.
        {{"run", "a.json", "--version"}, "unknown option --version"},
        {{"save", "a.json"}, "missing OUT"},
        // Arguments are quoted in part: a message stays a line.
        {{"run", "a.json", "--" + std::string(100000, 'x')}, "unknown option --xxxx"},
        {{"run", "a.json", "--frames", std::string(100000, '9')}, "from 0 to 10000000, not '9999"},
        {{std::string(100000, 'c')}, "unknown command 'cccc"},
    };
    for (const Case& c : cases) {
        Outcome o = Host(c.args);
        // Labelled by the message and not by args[0], since the first case has no arguments at
        // all.
        EXPECT_EQ(o.status, 2) << c.message;
        EXPECT_THAT(o.err, HasSubstr(c.message));
        // Bounds the whole error output, so an argument of 100000 characters must be cut short and
        // not echoed in full.
        EXPECT_LT(o.err.size(), 1024u) << c.message;
    }
    // Checked once after all the cases, which name outputs such as x.csv and b.chan: none of them
    // may have been created.
    EXPECT_TRUE(FolderContents(dir_).empty()) << "a usage error wrote files";
}

// File names hold any bytes: the result lines show them through the one
// terminal escape, as the error lines do (ESC, BEL, a C1 control as UTF-8).
TEST_F(CliTest, ResultLinesShowFileNamesThroughTheTerminalEscape) {
    // The smallest useful scene, two frames with one body and one channel, since these runs must
    // succeed for the result lines to be printed.
    Scene("s.json", R"({ "frames": 2, "bodies": [ { "name": "b", "shape": "sphere", "radius": 1, "mass": 1 } ],
        "channels": [ { "name": "i", "info": 4, "operands": ["b"] } ] })");
    // The folder's name holds ESC and the file's name BEL, so one listing shows an escaped name in
    // its heading and another in its skipped line. In these literals a hex escape takes in every
    // hex digit that follows, so the character after each one must not be such a digit.
    fs::create_directory(Path("p\x1b[2J"));
    WriteText(Path("p\x1b[2J/bad\x07.so"), "not a library");
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    };
    // A case checks one line of output, so commands that print two names to check appear twice.
    // The doubled backslash stands for one printed backslash: the ESC byte must come out as the
    // four characters \x1B, in upper-case hex. The two bytes C2 9B are one character in UTF-8 but
    // are escaped byte by byte.
    const Case cases[] = {
        {{"run", "s.json", "--no-view", "--csv", "a\x1b[31m.csv", "--plot", "b\xc2\x9b.svg"}, "CSV:  a\\x1B[31m.csv"},
        {{"run", "s.json", "--no-view", "--csv", "a\x1b[31m.csv", "--plot", "b\xc2\x9b.svg"}, "plot: b\\xC2\\x9B.svg"},
        {{"run", "s.json", "--no-csv", "--no-plot", "--view", "v\x1b]0;t\x07.html"}, "view: v\\x1B]0;t\\x07.html"},
        {{"save", "s.json", "c\x07.chan"}, "to c\\x07.chan"},
        {{"plugins", "--plugins", "p\x1b[2J"}, "Plug-ins in p\\x1B[2J:"},
        {{"plugins", "--plugins", "p\x1b[2J"}, "skipped bad\\x07.so:"},
    };
    for (const Case& c : cases) {
        const Outcome o = Host(c.args);
        EXPECT_EQ(o.status, 0) << c.shown << ": " << o.err;
        EXPECT_THAT(o.out, HasSubstr(c.shown));
        // Searches the whole output, not just the expected line, so a raw control byte printed
        // anywhere fails the case.
        for (const char* raw : {"\x1b", "\x07", "\xc2\x9b"}) EXPECT_THAT(o.out, Not(HasSubstr(raw))) << c.shown;
    }
}

// Runs without --plugins, so it also covers the default choice of folder. The pair of GUIDs is
// matched as one string with its two spaces, which proves that both stand in the same row: first
// the channel's own, then that of the kind it belongs to.
TEST_F(CliTest, PluginsListsBothPluginsOfTheBuildWithTheirGuids) {
    Outcome o = Host({"plugins"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_THAT(o.out, HasSubstr("ODE Command"));
    EXPECT_THAT(o.out, HasSubstr("ODE Info Value"));
    EXPECT_THAT(o.out, HasSubstr("7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18"));
    // The info value channel is a kind of float channel.
    EXPECT_THAT(o.out, HasSubstr("3F8E2B61-C947-4A05-B6D3-81E4F2A07C95  5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158"));
    EXPECT_THAT(o.out, Not(HasSubstr("skipped")));
}

// Bad files beside good ones must not spoil the listing: the exit status stays 0, and each bad
// file gets a skipped line with its reason. The count at the end fixes the total at seven lines,
// so any added line of output needs a change here.
TEST_F(CliTest, PluginsReportsAndSkipsLibrariesThatAreNoGoodPlugins) {
    const std::string folder = Path("plugins");
    fs::create_directory(folder);
    // The good plug-ins keep their file names in the copy, because a library whose GUID differs
    // from its file name is skipped.
    for (const std::string& lib : {testing_support::kCommandLibrary, testing_support::kInfoValueLibrary}) {
        fs::copy_file(testing_support::PluginPath(lib), folder + "/" + lib);
    }
    // A real plug-in under another GUID, a shared library without the entry
    // functions, and a file that is no library at all.
    fs::copy_file(testing_support::PluginPath(testing_support::kCommandLibrary),
                  folder + "/0A0B0C0D-1111-2222-3333-444455556666.so");
    fs::copy_file(testing_support::StandInPath("libCorvane.so"), folder + "/libnotaplugin.so");
    // This one fails at loading, before any entry function can be looked up, unlike the library
    // above, whose message must name GetType.
    WriteText(folder + "/broken.so", "not an ELF file");

    Outcome o = Host({"plugins", "--plugins", folder});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_THAT(o.out, HasSubstr("ODE Command"));
    EXPECT_THAT(o.out, HasSubstr("ODE Info Value"));
    EXPECT_THAT(o.out, AllOf(HasSubstr("skipped 0A0B0C0D-1111-2222-3333-444455556666.so"),
                             HasSubstr("does not match its file name")));
    EXPECT_THAT(o.out, AllOf(HasSubstr("skipped libnotaplugin.so"), HasSubstr("GetType")));
    EXPECT_THAT(o.out, HasSubstr("skipped broken.so"));
    // Only the two good ones are listed as plug-ins: one row each.
    EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 2 + 2 + 3) << o.out;
}

// A folder that does not exist is the caller's mistake and gives status 2, unlike a folder holding
// bad libraries, which still gives 0. The message must repeat the path that was asked for.
TEST_F(CliTest, PluginsOfAMissingFolderIsBadInput) {
    Outcome o = Host({"plugins", "--plugins", Path("nowhere")});
    EXPECT_EQ(o.status, 2);
    EXPECT_THAT(o.err, AllOf(HasSubstr(Path("nowhere")), HasSubstr("no such plug-in folder")));
}

}  // namespace
}  // namespace host_test
