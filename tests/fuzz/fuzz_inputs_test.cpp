// The fuzz targets' inputs replayed against the real libraries and the built
// channel-host: the seed corpus must still load, and every input a target
// once failed on (fuzz/regressions/<target>) must now be handled cleanly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "channel_file_check.h"
#include "run_program.h"
#include "scratch_folder.h"

namespace {

using testing_support::FilesIn;
using testing_support::ReadBytes;
using ::testing::HasSubstr;
using ::testing::Not;

const fuzzing::LibraryFolders kFolders{PLUGIN_DIR, STANDIN_DIR};

std::string FuzzFolder(const std::string& kind, const std::string& target) {
    return std::string(SOURCE_DIR) + "/fuzz/" + kind + "/" + target;
}

std::string Name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

TEST(ChannelFileInputs, SeedFilesLoadAndRoundTrip) {
    const std::vector<std::string> files = FilesIn(FuzzFolder("corpus", "channel_file"));
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        const std::vector<uint8_t> bytes = ReadBytes(file);
        const fuzzing::CheckResult result = fuzzing::CheckChannelFile(bytes.data(), bytes.size(), kFolders);
        EXPECT_EQ(result.problem, "") << Name(file);
        EXPECT_TRUE(result.loaded) << Name(file) << ": " << result.error;
    }
}

TEST(ChannelFileInputs, FormerFindingsAreHandled) {
    for (const std::string& file : FilesIn(FuzzFolder("regressions", "channel_file"))) {
        const std::vector<uint8_t> bytes = ReadBytes(file);
        EXPECT_EQ(fuzzing::CheckChannelFile(bytes.data(), bytes.size(), kFolders).problem, "") << Name(file);
    }
}

// channel-host either runs a scene or refuses it as bad input (exit status
// 2, with a message): never a crash, and never "failed", which is for
// inputs that were good.
void ExpectRunOrRefusal(const std::string& file) {
    testing_support::ScratchFolder scratch;
    const testing_support::Outcome ran =
        testing_support::RunProgram(CHANNEL_HOST, {"run", file, "--frames", "3", "--no-csv"}, scratch.Path());
    EXPECT_TRUE(ran.status == 0 || ran.status == 2) << Name(file) << " ended with " << ran.status << "\n" << ran.err;
    if (ran.status == 2) {
        EXPECT_THAT(ran.err, HasSubstr("error: ")) << Name(file);
    }
    EXPECT_THAT(ran.err, Not(HasSubstr("failed"))) << Name(file);
}

TEST(SceneInputs, SeedScenesRun) {
    for (const char* target : {"saved_scene", "scene_json"}) {
        const std::vector<std::string> files = FilesIn(FuzzFolder("corpus", target));
        ASSERT_FALSE(files.empty()) << target;
        for (const std::string& file : files) {
            testing_support::ScratchFolder scratch;
            const testing_support::Outcome ran =
                testing_support::RunProgram(CHANNEL_HOST, {"run", file, "--frames", "3", "--no-csv"}, scratch.Path());
            EXPECT_EQ(ran.status, 0) << Name(file) << "\n" << ran.err;
        }
    }
}

TEST(SceneInputs, FormerFindingsAreRunOrRefused) {
    for (const char* target : {"saved_scene", "scene_json"}) {
        for (const std::string& file : FilesIn(FuzzFolder("regressions", target))) ExpectRunOrRefusal(file);
    }
}

}  // namespace
