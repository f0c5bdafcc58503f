// No evaluation of a command or info value channel allocates: every command
// and operation number, in range and out of it, with every operand present
// and with none, and the render-gated GetFloat, over many frames of a real
// world. The plug-ins are loaded by file name; the allocator is counted
// process-wide (allocation_counter.h), so the host's lookups and the
// companions' answers on these paths are held to the same rule.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "allocation_counter.h"
#include "corvane_host.h"
#include "float_channel.h"
#include "ode_companions_standin.h"
#include "plugin_paths.h"

namespace {

using perf_testing::AllocationCountingAvailable;
using perf_testing::AllocationTally;
using perf_testing::CurrentAllocationTally;

constexpr int kFrames = 200;
const int32_t kOutOfRange[] = {-1, INT32_MIN, INT32_MAX};

// The allocations and releases made by one call of `evaluate`.
template <class Evaluate>
AllocationTally TallyOf(Evaluate evaluate) {
    const AllocationTally before = CurrentAllocationTally();
    evaluate();
    const AllocationTally after = CurrentAllocationTally();
    return {after.allocations - before.allocations, after.releases - before.releases,
            after.nothrowNews - before.nothrowNews};
}

// A scene with both plug-ins loaded and one set of operands of every kind,
// on the companion stand-ins' world.
class EvaluationAllocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!AllocationCountingAvailable()) GTEST_SKIP() << "the sanitizer's allocator is not counted";
        companions::RegisterCompanions(host, service);
        for (const std::string& file : {testing_support::kCommandLibrary, testing_support::kInfoValueLibrary}) {
            std::string error;
            ASSERT_NE(host.LoadPlugin(testing_support::PluginPath(file), &error), nullptr) << error;
        }

        auto* box = static_cast<companions::BodyChannel*>(host.Create(GUID_OdeBody));
        ASSERT_NE(box, nullptr);
        companions::BodyDescription description = companions::BodyDescription::Box(1.0, 1.0, 1.0, 2.0);
        description.position[2] = 0.5;
        ASSERT_TRUE(box->MakeBody(description));
        body = box;
        force = NewVector({0.0f, 0.0f, -9.81f});
        point = NewVector({0.1f, 0.0f, 0.5f});
        // 0.25 is a usable value for every service setting and addresses
        // element 0 when it is an index.
        first = NewFloat(0.25f);
        second = NewFloat(0.8f);
        object = host.Create(GUID_OdeObject);
        ASSERT_NE(object, nullptr);
        ASSERT_TRUE(host.Link(object, body));
    }

    Kel_Channel* NewVector(Vector value) {
        auto* vector = static_cast<companions::VectorValueChannel*>(host.Create(GUID_VectorChannel));
        vector->SetVector(value);
        return vector;
    }

    Kel_Channel* NewFloat(float value) {
        auto* channel = new Tev_FloatChannel();
        channel->SetFloat(value);
        return host.Adopt(channel, GUID_FloatChannel, GUID_FloatChannel);
    }

    Kel_Channel* NewCommand(int32_t action, const std::vector<Kel_Channel*>& operands) {
        auto* channel = static_cast<Tev_ODE_Action*>(host.Create(GUID_OdeCommand));
        channel->SetODEAction(action);
        for (Kel_Channel* operand : operands) EXPECT_TRUE(host.Link(channel, operand));
        return channel;
    }

    Tev_FloatChannel* NewInfo(int32_t operation, const std::vector<Kel_Channel*>& operands) {
        auto* channel = static_cast<Tev_ODE_InfoValue*>(host.Create(GUID_OdeInfoValue));
        channel->SetOperationType(operation);
        for (Kel_Channel* operand : operands) EXPECT_TRUE(host.Link(channel, operand));
        return channel;
    }

    // Every operand a command can use; without the second float command 13
    // takes its all-elements form, with it the indexed one.
    std::vector<Kel_Channel*> AllOperands() const { return {body, force, point, first, second}; }
    std::vector<Kel_Channel*> AllButSecondFloat() const { return {body, force, point, first}; }

    // Runs `frames` frames: a new render count, `evaluate` (counted, per
    // channel, into *failures), then a world step (not counted).
    template <class Evaluate>
    void RunFrames(int frames, Evaluate evaluate) {
        for (int frame = 0; frame < frames; ++frame) {
            host.AdvanceRenderCount();
            evaluate();
            service.Step();
        }
    }

    // Declared first: the service outlives the host and its channels.
    companions::WorldService service;
    corvane::Host host;
    Kel_Channel* body = nullptr;
    Kel_Channel* force = nullptr;
    Kel_Channel* point = nullptr;
    Kel_Channel* first = nullptr;
    Kel_Channel* second = nullptr;
    Kel_Channel* object = nullptr;
};

