// Each plug-in and the float channel library loaded and unloaded a thousand
// times, with channels created, copied, saved, loaded and destroyed in every
// round: the library must really leave the process each time, and neither
// memory nor anything else may pile up (LeakSanitizer sees leaks in the
// sanitizer build; the resident size is compared in the others).
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "corvane_host.h"
#include "elf_tools.h"
#include "float_channel.h"
#include "ode_companions_standin.h"
#include "plugin_paths.h"

namespace {

using testing_support::PluginPath;
using testing_support::StandInPath;

constexpr int kRounds = 1000;
// Rounds before the resident size is first taken: allocator arenas and the
// loader's caches settle in the first ones.
constexpr int kWarmUpRounds = 50;
constexpr long kGrowthToleranceKb = 1024;

struct Library {
    const char* name;
    std::string path;
    GUID type;
    size_t objectSize;
    const char* copyConstructor;
    const char* copyAssignment;
};

const Library kLibraries[] = {
    {"CommandLibrary", PluginPath(testing_support::kCommandLibrary), GUID_OdeCommand, sizeof(Tev_ODE_Action),
     "_ZN14Tev_ODE_ActionC1ERKS_", "_ZN14Tev_ODE_ActionaSERKS_"},
    {"InfoValueLibrary", PluginPath(testing_support::kInfoValueLibrary), GUID_OdeInfoValue, sizeof(Tev_ODE_InfoValue),
     "_ZN17Tev_ODE_InfoValueC1ERKS_", "_ZN17Tev_ODE_InfoValueaSERKS_"},
    {"FloatChannelLibrary", StandInPath(testing_support::kFloatChannelLibrary), GUID_FloatChannel,
     sizeof(Tev_FloatChannel), "_ZN16Tev_FloatChannelC1ERKS_", "_ZN16Tev_FloatChannelaSERKS_"},
};

void PrintTo(const Library& library, std::ostream* out) { *out << library.name; }

const std::string kFloatPath = StandInPath(testing_support::kFloatChannelLibrary);

bool IsLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

using CopyConstructor = void (*)(void* self, const void* other);
using CopyAssignment = void* (*)(void* self, const void* other);

// One round: a fresh host opens the library, makes, copies, saves, loads and
// destroys channels, and closes the library when it goes.
void Round(const Library& library, companions::WorldService& service) {
    corvane::Host host;
    companions::RegisterCompanions(host, service);
    std::string error;
    // The info value library cannot load without its base class's library.
    if (library.path != kFloatPath) {
        ASSERT_NE(host.LoadPlugin(kFloatPath, &error), nullptr) << error;
    }
    const corvane::PluginLibrary* plugin = host.LoadPlugin(library.path, &error);
    ASSERT_NE(plugin, nullptr) << error;
    auto copyConstruct = reinterpret_cast<CopyConstructor>(dlsym(plugin->handle, library.copyConstructor));
    auto assign = reinterpret_cast<CopyAssignment>(dlsym(plugin->handle, library.copyAssignment));
    ASSERT_NE(copyConstruct, nullptr);
    ASSERT_NE(assign, nullptr);

    Kel_Channel* first = host.Create(library.type);
    Kel_Channel* second = host.Create(library.type);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->SetChannelName("first");
    Kel_Channel* vector = host.Create(GUID_VectorChannel);
    ASSERT_TRUE(host.Link(first, vector));
    void* copy = ::operator new(library.objectSize);
    copyConstruct(copy, first);
    EXPECT_EQ(assign(second, copy), second);
    delete static_cast<Kel_Channel*>(copy);

    std::vector<uint8_t> saved, again;
    ASSERT_TRUE(host.SaveToBytes(&saved, &error, {'x'})) << error;
    ASSERT_TRUE(host.LoadFromBytes(saved, &error)) << error;
    ASSERT_TRUE(host.SaveToBytes(&again, &error, {'x'})) << error;
    EXPECT_EQ(again, saved);
    host.Destroy(host.Channels().front());
}

class LoadUnload : public ::testing::TestWithParam<Library> {
protected:
    companions::WorldService service_;
};

TEST_P(LoadUnload, AThousandRoundsLeaveNothingBehind) {
    const Library& library = GetParam();
    ASSERT_FALSE(IsLoaded(library.path)) << "loaded before the first round";
    long warmResidentKb = 0;
    for (int round = 0; round < kRounds; ++round) {
        Round(library, service_);
        if (HasFatalFailure()) return;
        ASSERT_FALSE(IsLoaded(library.path)) << "still loaded after round " << round;
        ASSERT_FALSE(IsLoaded(kFloatPath)) << "float channel library still loaded after round " << round;
        if (round + 1 == kWarmUpRounds) warmResidentKb = ResidentKb();
    }
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine holds freed memory back on purpose; leaks
    // are LeakSanitizer's to report at exit.
    (void)warmResidentKb;
#else
    EXPECT_LE(ResidentKb() - warmResidentKb, kGrowthToleranceKb)
        << "resident size grew from " << warmResidentKb << " KiB over " << kRounds - kWarmUpRounds << " rounds";
#endif
}

INSTANTIATE_TEST_SUITE_P(Libraries, LoadUnload, ::testing::ValuesIn(kLibraries),
                         [](const ::testing::TestParamInfo<Library>& info) { return std::string(info.param.name); });

// A symbol bound STB_GNU_UNIQUE (an inline function's static, a template's
// static member) pins its library: dlclose then unloads nothing. Only the
// libraries a host opens and closes are held to this; the host library,
// linked by the host program, carries some of libstdc++'s (std::to_string's
// digit table) and is never unloaded.
TEST(UnloadableLibraries, ExportNoUniqueSymbols) {
    for (const std::string& path :
         {PluginPath(testing_support::kCommandLibrary), PluginPath(testing_support::kInfoValueLibrary), kFloatPath}) {
        const std::string output = testing_support::RunTool("readelf -sW --dyn-syms '" + path + "'");
        EXPECT_THAT(output, ::testing::HasSubstr("Symbol table")) << path;
        EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr(" UNIQUE "))) << path;
    }
}

}  // namespace
