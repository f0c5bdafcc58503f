// No evaluation of a command channel allocates: every command number, in
// range and out of it, with every operand present and with none, over many
// frames of a real world; and the counter sees the plug-ins' own calls of
// the allocator.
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
    for (int32_t n : NumbersThrough(16)) {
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
    RunFrames(kAllocationFrames, [&] {
        for (size_t i = 0; i < cases.size(); ++i) {
            Kel_Channel* channel = cases[i].channel;
            const AllocationTally t = TallyOf([channel] { channel->CallChannel(); });
            measured[i].total.allocations += t.allocations;
            measured[i].total.releases += t.releases;
        }
    });
    EXPECT_EQ(DescribeAllocations(measured), "") << "evaluations that touched the heap";
}

}  // namespace
