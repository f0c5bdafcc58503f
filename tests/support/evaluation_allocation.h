// The fixture of the tests that no evaluation allocates: both plug-ins
// loaded by file name, one set of operands of every kind on the companion
// stand-ins' world, and the allocator counted process-wide
// (allocation_counter.h), so that the host's lookups and the companions'
// answers on these paths are held to the same rule.
#ifndef TESTING_SUPPORT_EVALUATION_ALLOCATION_H
#define TESTING_SUPPORT_EVALUATION_ALLOCATION_H

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "allocation_counter.h"
#include "corvane_host.h"
#include "float_channel.h"
#include "ode_companions_standin.h"
#include "plugin_paths.h"

namespace testing_support {


constexpr int kAllocationFrames = 200;
inline const int32_t kOutOfRangeNumbers[] = {-1, INT32_MIN, INT32_MAX};

// 0 to `last` (one past the table), then the numbers out of any range.
inline std::vector<int32_t> NumbersThrough(int32_t last) {
    std::vector<int32_t> numbers;
    for (int32_t n = 0; n <= last; ++n) numbers.push_back(n);
    numbers.insert(numbers.end(), std::begin(kOutOfRangeNumbers), std::end(kOutOfRangeNumbers));
    return numbers;
}

// The allocations and releases made by one call of `evaluate`.
template <class Evaluate>
inline AllocationTally TallyOf(Evaluate evaluate) {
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

inline std::string DescribeAllocations(const std::vector<Measured>& measured) {
    std::string text;
    for (const Measured& m : measured) {
        if (m.total.allocations == 0 && m.total.releases == 0) continue;
        text += "  " + m.label + ": " + std::to_string(m.total.allocations) + " allocations, " +
                std::to_string(m.total.releases) + " releases\n";
    }
    return text;
}

}  // namespace testing_support

#endif
