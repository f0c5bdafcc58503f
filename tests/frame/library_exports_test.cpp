// What the command library shows the dynamic linker: its exported and
// imported symbols, the libraries it needs, and the virtual table that a
// host or a derived class in another library calls through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

const std::string kCommandPath = PluginPath(testing_support::kCommandLibrary);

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
    const std::set<std::string> defined = DefinedDynamicSymbols(kCommandPath);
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
    const std::set<std::string> undefined = UndefinedDynamicSymbols(kCommandPath);
    for (const std::string& name : undefined)
        EXPECT_EQ(name.find("Tev_FloatChannel"), std::string::npos) << "imports " << name;
}

TEST(CommandLibraryExports, NeedsTheHostLibraryAndOdeButNotTheFloatChannelLibrary) {
    const std::vector<std::string> needed = testing_support::DynamicEntries(kCommandPath, "(NEEDED)");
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

    const VirtualTableReader table(library.Symbol("_ZTV14Tev_ODE_Action"));
    ASSERT_TRUE(table.Found());
    for (size_t i = 0; i < kSlotCount; ++i) {
        const Slot& slot = kVirtualOrder[i];
        void* expected = (slot.inHostLibrary ? host : library).Symbol(slot.symbol);
        ASSERT_NE(expected, nullptr) << slot.symbol;
        EXPECT_EQ(table.Slot(i), expected) << "slot " << i << " should be " << slot.symbol;
    }

    // The table's symbol size shows that nothing follows the last slot.
    const std::optional<size_t> bytes = table.SymbolBytes();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, VirtualTableReader::BytesFor(kSlotCount));
}

}  // namespace
