// Counts every heap allocation made anywhere in the process, the dlopen'ed
// plug-ins and host libraries included, by replacing the allocator entry
// points in the test executable (linked with -rdynamic).
#ifndef ALLOCATION_COUNTER_H
#define ALLOCATION_COUNTER_H

#include <cstdint>

namespace testing_support {

// False under AddressSanitizer, which owns malloc: nothing is replaced and
// nothing is counted then.
bool AllocationCountingAvailable();

// Allocations (malloc, calloc, realloc, aligned forms, every operator new)
// and releases (free, every operator delete) made so far by any thread;
// nothrowNews counts the non-throwing operator new among the allocations.
struct AllocationTally {
    int64_t allocations;
    int64_t releases;
    int64_t nothrowNews;
};
AllocationTally CurrentAllocationTally();

}  // namespace testing_support

#endif
