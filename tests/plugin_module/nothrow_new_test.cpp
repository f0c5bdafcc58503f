// InitDLL answers null, constructing nothing, when the non-throwing global
// allocator fails. This executable replaces the global allocation operators
// (exported, so the plug-ins bind to them) and makes them fail on demand.
#include <gtest/gtest.h>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "corvane_host.h"
#include "malloc_operators.h"
#include "plugin_paths.h"
#include "shared_library.h"
#include "spy_channels.h"

namespace {

using testing_support::g_allocatorWatch;
using testing_support::PluginPath;
using testing_support::SharedLibrary;
using testing_support::SpyService;

struct PluginRow {
    const char* label;
    const std::string* file;
    GUID type;
    GUID baseType;
    size_t objectSize;
};
void PrintTo(const PluginRow& c, std::ostream* out) { *out << c.label; }

const PluginRow kPlugins[] = {
    {"Command", &testing_support::kCommandLibrary, GUID_OdeCommand, GUID_OdeCommand, sizeof(Tev_ODE_Action)},
    {"InfoValue", &testing_support::kInfoValueLibrary, GUID_OdeInfoValue, GUID_FloatChannel, sizeof(Tev_ODE_InfoValue)},
};

class InitDllAllocationTest : public ::testing::TestWithParam<PluginRow> {};

TEST_P(InitDllAllocationTest, AnswersNullAndConstructsNothingWhenTheAllocatorFails) {
    SharedLibrary library(PluginPath(*GetParam().file));
    ASSERT_TRUE(library.IsOpen()) << library.Error();
    auto initDll = library.FunctionNamed<Kel_Channel* (*)()>("InitDLL");
    ASSERT_NE(initDll, nullptr);
    SpyService service;
    corvane::Host host;
    host.RegisterSharedObject(GUID_OdeService, &service);
    host.SetJournalling(true);

    g_allocatorWatch.refused = 0;
    g_allocatorWatch.refuseNothrow = true;
    Kel_Channel* refused = initDll();
    g_allocatorWatch.refuseNothrow = false;

    EXPECT_EQ(refused, nullptr);
    // The refusal reached the library's request for one channel object.
    EXPECT_EQ(g_allocatorWatch.refused, 1);
    EXPECT_EQ(g_allocatorWatch.refusedSize, GetParam().objectSize);
    // No constructor ran: a constructor's first host call would show here.
    EXPECT_TRUE(host.Journal().empty());

    // The same library with memory to spare makes a channel, which the host
    // destroys through its virtual destructor.
    Kel_Channel* channel = initDll();
    ASSERT_NE(channel, nullptr);
    EXPECT_FALSE(host.Journal().empty());
    host.Adopt(channel, GetParam().type, GetParam().baseType);
}

INSTANTIATE_TEST_SUITE_P(Plugins, InitDllAllocationTest, ::testing::ValuesIn(kPlugins),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
