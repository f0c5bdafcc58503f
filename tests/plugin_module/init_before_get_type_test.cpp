// InitDLL called on a freshly loaded library, before anything has asked for
// GetType, still makes a complete, working channel. Its own executable: every
// test in it must meet libraries that no GetType call has touched yet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "corvane_host.h"
#include "plugin_paths.h"
#include "shared_library.h"
#include "spy_channels.h"

namespace {

using corvane::JournalEntry;
using ::testing::ElementsAre;
using testing_support::CallLog;
using testing_support::PluginPath;
using testing_support::SharedLibrary;
using testing_support::SpyService;
using testing_support::SpyVector;

using InitDll = Kel_Channel* (*)();
using GetType = TypeDescriptor* (*)();

// Keeps only the kind of each call, in journal order, so a test can compare the whole sequence
// without its texts, numbers or channels.
std::vector<JournalEntry::Call> CallsOf(const std::vector<JournalEntry>& journal) {
    std::vector<JournalEntry::Call> calls;
    for (const JournalEntry& entry : journal) calls.push_back(entry.call);
    return calls;
}

// Locals are destroyed in reverse order, so the library and the service are declared before the
// host: the channel's code lives in the library, and the channel holds a plain pointer to the
// service.
TEST(InitDllBeforeGetType, MakesAWorkingCommandChannel) {
    SharedLibrary library(PluginPath(testing_support::kCommandLibrary));
    ASSERT_TRUE(library.IsOpen()) << library.Error();
    SpyService service;
    corvane::Host host;
    host.RegisterSharedObject(GUID_OdeService, &service);
    // Must be on before InitDLL runs, or calls made while the channel is being built would be
    // missing from the sequence checked below.
    host.SetJournalling(true);

    Kel_Channel* channel = library.FunctionNamed<InitDll>("InitDLL")();
    ASSERT_NE(channel, nullptr);
    // The test supplies both GUIDs itself, because reading them from the descriptor would mean
    // calling GetType too early.
    host.Adopt(channel, GUID_OdeCommand, GUID_OdeCommand);
    // The match is exact: an extra, missing or reordered call fails.
    EXPECT_THAT(CallsOf(host.Journal()),
                ElementsAre(JournalEntry::Call::SetChannelName, JournalEntry::Call::SetChildCreationCount,
                            JournalEntry::Call::SetChildCreateType, JournalEntry::Call::GetSharedObject));
    EXPECT_STREQ(corvane::ChannelName(*channel), "ODE Command");

    auto* command = static_cast<Tev_ODE_Action*>(channel);
    EXPECT_EQ(command->GetODEAction(), 0);
    EXPECT_EQ(command->m_ODEService, &service);

    // It evaluates: command 8 hands its vector operand to the service.
    CallLog log(host);
    auto* gravity = new SpyVector(log, "v0", Vector{0.0f, 0.0f, -9.81f});
    host.Adopt(gravity, GUID_VectorChannel, GUID_VectorChannel);
    ASSERT_TRUE(host.Link(channel, gravity));
    command->SetODEAction(8);
    channel->CallChannel();
    EXPECT_EQ(service.settings, 1);
    // Exact comparison works because the value is passed on without arithmetic.
    EXPECT_EQ(service.lastVector.z, -9.81f);

    // GetType, asked only now, still describes the type.
    const TypeDescriptor* type = library.FunctionNamed<GetType>("GetType")();
    EXPECT_STREQ(type->typeName, "ODE Command");
    EXPECT_TRUE(GuidEqual(type->typeGuid, GUID_OdeCommand));
}

TEST(InitDllBeforeGetType, MakesAWorkingInfoValueChannel) {
    SharedLibrary library(PluginPath(testing_support::kInfoValueLibrary));
    ASSERT_TRUE(library.IsOpen()) << library.Error();
    SpyService service;
    service.serviceCount = 7;
    corvane::Host host;
    host.RegisterSharedObject(GUID_OdeService, &service);

    Kel_Channel* channel = library.FunctionNamed<InitDll>("InitDLL")();
    ASSERT_NE(channel, nullptr);
    // Here the two GUIDs differ: the channel's own type, then the float channel type it derives
    // from, which the descriptor must confirm at the end.
    host.Adopt(channel, GUID_OdeInfoValue, GUID_FloatChannel);
    auto* info = static_cast<Tev_ODE_InfoValue*>(channel);
    EXPECT_EQ(info->GetOperationType(), 0);
    EXPECT_EQ(info->m_ODEService, &service);

    // It evaluates: operation 3 answers the service's count.
    info->SetOperationType(3);
    // The first evaluation computes without a new render count. The operation is set beforehand
    // because a later GetFloat in the same count would return the kept value. The integer count 7
    // comes back as exactly 7.0f.
    EXPECT_EQ(info->GetFloat(), 7.0f);

    const TypeDescriptor* type = library.FunctionNamed<GetType>("GetType")();
    EXPECT_STREQ(type->typeName, "ODE Info Value");
    EXPECT_TRUE(GuidEqual(type->baseTypeGuid, GUID_FloatChannel));
}

}  // namespace
