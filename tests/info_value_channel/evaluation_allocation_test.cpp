// No evaluation of an info value channel allocates: every operation number,
// in range and out of it, with every operand present and with none, computed
// and stopped by the render gate, over many frames of a real world.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluation_allocation.h"

namespace {

using testing_support::AllocationTally;
using testing_support::DescribeAllocations;
using testing_support::EvaluationAllocationTest;
using testing_support::kAllocationFrames;
using testing_support::Measured;
using testing_support::NumbersThrough;
using testing_support::TallyOf;

TEST_F(EvaluationAllocationTest, NoInfoOperationAllocatesComputedOrGated) {
    struct Case {
        std::string label;
        Tev_FloatChannel* channel;
    };
    std::vector<Case> cases;
    for (int32_t n : NumbersThrough(15)) {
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
    RunFrames(kAllocationFrames, [&] {
        for (size_t i = 0; i < cases.size(); ++i) {
            Tev_FloatChannel* channel = cases[i].channel;
            for (Measured* m : {&computed[i], &gated[i]}) {
                const AllocationTally t = TallyOf([&] { sink = channel->GetFloat(); });
                m->total.allocations += t.allocations;
                m->total.releases += t.releases;
            }
        }
    });
    EXPECT_EQ(DescribeAllocations(computed), "") << "computing evaluations that touched the heap";
    EXPECT_EQ(DescribeAllocations(gated), "") << "gated evaluations that touched the heap";
}

}  // namespace