struct Measured {
    std::string label;
    AllocationTally total;
};

std::string Describe(const std::vector<Measured>& measured) {
    std::string text;
    for (const Measured& m : measured) {
        if (m.total.allocations == 0 && m.total.releases == 0) continue;
        text += "  " + m.label + ": " + std::to_string(m.total.allocations) + " allocations, " +
                std::to_string(m.total.releases) + " releases\n";
    }
    return text;
}

TEST_F(EvaluationAllocationTest, TheCounterSeesTheNonThrowingNewInsideAPlugin) {
    // InitDLL's object comes from the plug-in's own call of the non-throwing
    // global allocator, the only such call on this path: if the dlopen'ed
    // plug-ins' calls were not counted, every zero below would mean nothing.
    for (const GUID& type : {GUID_OdeCommand, GUID_OdeInfoValue}) {
        const AllocationTally made = TallyOf([&] { ASSERT_NE(host.Create(type), nullptr); });
        EXPECT_EQ(made.nothrowNews, 1);
        EXPECT_GE(made.allocations, 1);
    }
}

TEST_F(EvaluationAllocationTest, NoCommandAllocatesInAnyForm) {
    struct Case {
        std::string label;
        Kel_Channel* channel;
    };
    std::vector<Case> cases;
    std::vector<int32_t> numbers;
    for (int32_t n = 0; n <= 16; ++n) numbers.push_back(n);
    numbers.insert(numbers.end(), std::begin(kOutOfRange), std::end(kOutOfRange));
    for (int32_t n : numbers) {
        const std::string number = std::to_string(n);
        cases.push_back({"command " + number + ", every operand", NewCommand(n, AllOperands())});
        cases.push_back({"command " + number + ", no second float", NewCommand(n, AllButSecondFloat())});
        cases.push_back({"command " + number + ", no operand", NewCommand(n, {})});
    }
    // A float operand that is itself a channel of this system.
    Tev_FloatChannel* count = NewInfo(3, {});
    cases.push_back({"command 9 reading an info value", NewCommand(9, {count})});
    cases.push_back({"command 13 indexed by an info value", NewCommand(13, {count, second, body})});

    std::vector<Measured> measured;
    for (const Case& c : cases) measured.push_back({c.label, {0, 0, 0}});
    RunFrames(kFrames, [&] {
        for (size_t i = 0; i < cases.size(); ++i) {
            Kel_Channel* channel = cases[i].channel;
            const AllocationTally t = TallyOf([channel] { channel->CallChannel(); });
            measured[i].total.allocations += t.allocations;
            measured[i].total.releases += t.releases;
        }
    });
    EXPECT_EQ(Describe(measured), "") << "evaluations that touched the heap";
}

TEST_F(EvaluationAllocationTest, NoInfoOperationAllocatesComputedOrGated) {
    struct Case {
        std::string label;
        Tev_FloatChannel* channel;
    };
    std::vector<Case> cases;
    std::vector<int32_t> numbers;
    for (int32_t n = 0; n <= 15; ++n) numbers.push_back(n);
    numbers.insert(numbers.end(), std::begin(kOutOfRange), std::end(kOutOfRange));
    for (int32_t n : numbers) {
        const std::string number = std::to_string(n);
        cases.push_back({"operation " + number + ", every operand", NewInfo(n, {object, body, point})});
        cases.push_back({"operation " + number + ", no operand", NewInfo(n, {})});
    }

    // Each frame every channel is asked twice: the first call computes, the
    // second is stopped by the render gate.
    std::vector<Measured> computed, gated;
    for (const Case& c : cases) {
        computed.push_back({c.label, {0, 0, 0}});
        gated.push_back({c.label + ", gated", {0, 0, 0}});
    }
    // Stored so that no call can be dropped.
    volatile float sink = 0.0f;
    RunFrames(kFrames, [&] {
        for (size_t i = 0; i < cases.size(); ++i) {
            Tev_FloatChannel* channel = cases[i].channel;
            for (Measured* m : {&computed[i], &gated[i]}) {
                const AllocationTally t = TallyOf([&] { sink = channel->GetFloat(); });
                m->total.allocations += t.allocations;
                m->total.releases += t.releases;
            }
        }
    });
    EXPECT_EQ(Describe(computed), "") << "computing evaluations that touched the heap";
    EXPECT_EQ(Describe(gated), "") << "gated evaluations that touched the heap";
}

}  // namespace
