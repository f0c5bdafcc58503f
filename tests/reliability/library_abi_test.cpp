// What the stand-in libraries and channel-host show the dynamic linker: the
// virtual tables that plug-ins and the host call through (the host
// library's base classes, the float channel class, the companions'), the
// libraries each one needs, and run paths that never name the current
// directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "elf_tools.h"
#include "plugin_paths.h"
#include "shared_library.h"
#include "vtable_reader.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing_support::DynamicEntries;
using testing_support::PluginPath;
using testing_support::SharedLibrary;
using testing_support::StandInPath;
using testing_support::VirtualTableReader;

// Compares the shared libraries, as the dynamic linker sees them, with lists written out by hand.
// kTables holds one expected virtual table per class; a parameterised test opens the libraries,
// looks up the table and its functions by mangled name, compares addresses slot by slot and then
// checks the table's size. The remaining tests read entries of the dynamic section for needed
// libraries and run paths. They all start from built binaries, most of them named by the paths set
// up here, so the build has to come before the tests.
const std::string kHostPath = StandInPath("libCorvane.so");
const std::string kFloatPath = StandInPath(testing_support::kFloatChannelLibrary);
const std::string kCompanionsPath = StandInPath("libOdeCompanions.so");

// ---- Virtual tables ------------------------------------------------------------------

enum class Home { Host, Float, Companions };

// One virtual function: the mangled name it is exported under and the library that defines it.
// That library can differ from the table's own: FloatChannel's table lives in the float library,
// yet its GetTimeStamp slot is still Kel_Channel's and so has Home::Host.
struct Slot {
    const char* symbol;
    Home home;
};

// An expected table. `home` is the library that exports the table itself, `table` is its mangled
// _ZTV symbol, and `name` also becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct VirtualTable {
    const char* name;
    Home home;
    const char* table;
    std::vector<Slot> slots;  // from index 2, after offset to top and type information
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// VirtualTable; without it a failing parameter is printed as raw bytes.
void PrintTo(const VirtualTable& table, std::ostream* out) { *out << table.name; }

// Kel_Channel's operations after the two destructor slots, with the
// overrides of a class that replaces only saving and loading.
std::vector<Slot> ChannelSlots(const char* destructorD1, const char* destructorD0, const char* save, const char* load,
                               Home home, const char* call = "_ZN11Kel_Channel11CallChannelEv",
                               Home callHome = Home::Host) {
    // A virtual destructor takes two slots, first the complete-object destructor (D1), then the
    // deleting one (D0). These 13 entries are slots 0 to 12, with saving at 6 and loading at 7, so
    // a derived class's new virtual functions start at slot 13. `call` can be replaced because the
    // float channel overrides CallChannel too; an override keeps the base's slot, and only its
    // symbol and home change.
    return {{destructorD1, home},
            {destructorD0, home},
            {call, callHome},
            {"_ZN11Kel_Channel17OneTimeInitializeEv", Home::Host},
            {"_ZN11Kel_Channel7DoEventEim", Home::Host},
            {"_ZN11Kel_Channel14GetChannelTypeEv", Home::Host},
            {save, home},
            {load, home},
            {"_ZN11Kel_Channel23SetChannelInterfaceTypeEi", Home::Host},
            {"_ZN11Kel_Channel21GetChannelFromChannelEPS_P9ChildInfo", Home::Host},
            {"_ZN11Kel_Channel12GetTimeStampEv", Home::Host},
            {"_ZN11Kel_Channel12SetTimeStampEv", Home::Host},
            {"_ZN11Kel_Channel16DoDependencyInitEP8Kel_List", Home::Host}};
}

// Takes `slots` by value, so the list passed in is extended as a copy. The base's slots have to
// come first, as they do in the table of a class with a single base.
std::vector<Slot> Append(std::vector<Slot> slots, const std::vector<Slot>& more) {
    slots.insert(slots.end(), more.begin(), more.end());
    return slots;
}

