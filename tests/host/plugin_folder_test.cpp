// Plug-in folders that hold something other than good plug-ins under a
// plug-in's name: a FIFO, a folder, a file that is no library, a plug-in
// whose InitDLL gives no channel. channel-host never waits on one, says
// what is wrong once, and blames the plug-in rather than the scene.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "host_process.h"
#include "host_program.h"
#include "plugin_paths.h"

namespace host_test {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

const char kScene[] = R"({
  "frames": 5,
  "bodies": [ { "name": "crate", "shape": "box", "size": [1, 1, 1], "mass": 2 } ],
  "vectors": [ { "name": "v", "value": [1, 0, 0] } ],
  "channels": [ { "name": "push", "command": 0, "operands": ["crate", "v"] },
                { "name": "speed", "info": 4, "operands": ["crate"] } ] })";

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class PluginFolderTest : public HostProgramTest {
protected:
    void SetUp() override {
        HostProgramTest::SetUp();
        scene_ = Scene("scene.json", kScene);
        folder_ = Path("plugins");
        fs::create_directory(folder_);
        fs::copy_file(testing_support::PluginPath(testing_support::kInfoValueLibrary),
                      folder_ + "/" + testing_support::kInfoValueLibrary);
        command_ = folder_ + "/" + testing_support::kCommandLibrary;
    }
    // channel-host run with a deadline: a run that waits for ever fails.
    int Run(const std::vector<std::string>& args, std::string* err, std::string* out = nullptr) const {
        ProcessOptions options;
        options.cwd = dir_;
        Process run(HostBinary(), args, options);
        const int status = run.Wait(20);
        *err = run.Err();
        if (out != nullptr) *out = run.Out();
        return status;
    }
    std::string scene_, folder_, command_;
};

struct Occupant {
    const char* label;
    std::function<void(const std::string& path)> make;
    const char* reason;
};

void PrintTo(const Occupant& c, std::ostream* os) { *os << c.label; }

const Occupant kOccupants[] = {
    {"Fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }, "not a regular file"},
    {"Folder", [](const std::string& path) { fs::create_directory(path); }, "is a folder"},
    {"NotALibrary", [](const std::string& path) { WriteText(path, "not an ELF file"); }, "file too short"},
    {"LinkToAFifo",
     [](const std::string& path) {
         ASSERT_EQ(mkfifo((path + ".fifo").c_str(), 0644), 0);
         fs::create_symlink(path + ".fifo", path);
     },
     "not a regular file"},
};

class PluginOccupantTest : public PluginFolderTest, public ::testing::WithParamInterface<Occupant> {};

// run: refused at once, the path said once, no output.
TEST_P(PluginOccupantTest, RunRefusesItAtOnceNamingItOnce) {
    GetParam().make(command_);
    std::string err;
    EXPECT_EQ(Run({"run", "scene.json", "--plugins", folder_}, &err), 2) << err;
    EXPECT_THAT(err, HasSubstr(GetParam().reason));
    EXPECT_EQ(Occurrences(err, command_), 1u) << err;
    EXPECT_FALSE(Exists(Path("scene.csv")));
}

// plugins: listed as skipped with the reason, the good one still listed.
TEST_P(PluginOccupantTest, PluginsReportsItAsSkipped) {
    GetParam().make(command_);
    std::string err, out;
    EXPECT_EQ(Run({"plugins", "--plugins", folder_}, &err, &out), 0) << err;
    EXPECT_THAT(out, HasSubstr("ODE Info Value"));
    EXPECT_THAT(out,
                AllOf(HasSubstr("skipped " + testing_support::kCommandLibrary + ": "), HasSubstr(GetParam().reason)));
    EXPECT_EQ(Occurrences(out, testing_support::kCommandLibrary), 1u) << out;
}

INSTANTIATE_TEST_SUITE_P(Occupants, PluginOccupantTest, ::testing::ValuesIn(kOccupants),
                         [](const auto& info) { return std::string(info.param.label); });

// The same scene as JSON and saved as a channel file: one status and one
// culprit, the plug-in.
TEST_F(PluginFolderTest, AnInitDllThatGivesNoChannelIsThePluginsFailureOnEveryPath) {
    ASSERT_EQ(Host({"save", "scene.json", "scene.chan"}).status, 0);
    fs::copy_file(FAILING_PLUGIN, command_);
    for (const char* scene : {"scene.json", "scene.chan"}) {
        SCOPED_TRACE(scene);
        std::string err;
        EXPECT_EQ(Run({"run", scene, "--plugins", folder_}, &err), 1) << err;
        EXPECT_THAT(err, AllOf(HasSubstr("failed: " + command_ + ": its InitDLL gave no channel"), HasSubstr(scene)));
        EXPECT_THAT(err, Not(HasSubstr("byte")));
        EXPECT_THAT(err, Not(HasSubstr("error:")));
    }
    EXPECT_EQ(FolderContents(dir_), (std::vector<std::string>{"plugins", "scene.chan", "scene.json"}));
}

}  // namespace
}  // namespace host_test
