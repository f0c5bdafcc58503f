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

const std::set<std::string> kRequiredExports = {
    "GetType",
    "InitDLL",
    "_ZN17Tev_ODE_InfoValueC1Ev",
    "_ZN17Tev_ODE_InfoValueC2Ev",
    "_ZN17Tev_ODE_InfoValueC1ERKS_",
    "_ZN17Tev_ODE_InfoValueC2ERKS_",
    "_ZN17Tev_ODE_InfoValueD0Ev",
    "_ZN17Tev_ODE_InfoValueD1Ev",
    "_ZN17Tev_ODE_InfoValueD2Ev",
    "_ZN17Tev_ODE_InfoValueaSERKS_",
    "_ZTV17Tev_ODE_InfoValue",
    "_ZN17Tev_ODE_InfoValue8GetFloatEv",
    "_ZN17Tev_ODE_InfoValue11SaveChannelER12KelFileSaver",
    "_ZN17Tev_ODE_InfoValue11LoadChannelER13KelFileLoaderP16Kel_ChannelGroup",
    "_ZN17Tev_ODE_InfoValue16SetOperationTypeEi",
    "_ZN17Tev_ODE_InfoValue16GetOperationTypeEv",
};
const std::set<std::string> kAllowedExports = {"_ZTI17Tev_ODE_InfoValue", "_ZTS17Tev_ODE_InfoValue"};

TEST(InfoValueLibraryExports, EntryFunctionsAndTheWholeClassAndNothingElse) {
    const std::set<std::string> defined = DefinedDynamicSymbols(kInfoPath);
    for (const std::string& name : kRequiredExports) EXPECT_EQ(defined.count(name), 1u) << "not exported: " << name;
    for (const std::string& name : defined) {
        if (IsSanitizerSymbol(name)) continue;
        EXPECT_TRUE(kRequiredExports.count(name) == 1 || kAllowedExports.count(name) == 1)
            << "exported but not part of the interface: " << name;
    }
}

// The library computes from the companions' answers and never calls ODE.
TEST(InfoValueLibraryExports, ImportsNothingOfOde) {
    for (const std::string& name : UndefinedDynamicSymbols(kInfoPath)) {
        EXPECT_NE(name.rfind("dBody", 0), 0u) << "imports " << name;
        EXPECT_NE(name.rfind("dWorld", 0), 0u) << "imports " << name;
        EXPECT_NE(name.rfind("dInit", 0), 0u) << "imports " << name;
    }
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

// Each slot against the address of the function that must sit there, looked
// up in the library that must define it: addresses, not names, because
// identical functions may be folded into one.
enum class Home { Info, Float, Host };

struct Slot {
    const char* symbol;
    Home home;
};

const Slot kVirtualOrder[] = {
    {"_ZN17Tev_ODE_InfoValueD1Ev", Home::Info},  // destructor: complete object
    {"_ZN17Tev_ODE_InfoValueD0Ev", Home::Info},  // destructor: deleting
    {"_ZN16Tev_FloatChannel11CallChannelEv", Home::Float},
    {"_ZN11Kel_Channel17OneTimeInitializeEv", Home::Host},
    {"_ZN11Kel_Channel7DoEventEim", Home::Host},
    {"_ZN11Kel_Channel14GetChannelTypeEv", Home::Host},
    {"_ZN17Tev_ODE_InfoValue11SaveChannelER12KelFileSaver", Home::Info},
    {"_ZN17Tev_ODE_InfoValue11LoadChannelER13KelFileLoaderP16Kel_ChannelGroup", Home::Info},
    {"_ZN11Kel_Channel23SetChannelInterfaceTypeEi", Home::Host},
    {"_ZN11Kel_Channel21GetChannelFromChannelEPS_P9ChildInfo", Home::Host},
    {"_ZN11Kel_Channel12GetTimeStampEv", Home::Host},
    {"_ZN11Kel_Channel12SetTimeStampEv", Home::Host},
    {"_ZN11Kel_Channel16DoDependencyInitEP8Kel_List", Home::Host},
    {"_ZN17Tev_ODE_InfoValue8GetFloatEv", Home::Info},
    {"_ZN16Tev_FloatChannel11GetOldFloatEv", Home::Float},
    {"_ZN16Tev_FloatChannel8SetFloatEf", Home::Float},
    {"_ZN16Tev_FloatChannel15GetDefaultFloatEv", Home::Float},
    {"_ZN16Tev_FloatChannel15SetDefaultFloatEf", Home::Float},
    {"_ZN16Tev_FloatChannel22GetDefaultFloatSettingEv", Home::Float},
    {"_ZN16Tev_FloatChannel22SetDefaultFloatSettingEb", Home::Float},
    {"_ZN17Tev_ODE_InfoValue16SetOperationTypeEi", Home::Info},
    {"_ZN17Tev_ODE_InfoValue16GetOperationTypeEv", Home::Info},
};
constexpr size_t kSlotCount = sizeof kVirtualOrder / sizeof kVirtualOrder[0];

TEST(InfoValueLibraryVirtualTable, HoldsTheFloatChannelOrderWithOverridesThenTheOperationNumber) {
    SharedLibrary info(kInfoPath);
    ASSERT_TRUE(info.IsOpen()) << info.Error();
    SharedLibrary floatLibrary(kFloatPath);
    ASSERT_TRUE(floatLibrary.IsOpen()) << floatLibrary.Error();
    SharedLibrary host(kHostPath);
    ASSERT_TRUE(host.IsOpen()) << host.Error();

    const VirtualTableReader table(info.Symbol("_ZTV17Tev_ODE_InfoValue"));
    ASSERT_TRUE(table.Found());
    for (size_t i = 0; i < kSlotCount; ++i) {
        const Slot& slot = kVirtualOrder[i];
        const SharedLibrary& home = slot.home == Home::Info ? info : slot.home == Home::Float ? floatLibrary : host;
        void* expected = home.Symbol(slot.symbol);
        ASSERT_NE(expected, nullptr) << slot.symbol;
        EXPECT_EQ(table.Slot(i), expected) << "slot " << i << " should be " << slot.symbol;
        const std::string file = testing_support::LibraryFileAt(table.Slot(i));
        ASSERT_FALSE(file.empty()) << "slot " << i;
        const std::string expectedFile = slot.home == Home::Info    ? testing_support::kInfoValueLibrary
                                         : slot.home == Home::Float ? testing_support::kFloatChannelLibrary
                                                                    : "libCorvane.so";
        EXPECT_EQ(file, expectedFile) << "slot " << i;
    }

    // The table's symbol size shows that nothing follows the last slot.
    const std::optional<size_t> bytes = table.SymbolBytes();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, VirtualTableReader::BytesFor(kSlotCount));
}

}  // namespace
