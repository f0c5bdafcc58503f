// The installed tree: cmake --install into a scratch prefix, moved to
// another folder, still lists and runs, because every run path is relative.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "host_program.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Installs the build into the scratch folder, renames the installed tree and checks it in its new
// place. InstallAndMove has to come first in a test, since root_ is empty until it has run. One
// test runs the moved program and compares its rows with those of the build; the other reads the
// run paths out of the moved binaries.
class InstallTest : public HostProgramTest {
protected:
    // Installs the build into <folder>/first and moves it to <folder>/moved.
    void InstallAndMove() {
        Outcome o = RunProgram(CMAKE_COMMAND, {"--install", BUILD_DIR, "--prefix", Path("first")}, dir_);
        ASSERT_EQ(o.status, 0) << o.out << o.err;
        // After the rename nothing is left at the prefix the install was given, so an absolute
        // path to it kept in a binary leads nowhere.
        fs::rename(Path("first"), Path("moved"));
        root_ = Path("moved/lib/ode-channels");
    }
    std::string root_;
};

TEST_F(InstallTest, MovedTreeListsAndRunsLikeTheBuild) {
    // A failed ASSERT in the helper returns only from the helper; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(InstallAndMove());
    EXPECT_EQ(FolderContents(root_ + "/plugins"),
              (std::vector<std::string>{"3F8E2B61-C947-4A05-B6D3-81E4F2A07C95.so",
                                        "7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18.so"}));
    EXPECT_EQ(FolderContents(root_ + "/stand-ins"),
              (std::vector<std::string>{"5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158.so", "libCorvane.so",
                                        "libOdeCompanions.so", "libOdeControls.so"}));
    EXPECT_TRUE(Exists(Path("moved/share/ode-channels/scenes/thruster.json")));

    Outcome built =
        Host({"run", SampleScene("thruster.json"), "--frames", "60", "--csv", Path("built.csv"), "--no-plot"});
    ASSERT_EQ(built.status, 0) << built.err;
    // Both the program and the link to it in <prefix>/bin.
    for (const std::string& program : {root_ + "/bin/channel-host", Path("moved/bin/channel-host")}) {
        Outcome listed = RunProgram(program, {"plugins"}, dir_);
        ASSERT_EQ(listed.status, 0) << listed.err;
        // Started through the link in moved/bin too, the program must name the folder under root_.
        EXPECT_THAT(listed.out, HasSubstr(root_ + "/plugins"));
        EXPECT_THAT(listed.out, HasSubstr("ODE Command"));
        EXPECT_THAT(listed.out, HasSubstr("ODE Info Value"));

        Outcome run = RunProgram(program,
                                 {"run", Path("moved/share/ode-channels/scenes/thruster.json"), "--frames", "60",
                                  "--csv", Path("installed.csv"), "--no-plot"},
                                 dir_);
        ASSERT_EQ(run.status, 0) << run.err;
        // Compared as whole text, so every digit must agree; EXPECT_TRUE keeps a mismatch from
        // printing both files.
        EXPECT_TRUE(ReadText(Path("installed.csv")) == ReadText(Path("built.csv"))) << program;
    }
}

TEST_F(InstallTest, EveryRunPathIsRelativeToItsBinary) {
    ASSERT_NO_FATAL_FAILURE(InstallAndMove());
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        const std::string file = entry.path().string();
        if (!entry.is_regular_file() ||
            (entry.path().extension() != ".so" && entry.path().filename() != "channel-host"))
            continue;
        Outcome o = RunProgram("/usr/bin/readelf", {"-d", file}, dir_);
        ASSERT_EQ(o.status, 0) << o.err;
        // "Library runpath: [...]" or "Library rpath: [...]".
        for (size_t at = o.out.find("path: ["); at != std::string::npos; at = o.out.find("path: [", at + 1)) {
            // The 7 skips "path: [", leaving the text up to the bracket.
            std::string paths = o.out.substr(at + 7, o.out.find(']', at) - at - 7);
            // With "$ORIGIN/a:$ORIGIN/b", 19 characters, the pieces start at 0 and 10, and start =
            // 20 ends the loop. The <= also checks an empty piece after a trailing colon, which
            // fails.
            for (size_t start = 0; start <= paths.size();) {
                size_t end = std::min(paths.find(':', start), paths.size());
                EXPECT_THAT(paths.substr(start, end - start), StartsWith("$ORIGIN")) << file;
                start = end + 1;
            }
        }
    }
}

}  // namespace
}  // namespace host_test
