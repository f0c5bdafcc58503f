// Both plug-ins loaded with RTLD_NOW into a host core that has exactly the
// declared interface (no loader size query) and a float base that overrides
// CallChannel only: they load, evaluate over real ODE bodies, and save and
// load their numbers. Also the channels' own contract where only a host
// without extras shows it: what the loader is asked before anything is
// copied, what the saver's answers change, and in which order a constructor
// sets its number.
#include "minimal_host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "malloc_operators.h"
#include "minimal_companions.h"
#include "minimal_host_support.h"
#include "plugin_paths.h"
#include "shared_library.h"

namespace {

using testing_support::g_allocatorWatch;
using namespace testing_support;

const std::string kMinimalFloat = std::string(MINIMAL_HOST_DIR) + "/" FLOAT_CHANNEL_LIBRARY_FILE;

// The libraries stay loaded for the whole run. The plain float base comes
// first and global, so that the info value library's import of the float
// channel library is the one already mapped.
struct Libraries {
    void* plainFloat = dlopen(kMinimalFloat.c_str(), RTLD_NOW | RTLD_GLOBAL);
    SharedLibrary command{testing_support::PluginPath(testing_support::kCommandLibrary)};
    SharedLibrary info{testing_support::PluginPath(testing_support::kInfoValueLibrary)};
};

Libraries& Loaded() {
    static Libraries* libraries = new Libraries;
    return *libraries;
}

class MinimalHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dInitODE2(0); }
    static void TearDownTestSuite() { dCloseODE(); }

    void SetUp() override {
        ASSERT_NE(Loaded().plainFloat, nullptr) << dlerror();
        ASSERT_TRUE(Loaded().command.IsOpen()) << Loaded().command.Error();
        ASSERT_TRUE(Loaded().info.IsOpen()) << Loaded().info.Error();
        MhReset();
        service_ = new MhWorldService;
        dWorldSetGravity(service_->m_World, 0, 0, 0);
        MhSetSharedObject(GUID_OdeService, service_);
    }
    void TearDown() override {
        for (Kel_Channel* channel : owned_) delete channel;
        delete service_;
        MhReset();
    }

    template <class T>
    T* Own(T* channel) {
        owned_.push_back(channel);
        return channel;
    }
    Tev_ODE_Action* NewCommand() { return Own(static_cast<Tev_ODE_Action*>(Create(Loaded().command))); }
    Tev_ODE_InfoValue* NewInfo() { return Own(static_cast<Tev_ODE_InfoValue*>(Create(Loaded().info))); }
    MhBodyChannel* NewBody(double mass = 2.0, std::array<double, 3> at = {0, 0, 0}) {
        auto* body = Own(new MhBodyChannel(*service_, 1, 1, 1, mass, at.data()));
        MhSetChannelType(body, GUID_OdeBody, GUID_OdeBody);
        return body;
    }
    MhVectorChannel* NewVector(Vector value) {
        auto* vector = Own(new MhVectorChannel(value));
        MhSetChannelType(vector, GUID_VectorChannel, GUID_VectorChannel);
        return vector;
    }

    MhWorldService* service_ = nullptr;
    std::vector<Kel_Channel*> owned_;
};

TEST_F(MinimalHost, IsTheHostAndFloatBaseThePlugInsAreBoundTo) {
    // Lookups in each plug-in's own scope: what its imports were bound to.
    EXPECT_EQ(MappedFile(Loaded().command.Symbol("_ZN11Kel_Channel14SetChannelNameEPKc")), kMinimalHostLibrary);
    EXPECT_EQ(MappedFile(Loaded().info.Symbol("_ZN11Kel_Channel20GetChildFromLinkGuidE4GUIDi")), kMinimalHostLibrary);
    EXPECT_EQ(MappedFile(Loaded().info.Symbol("_ZN16Tev_FloatChannelC2Ev")), kMinimalFloat);
    // This host has no size query, so the plug-ins' weak reference stays null.
    EXPECT_EQ(Loaded().command.Symbol("_ZN13KelFileLoader14GetTagDataSizeEv"), nullptr);
}

TEST_F(MinimalHost, CommandPushesARealBody) {
    MhBodyChannel* body = NewBody(2.0);
    Tev_ODE_Action* push = NewCommand();
    ASSERT_NE(push, nullptr);
    ASSERT_TRUE(MhLink(push, body) && MhLink(push, NewVector({4, 0, -2})));
    push->SetODEAction(static_cast<int>(OdeCommand::AddForce));
    push->CallChannel();
    const dReal* force = dBodyGetForce(body->m_Body);
    EXPECT_DOUBLE_EQ(force[0], 4.0);
    EXPECT_DOUBLE_EQ(force[2], -2.0);
    // One step of 0.1 s: v = F / m * dt.
    service_->SetServiceFloatA(0.1f);
    service_->Step();
    EXPECT_NEAR(dBodyGetLinearVel(body->m_Body)[0], 4.0 / 2.0 * 0.1, 1e-7);
}

