// What the command library shows the dynamic linker: its exported and
// imported symbols, the libraries it needs, and the virtual table that a
// host or a derived class in another library calls through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_paths.h"
#include "shared_library.h"

namespace {

using testing_support::PluginPath;
using testing_support::SharedLibrary;
using testing_support::StandInPath;

const std::string kCommandPath = PluginPath(testing_support::kCommandLibrary);

// Runs a tool and answers its standard output; fails the test when the tool
// does not run or exits with an error.
std::string RunTool(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run: " << command;
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
}

// The last column of each line of nm's output: the symbol's name.
std::set<std::string> SymbolNames(const std::string& nmOutput) {
    std::set<std::string> names;
    std::istringstream lines(nmOutput);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t space = line.find_last_of(' ');
        if (space != std::string::npos && space + 1 < line.size()) names.insert(line.substr(space + 1));
    }
    return names;
}

bool IsSanitizerSymbol(const std::string& name) {
    return name.rfind("__asan", 0) == 0 || name.rfind("__odr_asan", 0) == 0 || name.rfind("__ubsan", 0) == 0;
}

// Entry functions, then the class whole: constructors, destructors,
// assignment, virtual table and every virtual operation it declares or
// overrides.
const std::set<std::string> kRequiredExports = {
    "GetType",
    "InitDLL",
    "_ZN14Tev_ODE_ActionC1Ev",
    "_ZN14Tev_ODE_ActionC2Ev",
    "_ZN14Tev_ODE_ActionC1ERKS_",
    "_ZN14Tev_ODE_ActionC2ERKS_",
    "_ZN14Tev_ODE_ActionD0Ev",
    "_ZN14Tev_ODE_ActionD1Ev",
    "_ZN14Tev_ODE_ActionD2Ev",
    "_ZN14Tev_ODE_ActionaSERKS_",
    "_ZTV14Tev_ODE_Action",
    "_ZN14Tev_ODE_Action11CallChannelEv",
    "_ZN14Tev_ODE_Action11SaveChannelER12KelFileSaver",
    "_ZN14Tev_ODE_Action11LoadChannelER13KelFileLoaderP16Kel_ChannelGroup",
    "_ZN14Tev_ODE_Action12SetODEActionEi",
    "_ZN14Tev_ODE_Action12GetODEActionEv",
};
// The type information that comes with an exported polymorphic class; a
// derived class in another library refers to it.
const std::set<std::string> kAllowedExports = {"_ZTI14Tev_ODE_Action", "_ZTS14Tev_ODE_Action"};

TEST(CommandLibraryExports, EntryFunctionsAndTheWholeClassAndNothingElse) {
    const std::set<std::string> defined = SymbolNames(RunTool("nm -D --defined-only '" + kCommandPath + "'"));
    for (const std::string& name : kRequiredExports) EXPECT_EQ(defined.count(name), 1u) << "not exported: " << name;
    for (const std::string& name : defined) {
        if (IsSanitizerSymbol(name)) continue;
        EXPECT_TRUE(kRequiredExports.count(name) == 1 || kAllowedExports.count(name) == 1)
            << "exported but not part of the interface: " << name;
    }
}

TEST(CommandLibraryExports, EntryFunctionsResolveByTheirPlainNames) {
    SharedLibrary library(kCommandPath);
    ASSERT_TRUE(library.IsOpen()) << library.Error();
    EXPECT_NE(library.Symbol("GetType"), nullptr);
    EXPECT_NE(library.Symbol("InitDLL"), nullptr);
}

// Float operands are reached through virtual calls only: no symbol of the
// float channel class may be needed at load time.
TEST(CommandLibraryExports, ImportsNothingOfTheFloatChannelClass) {
    const std::set<std::string> undefined = SymbolNames(RunTool("nm -D --undefined-only '" + kCommandPath + "'"));
    for (const std::string& name : undefined)
        EXPECT_EQ(name.find("Tev_FloatChannel"), std::string::npos) << "imports " << name;
}

TEST(CommandLibraryExports, NeedsTheHostLibraryAndOdeButNotTheFloatChannelLibrary) {
    std::vector<std::string> needed;
    std::istringstream lines(RunTool("readelf -d '" + kCommandPath + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        const size_t open = line.find('['), close = line.find(']');
        if (open != std::string::npos && close > open) needed.push_back(line.substr(open + 1, close - open - 1));
    }
    EXPECT_THAT(needed, ::testing::Contains("libCorvane.so"));
    EXPECT_THAT(needed, ::testing::Contains(::testing::StartsWith("libode.so")));
    EXPECT_THAT(needed, ::testing::Not(::testing::Contains(::testing::HasSubstr("5D27A9C0"))));
}

// Each slot of the virtual table against the address of the function that
// must sit there: the override in the command library, or Kel_Channel's own
// in the host library. Addresses, not names: folded identical functions
// would make a name lookup of a slot ambiguous.
struct Slot {
    const char* symbol;
    bool inHostLibrary;
};

const Slot kVirtualOrder[] = {
    {"_ZN14Tev_ODE_ActionD1Ev", false},  // destructor: complete object
    {"_ZN14Tev_ODE_ActionD0Ev", false},  // destructor: deleting
    {"_ZN14Tev_ODE_Action11CallChannelEv", false},
    {"_ZN11Kel_Channel17OneTimeInitializeEv", true},
    {"_ZN11Kel_Channel7DoEventEim", true},
    {"_ZN11Kel_Channel14GetChannelTypeEv", true},
    {"_ZN14Tev_ODE_Action11SaveChannelER12KelFileSaver", false},
    {"_ZN14Tev_ODE_Action11LoadChannelER13KelFileLoaderP16Kel_ChannelGroup", false},
    {"_ZN11Kel_Channel23SetChannelInterfaceTypeEi", true},
    {"_ZN11Kel_Channel21GetChannelFromChannelEPS_P9ChildInfo", true},
    {"_ZN11Kel_Channel12GetTimeStampEv", true},
    {"_ZN11Kel_Channel12SetTimeStampEv", true},
    {"_ZN11Kel_Channel16DoDependencyInitEP8Kel_List", true},
    {"_ZN14Tev_ODE_Action12SetODEActionEi", false},
    {"_ZN14Tev_ODE_Action12GetODEActionEv", false},
};
constexpr size_t kSlotCount = sizeof kVirtualOrder / sizeof kVirtualOrder[0];

TEST(CommandLibraryVirtualTable, SlotsHoldKelChannelOrderThenSetAndGetODEAction) {
    SharedLibrary library(kCommandPath);
    ASSERT_TRUE(library.IsOpen()) << library.Error();
    SharedLibrary host(StandInPath("libCorvane.so"));
    ASSERT_TRUE(host.IsOpen()) << host.Error();

    void* const* table = static_cast<void* const*>(library.Symbol("_ZTV14Tev_ODE_Action"));
    ASSERT_NE(table, nullptr);
    // Offset to top and type information come first.
    for (size_t i = 0; i < kSlotCount; ++i) {
        const Slot& slot = kVirtualOrder[i];
        void* expected = (slot.inHostLibrary ? host : library).Symbol(slot.symbol);
        ASSERT_NE(expected, nullptr) << slot.symbol;
        EXPECT_EQ(table[2 + i], expected) << "slot " << i << " should be " << slot.symbol;
    }

    // The table's symbol size shows that nothing follows the last slot.
    Dl_info info;
    void* entry = nullptr;
    ASSERT_NE(dladdr1(table, &info, &entry, RTLD_DL_SYMENT), 0);
    const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->st_size, (2 + kSlotCount) * sizeof(void*));
}

}  // namespace
