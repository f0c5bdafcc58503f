// The info value library as the dynamic linker sees it: what it exports and
// needs, where it looks for its dependencies, and the virtual table through
// which the host and derived classes in other libraries call it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "elf_tools.h"
#include "plugin_paths.h"
#include "shared_library.h"
#include "vtable_reader.h"

namespace {

using testing_support::DefinedDynamicSymbols;
using testing_support::IsSanitizerSymbol;
using testing_support::PluginPath;
using testing_support::SharedLibrary;
using testing_support::StandInPath;
using testing_support::UndefinedDynamicSymbols;
using testing_support::VirtualTableReader;

const std::string kInfoPath = PluginPath(testing_support::kInfoValueLibrary);
const std::string kFloatPath = StandInPath(testing_support::kFloatChannelLibrary);
const std::string kHostPath = StandInPath("libCorvane.so");

// The bracketed values of the library's readelf -d lines of one kind.
std::vector<std::string> DynamicEntries(const std::string& kind) {
    return testing_support::DynamicEntries(kInfoPath, kind);
}

TEST(InfoValueLibraryLinking, NeedsTheHostAndTheFloatChannelLibraryByFileNameButNotOde) {
    const std::vector<std::string> needed = DynamicEntries("(NEEDED)");
    EXPECT_THAT(needed, ::testing::Contains("libCorvane.so"));
    EXPECT_THAT(needed, ::testing::Contains(testing_support::kFloatChannelLibrary));
    EXPECT_THAT(needed, ::testing::Not(::testing::Contains(::testing::HasSubstr("libode"))));
    EXPECT_THAT(DynamicEntries("(SONAME)"), ::testing::ElementsAre(testing_support::kInfoValueLibrary));
}

// Relative run paths only, so that the plug-in folder can move with its
// stand-ins; an absolute build path would hide a broken install.
TEST(InfoValueLibraryLinking, FindsItsDependenciesRelativeToItself) {
    const std::vector<std::string> runpath = DynamicEntries("(RUNPATH)");
    ASSERT_EQ(runpath.size(), 1u);
    const std::vector<std::string> folders = testing_support::RunPathFolders(runpath[0]);
    for (const std::string& entry : folders)
        EXPECT_EQ(entry.rfind("$ORIGIN", 0), 0u) << "run path entry not relative: " << entry;
    EXPECT_GT(folders.size(), 0u);
    EXPECT_THAT(DynamicEntries("(RPATH)"), ::testing::IsEmpty());
}

// Runs the probe, which opens the library by its path and calls GetType, in
// an empty environment: no LD_LIBRARY_PATH to help it.
int RunLoadProbe(const std::string& libraryPath) {
    const std::string probe = INFO_LOAD_PROBE;
    char* argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(libraryPath.c_str()), nullptr};
    char* envp[] = {nullptr};
    pid_t pid;
    if (posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv, envp) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(InfoValueLibraryLoading, OpensFromThePluginFolderWithoutLibraryPath) { EXPECT_EQ(RunLoadProbe(kInfoPath), 0); }

TEST(InfoValueLibraryLoading, OpensFromAMovedTreeWithItsStandIns) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("info_value_moved_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "plugins");
    fs::create_directories(root / "stand-ins");
    fs::copy_file(kInfoPath, root / "plugins" / testing_support::kInfoValueLibrary);
    fs::copy_file(kFloatPath, root / "stand-ins" / testing_support::kFloatChannelLibrary);
    fs::copy_file(kHostPath, root / "stand-ins" / "libCorvane.so");

    EXPECT_EQ(RunLoadProbe((root / "plugins" / testing_support::kInfoValueLibrary).string()), 0);
    // Without the float channel library beside it the library cannot load.
    fs::remove(root / "stand-ins" / testing_support::kFloatChannelLibrary);
    EXPECT_NE(RunLoadProbe((root / "plugins" / testing_support::kInfoValueLibrary).string()), 0);
    fs::remove_all(root);
}

}  // namespace