TEST_F(MinimalHost, InfoValueMeasuresARealBodyOncePerRenderCount) {
    MhBodyChannel* body = NewBody();
    Tev_ODE_InfoValue* speed = NewInfo();
    ASSERT_NE(speed, nullptr);
    ASSERT_TRUE(MhLink(speed, body));
    speed->SetOperationType(static_cast<int>(InfoOperation::BodyVectorALength));  // speed
    dBodySetLinearVel(body->m_Body, 3, 4, 0);
    EXPECT_FLOAT_EQ(speed->GetFloat(), 5.0f);
    dBodySetLinearVel(body->m_Body, 0, 0, 1);
    EXPECT_FLOAT_EQ(speed->GetFloat(), 5.0f);  // same render count
    MhAdvanceRenderCount();
    EXPECT_FLOAT_EQ(speed->GetFloat(), 1.0f);
}

TEST_F(MinimalHost, InfoValueFeedsAServiceSettingThroughTheFloatType) {
    MhBodyChannel* body = NewBody(2.0, {0, 0, 0.25});
    Tev_ODE_InfoValue* height = NewInfo();
    auto* object = Own(new MhObjectChannel(body->m_Handle));
    MhSetChannelType(object, GUID_OdeObject, GUID_OdeObject);
    ASSERT_TRUE(MhLink(height, object));
    height->SetOperationType(static_cast<int>(InfoOperation::ObjectFloatC));  // height
    Tev_ODE_Action* setStep = NewCommand();
    ASSERT_TRUE(MhLink(setStep, height));                                   // found as a float operand by its base type
    setStep->SetODEAction(static_cast<int>(OdeCommand::SetServiceFloatA));  // step size
    setStep->CallChannel();
    EXPECT_FLOAT_EQ(service_->m_LastFloat[0], 0.25f);
}

// What differs between the two channels where saving and loading is
// concerned.
struct ChannelCase {
    const char* name;
    const char* tag;
    bool command;
};
const ChannelCase kChannels[] = {{"Command", "OAOT", true}, {"InfoValue", "NAOT", false}};

class MinimalHostFiles : public MinimalHost, public ::testing::WithParamInterface<ChannelCase> {
protected:
    Kel_Channel* NewChannel(int32_t number) {
        if (GetParam().command) {
            Tev_ODE_Action* channel = NewCommand();
            channel->SetODEAction(number);
            return channel;
        }
        Tev_ODE_InfoValue* channel = NewInfo();
        channel->SetOperationType(number);
        return channel;
    }
    int32_t NumberOf(Kel_Channel* channel) {
        return GetParam().command ? static_cast<Tev_ODE_Action*>(channel)->GetODEAction()
                                  : static_cast<Tev_ODE_InfoValue*>(channel)->GetOperationType();
    }
    std::vector<unsigned char> Save(Kel_Channel* channel, bool* answer) {
        std::vector<unsigned char> bytes(256);
        size_t used = 0;
        *answer = MhSave(channel, bytes.data(), bytes.size(), &used) != 0;
        bytes.resize(used);
        return bytes;
    }
};

TEST_P(MinimalHostFiles, RoundTripTheNumberInItsOwnBlock) {
    bool saved = false;
    Kel_Channel* source = NewChannel(-5);
    const std::vector<unsigned char> bytes = Save(source, &saved);
    ASSERT_TRUE(saved);
    const int32_t number = -5;
    EXPECT_EQ(bytes, Join(HostBlock(source), Block(GetParam().tag, &number, 4)));
    Kel_Channel* loaded = NewChannel(0);
    EXPECT_TRUE(MhLoad(loaded, bytes.data(), bytes.size()));
    EXPECT_EQ(NumberOf(loaded), -5);
}

TEST_P(MinimalHostFiles, LoadingLeavesTheNumberWithoutItsBlock) {
    const int32_t other = 9;
    Kel_Channel* channel = NewChannel(7);
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"no block after the host's", HostBlock(channel)},
        // A block of the same size under another tag must not be copied.
        {"a 4-byte block of another tag", Join(HostBlock(channel), Block("XXXX", &other, 4))},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(MhLoad(channel, c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_EQ(NumberOf(channel), 7) << c.what;
    }
}

TEST_P(MinimalHostFiles, AnswerOnlyForTheBasePart) {
    bool saved = false;
    MhSetFailures(MH_FAIL_OWN_BLOCKS);
    Kel_Channel* refused = NewChannel(3);
    EXPECT_EQ(Save(refused, &saved), HostBlock(refused));
    EXPECT_TRUE(saved) << "the saver's refusal of the channel's own block is not looked at";

    MhSetFailures(MH_FAIL_BASE_SAVE);
    EXPECT_TRUE(Save(NewChannel(3), &saved).empty());
    EXPECT_FALSE(saved);

    const int32_t number = 9;
    Kel_Channel* channel = NewChannel(7);
    const std::vector<unsigned char> bytes = Join(HostBlock(channel), Block(GetParam().tag, &number, 4));
    std::vector<std::string> calls;
    MhSetFailures(MH_FAIL_BASE_LOAD);
    MhSetCallHook(
        [](const char* operation, void* log) { static_cast<std::vector<std::string>*>(log)->push_back(operation); },
        &calls);
    EXPECT_FALSE(MhLoad(channel, bytes.data(), bytes.size()));
    EXPECT_EQ(NumberOf(channel), 7);
    EXPECT_TRUE(calls.empty()) << "asked the loader after the base part failed: " << calls.front();
}

