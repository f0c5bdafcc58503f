// The calls on every evaluation path (operand lookup and the render-count
// check) allocate nothing while the journal is off. Counts calls of the
// global allocator, which this executable replaces (linked with -rdynamic so
// that the host library calls the replacement).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>

#include "corvane_host.h"
#include "test_channels.h"

namespace {
bool g_counting = false;
long g_allocations = 0;

void* Allocate(std::size_t size) {
    if (g_counting) ++g_allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* AllocateOrThrow(std::size_t size) {
    void* memory = Allocate(size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}
}  // namespace

// All forms on malloc and free together, so that no sanitizer runtime sees
// memory from one family freed by the other.
void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace corvane_test;

long AllocationsDuring(const std::function<void()>& work) {
    g_allocations = 0;
    g_counting = true;
    work();
    g_counting = false;
    return g_allocations;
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
