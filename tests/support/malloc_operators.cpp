// The global allocation operators, every form of them, on malloc and free,
// watched through malloc_operators.h.
#include "malloc_operators.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace testing_support {
AllocatorWatch g_allocatorWatch;
}  // namespace testing_support

namespace {

using testing_support::g_allocatorWatch;

void* Allocate(std::size_t size) {
    if (g_allocatorWatch.counting) ++g_allocatorWatch.allocations;
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
    void* memory = Allocate(size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

}  // namespace

// All replaced together: under AddressSanitizer, whose runtime brings its own
// operators, memory from one family freed by the other is a reported
// mismatch.
void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_allocatorWatch.refuseNothrow) {
        ++g_allocatorWatch.refused;
        g_allocatorWatch.refusedSize = size;
        return nullptr;
    }
    void* memory = Allocate(size);
    if (memory != nullptr && g_allocatorWatch.fillNothrow >= 0) {
        std::memset(memory, g_allocatorWatch.fillNothrow, size);
        g_allocatorWatch.lastNothrow = memory;
    }
    return memory;
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