INSTANTIATE_TEST_SUITE_P(BothChannels, MinimalHostFiles, ::testing::ValuesIn(kChannels),
                         [](const auto& info) { return std::string(info.param.name); });

// GetFloat answers the channel's own last value on every path that computes
// nothing, never the base's default value, even with the default setting on.
TEST_F(MinimalHost, InfoValueNeverAnswersTheBaseDefault) {
    MhBodyChannel* body = NewBody();
    Tev_ODE_InfoValue* speed = NewInfo();
    ASSERT_TRUE(MhLink(speed, body));
    speed->SetOperationType(static_cast<int>(InfoOperation::BodyVectorALength));
    dBodySetLinearVel(body->m_Body, 0, 1.5, 0);
    ASSERT_FLOAT_EQ(speed->GetFloat(), 1.5f);
    speed->SetDefaultFloat(123.0f);
    speed->SetDefaultFloatSetting(true);

    EXPECT_FLOAT_EQ(speed->GetFloat(), 1.5f) << "gated by the render count";
    MhAdvanceRenderCount();
    speed->SetOperationType(15);
    EXPECT_FLOAT_EQ(speed->GetFloat(), 1.5f) << "no such operation";
    MhAdvanceRenderCount();
    speed->SetOperationType(static_cast<int>(InfoOperation::PointVectorLength));  // its vector operand is missing
    EXPECT_FLOAT_EQ(speed->GetFloat(), 1.5f) << "missing operand";
}

// Each constructor sets its number at its own point among the host calls:
// the allocator fills the object with a pattern, and the hook reads the
// field inside every host call made while it is built.
struct Observation {
    std::string operation;
    int32_t number;
};
struct ConstructionWatch {
    size_t offset;
    std::vector<Observation> seen;
};

void Observe(const char* operation, void* context) {
    auto* watch = static_cast<ConstructionWatch*>(context);
    int32_t number = 0;
    std::memcpy(&number, static_cast<char*>(g_allocatorWatch.lastNothrow) + watch->offset, sizeof number);
    watch->seen.push_back({operation, number});
}

std::string Describe(const std::vector<Observation>& seen) {
    std::string text;
    for (const Observation& o : seen) text += o.operation + "=" + std::to_string(o.number) + " ";
    return text;
}

TEST_F(MinimalHost, ConstructorsSetTheirNumberWhereTheirContractSays) {
    const int32_t pattern = static_cast<int32_t>(0xA5A5A5A5u);
    auto watchConstruction = [&](const SharedLibrary& library, size_t offset) {
        ConstructionWatch watch{offset, {}};
        MhSetCallHook(Observe, &watch);
        g_allocatorWatch.fillNothrow = 0xA5;
        Kel_Channel* channel = Own(Create(library));
        g_allocatorWatch.fillNothrow = -1;
        MhSetCallHook(nullptr, nullptr);
        EXPECT_EQ(static_cast<void*>(channel), g_allocatorWatch.lastNothrow);
        return watch.seen;
    };
    Tev_ODE_Action* command = NewCommand();
    Tev_ODE_InfoValue* info = NewInfo();
    const size_t commandOffset = reinterpret_cast<char*>(&command->m_ODEAction) - reinterpret_cast<char*>(command);
    const size_t infoOffset = reinterpret_cast<char*>(&info->m_OperationType) - reinterpret_cast<char*>(info);

    const std::vector<Observation> commandSeen = watchConstruction(Loaded().command, commandOffset);
    const std::vector<Observation> commandExpected = {{"SetChannelName", pattern},
                                                      {"SetChildCreationCount", pattern},
                                                      {"SetChildCreateType", pattern},
                                                      {"GetSharedObject", 0}};
    ASSERT_EQ(commandSeen.size(), commandExpected.size()) << Describe(commandSeen);
    for (size_t i = 0; i < commandSeen.size(); ++i) {
        EXPECT_EQ(commandSeen[i].operation, commandExpected[i].operation);
        EXPECT_EQ(commandSeen[i].number, commandExpected[i].number) << "inside " << commandSeen[i].operation;
    }

    const std::vector<Observation> infoSeen = watchConstruction(Loaded().info, infoOffset);
    const std::vector<Observation> infoExpected = {
        {"SetChildCreationCount", 0}, {"SetChildCreateType", 0}, {"GetSharedObject", 0}};
    ASSERT_EQ(infoSeen.size(), infoExpected.size()) << Describe(infoSeen);
    for (size_t i = 0; i < infoSeen.size(); ++i) {
        EXPECT_EQ(infoSeen[i].operation, infoExpected[i].operation);
        EXPECT_EQ(infoSeen[i].number, infoExpected[i].number) << "inside " << infoSeen[i].operation;
    }
}

}  // namespace
