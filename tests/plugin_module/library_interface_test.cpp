// The one table of what every library shows the dynamic linker: its exports
// (exactly), its strong imports (the host's declared operations, the float
// channel class, ODE's eight force functions and a short list of runtime
// symbols, nothing else), and the virtual table of each class that crosses
// a library boundary, slot by slot. A new export or import fails with its
// name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "elf_tools.h"
#include "plugin_paths.h"
#include "shared_library.h"
#include "vtable_reader.h"

namespace {

using testing_support::IsSanitizerSymbol;
using testing_support::PluginPath;
using testing_support::SharedLibrary;
using testing_support::StandInPath;
using testing_support::VirtualTableReader;

const std::string kCommandPath = PluginPath(testing_support::kCommandLibrary);
const std::string kInfoPath = PluginPath(testing_support::kInfoValueLibrary);
const std::string kHostPath = StandInPath("libCorvane.so");
const std::string kFloatPath = StandInPath(testing_support::kFloatChannelLibrary);
const std::string kCompanionsPath = StandInPath("libOdeCompanions.so");

using Names = std::set<std::string>;

// A class exported whole (constructors, destructors, copy assignment,
// virtual table, type information) under its mangled name `m` (length and
// name, "14Tev_ODE_Action"), with the virtual operations it declares or
// overrides.
Names WholeClass(const std::string& m, const Names& operations) {
    Names names = {"_ZN" + m + "C1Ev",
                   "_ZN" + m + "C2Ev",
                   "_ZN" + m + "C1ERKS_",
                   "_ZN" + m + "C2ERKS_",
                   "_ZN" + m + "D0Ev",
                   "_ZN" + m + "D1Ev",
                   "_ZN" + m + "D2Ev",
                   "_ZN" + m + "aSERKS_",
                   "_ZTV" + m,
                   "_ZTI" + m,
                   "_ZTS" + m};
    for (const std::string& operation : operations) names.insert("_ZN" + m + operation);
    return names;
}

Names Union(Names a, const Names& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// What the host library may be asked for: the declared operations, and
// what Kel_Channel brings as a base class.
const Names kHostImports =
    Union(WholeClass(
              "11Kel_Channel",
              {"11CallChannelEv", "17OneTimeInitializeEv", "7DoEventEim", "14GetChannelTypeEv",
               "11SaveChannelER12KelFileSaver", "11LoadChannelER13KelFileLoaderP16Kel_ChannelGroup",
               "23SetChannelInterfaceTypeEi", "21GetChannelFromChannelEPS_P9ChildInfo", "12GetTimeStampEv",
               "12SetTimeStampEv", "16DoDependencyInitEP8Kel_List", "14SetChannelNameEPKc", "21SetChildCreationCountEi",
               "18SetChildCreateTypeE13ChildCreationi", "20GetChildFromLinkGuidE4GUIDi", "16CheckRenderCountEv"}),
          {"_ZN10PluginHost15GetSharedObjectE4GUIDi", "_ZN12KelFileSaver7SaveTagEPKc",
           "_ZN12KelFileSaver13SaveBlockSizeEm", "_ZN12KelFileSaver14SaveDataToFileEPKvm",
           "_ZN13KelFileLoader12GetInfoIfTagEPc", "_ZN13KelFileLoader20CopyTagDataToPointerEPv"});

// What the info value library may take of the float channel class.
const Names kFloatImports = WholeClass(
    "16Tev_FloatChannel", {"11CallChannelEv", "11GetOldFloatEv", "8SetFloatEf", "15GetDefaultFloatEv",
                           "15SetDefaultFloatEf", "22GetDefaultFloatSettingEv", "22SetDefaultFloatSettingEb"});

const Names kOdeForceFunctions = {"dBodyAddForce",         "dBodyAddTorque",          "dBodyAddRelForce",
                                  "dBodyAddRelTorque",     "dBodyAddForceAtPos",      "dBodyAddForceAtRelPos",
                                  "dBodyAddRelForceAtPos", "dBodyAddRelForceAtRelPos"};

// The C and C++ runtime: the non-throwing allocator, type information of
// derived classes, unwinding, and the few C functions the channels call.
const Names kRuntimeImports = {"_ZnwmRKSt9nothrow_t",
                               "_ZdlPvRKSt9nothrow_t",
                               "_ZdlPvm",
                               "_ZdlPv",
                               "_ZSt7nothrow",
                               "_ZTVN10__cxxabiv117__class_type_infoE",
                               "_ZTVN10__cxxabiv120__si_class_type_infoE",
                               "_Unwind_Resume",
                               "__gxx_personality_v0",
                               "strncpy",
                               "memcpy",
                               "memset",
                               "sqrt",
                               "sqrtf",
                               "__stack_chk_fail"};

struct LibraryCase {
    const char* name;
    std::string path;
    Names exports;      // exactly these (sanitizer hooks aside)
    Names hostImports;  // allowed from the host library
    Names floatImports;
    Names odeImports;  // exactly these
};

void PrintTo(const LibraryCase& library, std::ostream* out) { *out << library.name; }

const LibraryCase kLibraries[] = {
    {"Command",
     kCommandPath,
     Union({"GetType", "InitDLL"}, WholeClass("14Tev_ODE_Action", {"11CallChannelEv", "11SaveChannelER12KelFileSaver",
                                                                   "11LoadChannelER13KelFileLoaderP16Kel_ChannelGroup",
                                                                   "12SetODEActionEi", "12GetODEActionEv"})),
     kHostImports,
     {},
     kOdeForceFunctions},
    {"InfoValue",
     kInfoPath,
     Union({"GetType", "InitDLL"},
           WholeClass("17Tev_ODE_InfoValue", {"8GetFloatEv", "11SaveChannelER12KelFileSaver",
                                              "11LoadChannelER13KelFileLoaderP16Kel_ChannelGroup",
                                              "16SetOperationTypeEi", "16GetOperationTypeEv"})),
     kHostImports,
     kFloatImports,
     {}},
    // The stand-in float channel library exports the class whole, with its
    // "FLTV" overrides.
    {"FloatChannel",
     kFloatPath,
     Union({"GetType", "InitDLL"},
           WholeClass(
               "16Tev_FloatChannel",
               {"11CallChannelEv", "11SaveChannelER12KelFileSaver", "11LoadChannelER13KelFileLoaderP16Kel_ChannelGroup",
                "8GetFloatEv", "11GetOldFloatEv", "8SetFloatEf", "15GetDefaultFloatEv", "15SetDefaultFloatEf",
                "22GetDefaultFloatSettingEv", "22SetDefaultFloatSettingEb"})),
     kHostImports,
     {},
     {}},
};

class LibraryInterface : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(LibraryInterface, ExportsExactlyTheEntryFunctionsAndTheWholeClass) {
    const LibraryCase& library = GetParam();
    const Names defined = testing_support::DefinedDynamicSymbols(library.path);
    ASSERT_FALSE(defined.empty()) << "nm found nothing in " << library.path;
    for (const std::string& name : library.exports) EXPECT_EQ(defined.count(name), 1u) << "not exported: " << name;
    for (const std::string& name : defined) {
        if (IsSanitizerSymbol(name)) continue;
        EXPECT_EQ(library.exports.count(name), 1u) << "exported but not part of the interface: " << name;
    }
}

TEST_P(LibraryInterface, ImportsOnlyDeclaredOperationsAndExactlyItsOdeFunctions) {
    const LibraryCase& library = GetParam();
    Names ode;
    for (const std::string& name : testing_support::StrongUndefinedDynamicSymbols(library.path)) {
        const bool fromOde = name.size() > 1 && name[0] == 'd' && std::isupper(static_cast<unsigned char>(name[1]));
        if (fromOde) {
            ode.insert(name);
            continue;
        }
        if (IsSanitizerSymbol(name) || name.rfind("__sanitizer", 0) == 0) continue;
        const bool allowed = library.hostImports.count(name) == 1 || library.floatImports.count(name) == 1 ||
                             kRuntimeImports.count(name) == 1;
        EXPECT_TRUE(allowed) << "imports " << name;
    }
    EXPECT_EQ(ode, library.odeImports);
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, LibraryInterface, ::testing::ValuesIn(kLibraries),
                         [](const ::testing::TestParamInfo<LibraryCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Virtual tables ------------------------------------------------------------------

enum class Home { Host, Float, Companions, Command, Info };

struct Slot {
    const char* symbol;
    Home home;
};

struct VirtualTable {
    const char* name;
    Home home;
    const char* table;
    std::vector<Slot> slots;  // from index 2, after offset to top and type information
};

void PrintTo(const VirtualTable& table, std::ostream* out) { *out << table.name; }

// Kel_Channel's operations after the two destructor slots, with the
// overrides of a class that replaces only saving and loading.
std::vector<Slot> ChannelSlots(const char* destructorD1, const char* destructorD0, const char* save, const char* load,
                               Home home, const char* call = "_ZN11Kel_Channel11CallChannelEv",
                               Home callHome = Home::Host) {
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

std::vector<Slot> Append(std::vector<Slot> slots, const std::vector<Slot>& more) {
    slots.insert(slots.end(), more.begin(), more.end());
    return slots;
}

const VirtualTable kTables[] = {
    {"Command", Home::Command, "_ZTV14Tev_ODE_Action",
     Append(ChannelSlots("_ZN14Tev_ODE_ActionD1Ev", "_ZN14Tev_ODE_ActionD0Ev",
                         "_ZN14Tev_ODE_Action11SaveChannelER12KelFileSaver",
                         "_ZN14Tev_ODE_Action11LoadChannelER13KelFileLoaderP16Kel_ChannelGroup", Home::Command,
                         "_ZN14Tev_ODE_Action11CallChannelEv", Home::Command),
            {{"_ZN14Tev_ODE_Action12SetODEActionEi", Home::Command},
             {"_ZN14Tev_ODE_Action12GetODEActionEv", Home::Command}})},
    // The float channel's order with GetFloat overridden; the base's other
    // operations and CallChannel come from the float channel library.
    {"InfoValue", Home::Info, "_ZTV17Tev_ODE_InfoValue",
     Append(ChannelSlots("_ZN17Tev_ODE_InfoValueD1Ev", "_ZN17Tev_ODE_InfoValueD0Ev",
                         "_ZN17Tev_ODE_InfoValue11SaveChannelER12KelFileSaver",
                         "_ZN17Tev_ODE_InfoValue11LoadChannelER13KelFileLoaderP16Kel_ChannelGroup", Home::Info,
                         "_ZN16Tev_FloatChannel11CallChannelEv", Home::Float),
            {{"_ZN17Tev_ODE_InfoValue8GetFloatEv", Home::Info},
             {"_ZN16Tev_FloatChannel11GetOldFloatEv", Home::Float},
             {"_ZN16Tev_FloatChannel8SetFloatEf", Home::Float},
             {"_ZN16Tev_FloatChannel15GetDefaultFloatEv", Home::Float},
             {"_ZN16Tev_FloatChannel15SetDefaultFloatEf", Home::Float},
             {"_ZN16Tev_FloatChannel22GetDefaultFloatSettingEv", Home::Float},
             {"_ZN16Tev_FloatChannel22SetDefaultFloatSettingEb", Home::Float},
             {"_ZN17Tev_ODE_InfoValue16SetOperationTypeEi", Home::Info},
             {"_ZN17Tev_ODE_InfoValue16GetOperationTypeEv", Home::Info}})},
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
    SharedLibrary host(kHostPath), floats(kFloatPath), companions(kCompanionsPath), command(kCommandPath),
        info(kInfoPath);
    for (const SharedLibrary* library : {&host, &floats, &companions, &command, &info})
        ASSERT_TRUE(library->IsOpen()) << library->Error();
    auto library = [&](Home home) -> const SharedLibrary& {
        switch (home) {
            case Home::Host:
                return host;
            case Home::Float:
                return floats;
            case Home::Companions:
                return companions;
            case Home::Command:
                return command;
            case Home::Info:
                return info;
        }
        return host;
    };
    const VirtualTable& expected = GetParam();
    const VirtualTableReader table(library(expected.home).Symbol(expected.table));
    ASSERT_TRUE(table.Found()) << expected.table;
    for (size_t i = 0; i < expected.slots.size(); ++i) {
        const Slot& slot = expected.slots[i];
        void* const function = library(slot.home).Symbol(slot.symbol);
        ASSERT_NE(function, nullptr) << slot.symbol;
        ASSERT_FALSE(testing_support::LibraryFileAt(table.Slot(i)).empty())
            << "slot " << i << " points into no library";
        const char* const named = testing_support::SymbolNameAt(table.Slot(i));
        EXPECT_EQ(table.Slot(i), function)
            << "slot " << i << " holds " << (named ? named : "?") << ", not " << slot.symbol;
        // Resolved by name as well: either the expected symbol or one that
        // shares its address (identical functions may be folded into one).
        EXPECT_TRUE(testing_support::NamesTheSlot(named, slot.symbol) ||
                    (named != nullptr && library(slot.home).Symbol(named) == function))
            << "slot " << i << " is named " << (named ? named : "?");
    }
    const std::optional<size_t> bytes = table.SymbolBytes();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, VirtualTableReader::BytesFor(expected.slots.size())) << "the table holds other slots than these";
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, VirtualTableOrder, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<VirtualTable>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
