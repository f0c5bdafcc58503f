// The calls on every evaluation path (operand lookup and the render-count
// check) allocate nothing while the journal is off. Counts calls of the
// global allocator, which this executable replaces (exported, so that the
// host library calls the replacement).
#include <gtest/gtest.h>

#include <functional>

#include "corvane_host.h"
#include "malloc_operators.h"
#include "test_channels.h"

namespace {

using namespace corvane_test;

long AllocationsDuring(const std::function<void()>& work) {
    testing_support::g_allocatorWatch.allocations = 0;
    testing_support::g_allocatorWatch.counting = true;
    work();
    testing_support::g_allocatorWatch.counting = false;
    return testing_support::g_allocatorWatch.allocations;
}

TEST(EvaluationPath, LookupsAndRenderChecksAllocateNothingWhileTheJournalIsOff) {
    corvane::Host host;
    RegisterTestTypes(host);
    auto* parent = static_cast<ValueChannel*>(host.Create(kValueType));
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(host.Link(parent, host.Create(i % 2 == 0 ? kLeafType : kPlainType)));
    Kel_Channel* found = nullptr;
    auto evaluate = [&] {
        for (int frame = 0; frame < 100; ++frame) {
            found = parent->GetChildFromLinkGuid(kValueType, 3);  // a hit, through the base type
            found = parent->GetChildFromLinkGuid(kLeafType, 9) == nullptr ? found : nullptr;  // a miss
            parent->CheckRenderCount();
        }
    };

    EXPECT_EQ(AllocationsDuring(evaluate), 0);
    EXPECT_EQ(found, host.Children(parent)[6]);

    // The counter does see the journal's entries.
    host.SetJournalling(true);
    EXPECT_GT(AllocationsDuring(evaluate), 0);
}

}  // namespace