// The order within a list is the expectation itself, since callers reach a virtual function by its
// index and not by its name: with two entries swapped, a plug-in would call the wrong function.
// FloatChannel, for example, has the 13 channel slots plus 7 of its own, so GetFloat is slot 13
// and SetDefaultFloatSetting slot 19.
const VirtualTable kTables[] = {
    {"DllInterface",
     Home::Host,
     "_ZTV12DllInterface",
     {{"_ZN12DllInterfaceD1Ev", Home::Host}, {"_ZN12DllInterfaceD0Ev", Home::Host}}},
    {"KelChannel", Home::Host, "_ZTV11Kel_Channel",
     ChannelSlots("_ZN11Kel_ChannelD1Ev", "_ZN11Kel_ChannelD0Ev", "_ZN11Kel_Channel11SaveChannelER12KelFileSaver",
                  "_ZN11Kel_Channel11LoadChannelER13KelFileLoaderP16Kel_ChannelGroup", Home::Host)},
    {"FloatChannel", Home::Float, "_ZTV16Tev_FloatChannel",
     Append(ChannelSlots("_ZN16Tev_FloatChannelD1Ev", "_ZN16Tev_FloatChannelD0Ev",
                         "_ZN16Tev_FloatChannel11SaveChannelER12KelFileSaver",
                         "_ZN16Tev_FloatChannel11LoadChannelER13KelFileLoaderP16Kel_ChannelGroup", Home::Float,
                         "_ZN16Tev_FloatChannel11CallChannelEv", Home::Float),
            {{"_ZN16Tev_FloatChannel8GetFloatEv", Home::Float},
             {"_ZN16Tev_FloatChannel11GetOldFloatEv", Home::Float},
             {"_ZN16Tev_FloatChannel8SetFloatEf", Home::Float},
             {"_ZN16Tev_FloatChannel15GetDefaultFloatEv", Home::Float},
             {"_ZN16Tev_FloatChannel15SetDefaultFloatEf", Home::Float},
             {"_ZN16Tev_FloatChannel22GetDefaultFloatSettingEv", Home::Float},
             {"_ZN16Tev_FloatChannel22SetDefaultFloatSettingEb", Home::Float}})},
    {"BodyChannel", Home::Companions, "_ZTVN10companions11BodyChannelE",
     Append(ChannelSlots("_ZN10companions11BodyChannelD1Ev", "_ZN10companions11BodyChannelD0Ev",
                         "_ZN10companions11BodyChannel11SaveChannelER12KelFileSaver",
                         "_ZN10companions11BodyChannel11LoadChannelER13KelFileLoaderP16Kel_ChannelGroup",
                         Home::Companions),
            {{"_ZN10companions11BodyChannel15GetElementCountEv", Home::Companions},
             {"_ZN10companions11BodyChannel10GetElementEi", Home::Companions},
             {"_ZN10companions11BodyChannel7GetBodyEv", Home::Companions},
             {"_ZN10companions11BodyChannel14GetBodyVectorAEv", Home::Companions},
             {"_ZN10companions11BodyChannel14GetBodyVectorBEv", Home::Companions},
             {"_ZN10companions11BodyChannel14GetBodyVectorCEv", Home::Companions},
             {"_ZN10companions11BodyChannel14GetBodyVectorDEv", Home::Companions},
             {"_ZN10companions11BodyChannel14GetPointVectorE6Vector", Home::Companions}})},
    {"VectorValueChannel", Home::Companions, "_ZTVN10companions18VectorValueChannelE",
     Append(ChannelSlots("_ZN10companions18VectorValueChannelD1Ev", "_ZN10companions18VectorValueChannelD0Ev",
                         "_ZN10companions18VectorValueChannel11SaveChannelER12KelFileSaver",
                         "_ZN10companions18VectorValueChannel11LoadChannelER13KelFileLoaderP16Kel_ChannelGroup",
                         Home::Companions),
            {{"_ZN10companions18VectorValueChannel9GetVectorEv", Home::Companions}})},
    {"ObjectHandleChannel", Home::Companions, "_ZTVN10companions19ObjectHandleChannelE",
     Append(ChannelSlots("_ZN10companions19ObjectHandleChannelD1Ev", "_ZN10companions19ObjectHandleChannelD0Ev",
                         "_ZN10companions19ObjectHandleChannel11SaveChannelER12KelFileSaver",
                         "_ZN10companions19ObjectHandleChannel11LoadChannelER13KelFileLoaderP16Kel_ChannelGroup",
                         Home::Companions),
            {{"_ZN10companions19ObjectHandleChannel15GetObjectHandleEv", Home::Companions}})},
    // The service interface first, in the order the channels call it; the
    // service's own virtual destructor follows.
    {"WorldService",
     Home::Companions,
     "_ZTVN10companions12WorldServiceE",
     {{"_ZN10companions12WorldService16SetServiceFloatAEf", Home::Companions},
      {"_ZN10companions12WorldService16SetServiceVectorE6Vector", Home::Companions},
      {"_ZN10companions12WorldService17SetServiceIntegerEi", Home::Companions},
      {"_ZN10companions12WorldService16SetServiceFloatBEf", Home::Companions},
      {"_ZN10companions12WorldService16SetServiceFloatCEf", Home::Companions},
      {"_ZN10companions12WorldService16SetServiceFloatDEf", Home::Companions},
      {"_ZN10companions12WorldService16SetServiceFloatEEf", Home::Companions},
      {"_ZN10companions12WorldService17QueryObjectFloatAEi", Home::Companions},
      {"_ZN10companions12WorldService17QueryObjectFloatBEi", Home::Companions},
      {"_ZN10companions12WorldService17QueryObjectFloatCEi", Home::Companions},
      {"_ZN10companions12WorldService17QueryServiceCountEv", Home::Companions},
      {"_ZN10companions12WorldServiceD1Ev", Home::Companions},
      {"_ZN10companions12WorldServiceD0Ev", Home::Companions}}},
};

