// What the stand-in libraries and channel-host show the dynamic linker: the
// libraries each one needs, and run paths that never name the current
// directory. (Exports, imports and virtual tables: library_interface_test.cpp.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf_tools.h"
#include "plugin_paths.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing_support::DynamicEntries;
using testing_support::PluginPath;
using testing_support::StandInPath;

const std::string kHostPath = StandInPath("libCorvane.so");
const std::string kFloatPath = StandInPath(testing_support::kFloatChannelLibrary);
const std::string kCompanionsPath = StandInPath("libOdeCompanions.so");

// ---- Dependencies and run paths ---------------------------------------------------------

TEST(LibraryDependencies, FloatChannelLibraryNeedsOnlyTheHostLibrary) {
    const std::vector<std::string> needed = DynamicEntries(kFloatPath, "(NEEDED)");
    EXPECT_THAT(needed, Contains("libCorvane.so"));
    EXPECT_THAT(needed, Not(Contains(StartsWith("libode"))));
    EXPECT_THAT(DynamicEntries(kFloatPath, "(SONAME)"), ::testing::ElementsAre(testing_support::kFloatChannelLibrary));
}

TEST(LibraryDependencies, HostLibraryNeedsNoPlugInAndNoOde) {
    for (const std::string& needed : DynamicEntries(kHostPath, "(NEEDED)")) {
        EXPECT_THAT(needed, Not(StartsWith("libode"))) << needed;
        EXPECT_THAT(needed, Not(HasSubstr("-"))) << needed << " looks like a plug-in";
    }
}

TEST(LibraryDependencies, CompanionsNeedTheHostLibraryAndOde) {
    const std::vector<std::string> needed = DynamicEntries(kCompanionsPath, "(NEEDED)");
    EXPECT_THAT(needed, Contains("libCorvane.so"));
    EXPECT_THAT(needed, Contains(StartsWith("libode.so")));
}

// An empty run path entry (a leading, trailing or doubled ':') is the
// current directory: the loader would take a library planted there before
// the system's.
TEST(RunPaths, NameOnlyFoldersBesideTheBinaryAndNeverTheCurrentDirectory) {
    for (const std::string& path :
         {PluginPath(testing_support::kCommandLibrary), PluginPath(testing_support::kInfoValueLibrary), kFloatPath,
          kHostPath, kCompanionsPath, std::string(BIN_DIR) + "/channel-host"}) {
        EXPECT_THAT(DynamicEntries(path, "(RPATH)"), ::testing::IsEmpty()) << path;
        for (const std::string& runpath : DynamicEntries(path, "(RUNPATH)")) {
            for (const std::string& e : testing_support::RunPathFolders(runpath)) {
                EXPECT_THAT(e, StartsWith("$ORIGIN")) << path << ": run path \"" << runpath << "\"";
            }
        }
    }
}

}  // namespace
