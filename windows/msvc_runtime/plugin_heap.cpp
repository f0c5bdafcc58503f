/* The global allocation functions of a plug-in DLL, over the process heap:
 * no C runtime DLL. Only the non-throwing operator new exists, as nothing
 * of the plug-ins may throw; every operator delete frees to the process
 * heap, so the deleting destructor of an object made with it, or with the
 * allocator of a host whose C runtime allocates from the process heap
 * (MSVC 2015 and later), frees it where it was made. */
#include <windows.h>

#include <new>

namespace std {
const nothrow_t nothrow;
}

namespace {
void* Allocate(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size != 0 ? size : 1); }
void Free(void* memory) {
    if (memory != NULL) HeapFree(GetProcessHeap(), 0, memory);
}
}  // namespace

void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }

void operator delete(void* memory) noexcept { Free(memory); }
void operator delete(void* memory, size_t) noexcept { Free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { Free(memory); }
void operator delete[](void* memory) noexcept { Free(memory); }
void operator delete[](void* memory, size_t) noexcept { Free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { Free(memory); }