class VirtualTableOrder : public ::testing::TestWithParam<VirtualTable> {};

TEST_P(VirtualTableOrder, EverySlotHoldsItsOperationAndNothingFollows) {
    // All three are opened whatever the parameter, because a table in one library can point to
    // functions in another. They stay in scope to the end of the test, as the addresses compared
    // below belong to them.
    SharedLibrary host(kHostPath), floats(kFloatPath), companions(kCompanionsPath);
    ASSERT_TRUE(host.IsOpen()) << host.Error();
    ASSERT_TRUE(floats.IsOpen()) << floats.Error();
    ASSERT_TRUE(companions.IsOpen()) << companions.Error();
    // The explicit return type matters: with a deduced one the lambda would return a SharedLibrary
    // by value.
    auto library = [&](Home home) -> const SharedLibrary& {
        return home == Home::Host ? host : home == Home::Float ? floats : companions;
    };
    const VirtualTable& expected = GetParam();
    const VirtualTableReader table(library(expected.home).Symbol(expected.table));
    ASSERT_TRUE(table.Found()) << expected.table;
    for (size_t i = 0; i < expected.slots.size(); ++i) {
        const Slot& slot = expected.slots[i];
        void* const function = library(slot.home).Symbol(slot.symbol);
        ASSERT_NE(function, nullptr) << slot.symbol;
        // A word that lies in no loaded library cannot be a function's address, so the test stops
        // here and does not try to name it.
        ASSERT_FALSE(testing_support::LibraryFileAt(table.Slot(i)).empty())
            << "slot " << i << " points into no library";
        // Null when no name is known for the address, hence the "?" in the messages below.
        const char* const named = testing_support::SymbolNameAt(table.Slot(i));
        EXPECT_EQ(table.Slot(i), function)
            << "slot " << i << " holds " << (named ? named : "?") << ", not " << slot.symbol;
        // Resolved by name as well: either the expected symbol or one that
        // shares its address (identical functions may be folded into one).
        EXPECT_TRUE(testing_support::NamesTheSlot(named, slot.symbol) ||
                    (named != nullptr && library(slot.home).Symbol(named) == function))
            << "slot " << i << " is named " << (named ? named : "?");
    }
    // The loop covers only the slots listed, so an additional virtual function at the end would
    // get past it; the size of the table's symbol gives it away. KelChannel's 13 slots and the two
    // leading words make 15 pointers, 120 bytes where a pointer has 8.
    const std::optional<size_t> bytes = table.SymbolBytes();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, VirtualTableReader::BytesFor(expected.slots.size())) << "the table holds other slots than these";
}

