// Switches on the allocation operators of a test built with
// replace_global_allocator(): count them, or make nothrow new fail.
#ifndef MALLOC_OPERATORS_H
#define MALLOC_OPERATORS_H

#include <cstddef>

namespace testing_support {

struct AllocatorWatch {
    // While on, every operator new that allocates adds one to `allocations`.
    bool counting = false;
    long allocations = 0;
    // While on, the non-throwing scalar operator new answers null and notes
    // the request instead of allocating.
    bool refuseNothrow = false;
    int refused = 0;
    std::size_t refusedSize = 0;
    // While 0 to 255, the non-throwing scalar operator new fills what it
    // gives with that byte (so a test sees which fields a constructor has
    // set), and notes the block.
    int fillNothrow = -1;
    void* lastNothrow = nullptr;
};

// The one watch the replaced operators read. Its starting values are
// constants, in place before any constructor runs, so the allocations of
// static initialisation find it off.
extern AllocatorWatch g_allocatorWatch;

}  // namespace testing_support

#endif
