// The counting allocator behind allocation_counter.h. malloc and its family
// forward to glibc's own entry points (__libc_malloc...), so the counting
// needs no lookup at start-up; operator new and delete sit on top of them.
#include "allocation_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ALLOCATION_COUNTER_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
// Clang's way of asking. The test is nested because a compiler without __has_feature could not
// parse the call, even behind a defined() in the same condition.
#define ALLOCATION_COUNTER_OFF 1
#endif
#endif

namespace {
// Constant-initialized, so they are ready for allocations made before any constructor of a static
// object runs. Relaxed order is enough: they are plain totals and guard no other data.
std::atomic<int64_t> s_Allocations{0};
std::atomic<int64_t> s_Releases{0};
std::atomic<int64_t> s_NothrowNews{0};
}  // namespace

namespace testing_support {

#if defined(ALLOCATION_COUNTER_OFF)
bool AllocationCountingAvailable() { return false; }
#else
bool AllocationCountingAvailable() { return true; }
#endif

// The totals are never reset, so a measurement is the difference of two tallies. The three loads
// are separate, and other threads may allocate between them.
AllocationTally CurrentAllocationTally() {
    return {s_Allocations.load(std::memory_order_relaxed), s_Releases.load(std::memory_order_relaxed),
            s_NothrowNews.load(std::memory_order_relaxed)};
}

}  // namespace testing_support

#if !defined(ALLOCATION_COUNTER_OFF)

extern "C" {
// Calling malloc or free by name from the replacements would land in the replacements again and
// recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);

// Counted before the call, so a request that fails is counted too.
void* malloc(size_t size) {
    s_Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    s_Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

// One allocation and no release, even when the block moves: malloc, realloc, free tallies 2
// allocations and 1 release. The difference is therefore not the number of live blocks.
void* realloc(void* pointer, size_t size) {
    s_Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

void free(void* pointer) {
    // Freeing null does nothing, so it is not a release.
    if (pointer != nullptr) s_Releases.fetch_add(1, std::memory_order_relaxed);
    __libc_free(pointer);
}

void* memalign(size_t alignment, size_t size) {
    s_Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    s_Allocations.fetch_add(1, std::memory_order_relaxed);
    // Straight to glibc, not through memalign above, which would count the call twice.
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    s_Allocations.fetch_add(1, std::memory_order_relaxed);
    // A power of two shares no bit with the number below it: 16 & 15 is 0, but 24 & 23 is 16 and
    // is refused. Errors are returned, and *out is left untouched.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr) return ENOMEM;
    *out = pointer;
    return 0;
}
}  // extern "C"

// operator new and delete, every form, on the functions above: one counted
// call each, whichever library makes it.
namespace {
void* Allocate(size_t size) {
    // operator new must not answer null for size 0, which malloc(0) is allowed to do, so one byte
    // is asked for. malloc does the counting.
    void* pointer = malloc(size == 0 ? 1 : size);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}
// Adds to both counters, its own and, through malloc, the allocations. Null goes back to the
// caller.
void* AllocateNothrow(size_t size) noexcept {
    s_NothrowNews.fetch_add(1, std::memory_order_relaxed);
    return malloc(size == 0 ? 1 : size);
}
void* AllocateAligned(size_t size, std::align_val_t alignment) {
    void* pointer = aligned_alloc(static_cast<size_t>(alignment), size == 0 ? 1 : size);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}
}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return AllocateNothrow(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return AllocateNothrow(size); }
void* operator new(size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
// Counts the nothrow call itself, since AllocateNothrow takes no alignment; aligned_alloc adds the
// allocation.
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    s_NothrowNews.fetch_add(1, std::memory_order_relaxed);
    return aligned_alloc(static_cast<size_t>(alignment), size == 0 ? 1 : size);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    s_NothrowNews.fetch_add(1, std::memory_order_relaxed);
    return aligned_alloc(static_cast<size_t>(alignment), size == 0 ? 1 : size);
}
// Every form can end in free, because glibc's free also takes blocks from memalign and needs
// neither size nor alignment.
void operator delete(void* pointer) noexcept { free(pointer); }
void operator delete[](void* pointer) noexcept { free(pointer); }
void operator delete(void* pointer, size_t) noexcept { free(pointer); }
void operator delete[](void* pointer, size_t) noexcept { free(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { free(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { free(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { free(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { free(pointer); }
void operator delete(void* pointer, size_t, std::align_val_t) noexcept { free(pointer); }
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept { free(pointer); }
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { free(pointer); }
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { free(pointer); }

#endif