INSTANTIATE_TEST_SUITE_P(StandIns, VirtualTableOrder, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<VirtualTable>& info) {
                             // Names each test after its class, as in .../FloatChannel, where
                             // GoogleTest would otherwise append an index.
                             return std::string(info.param.name);
                         });

// ---- Dependencies and run paths ---------------------------------------------------------

TEST(LibraryDependencies, FloatChannelLibraryNeedsOnlyTheHostLibrary) {
    const std::vector<std::string> needed = DynamicEntries(kFloatPath, "(NEEDED)");
    EXPECT_THAT(needed, Contains("libCorvane.so"));
    EXPECT_THAT(needed, Not(Contains(StartsWith("libode"))));
    // The linker copies the SONAME into the NEEDED entry of whatever is linked against this
    // library, and the loader then searches for a file of that name.
    EXPECT_THAT(DynamicEntries(kFloatPath, "(SONAME)"), ::testing::ElementsAre(testing_support::kFloatChannelLibrary));
}

TEST(LibraryDependencies, HostLibraryNeedsNoPlugInAndNoOde) {
    for (const std::string& needed : DynamicEntries(kHostPath, "(NEEDED)")) {
        EXPECT_THAT(needed, Not(StartsWith("libode"))) << needed;
        // A plug-in is recognised by the hyphen in its file name alone, so a needed library of
        // another kind with a hyphen in its name would be refused as well.
        EXPECT_THAT(needed, Not(HasSubstr("-"))) << needed << " looks like a plug-in";
    }
}

TEST(LibraryDependencies, CompanionsNeedTheHostLibraryAndOde) {
    const std::vector<std::string> needed = DynamicEntries(kCompanionsPath, "(NEEDED)");
    EXPECT_THAT(needed, Contains("libCorvane.so"));
    // Matched by prefix, because the recorded name may carry a version after ".so".
    EXPECT_THAT(needed, Contains(StartsWith("libode.so")));
}

// An empty run path entry (a leading, trailing or doubled ':') is the
// current directory: the loader would take a library planted there before
// the system's.
TEST(RunPaths, NameOnlyFoldersBesideTheBinaryAndNeverTheCurrentDirectory) {
    for (const std::string& path :
         {PluginPath(testing_support::kCommandLibrary), PluginPath(testing_support::kInfoValueLibrary), kFloatPath,
          kHostPath, kCompanionsPath, std::string(BIN_DIR) + "/channel-host"}) {
        // The older RPATH is searched even before LD_LIBRARY_PATH, so only RUNPATH entries are
        // accepted. A binary with neither passes.
        EXPECT_THAT(DynamicEntries(path, "(RPATH)"), ::testing::IsEmpty()) << path;
        for (const std::string& runpath : DynamicEntries(path, "(RUNPATH)")) {
            for (const std::string& e : testing_support::RunPathFolders(runpath)) {
                // The loader replaces $ORIGIN with the folder of the binary itself. An empty entry
                // does not start with it, and neither does an absolute or a plain relative folder,
                // so this one check refuses them all.
                EXPECT_THAT(e, StartsWith("$ORIGIN")) << path << ": run path \"" << runpath << "\"";
            }
        }
    }
}

}  // namespace
