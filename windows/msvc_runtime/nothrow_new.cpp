/* The global allocation functions that MSVC's static runtime gives every
 * module, over the C runtime DLL's malloc and free. Only the non-throwing
 * operator new is here: nothing of this project may throw std::bad_alloc. */
#include <stdlib.h>

#include <new>

namespace std {
const nothrow_t nothrow;
}

void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size != 0 ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return malloc(size != 0 ? size : 1); }

void operator delete(void* memory) noexcept { free(memory); }
void operator delete(void* memory, size_t) noexcept { free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { free(memory); }
void operator delete[](void* memory) noexcept { free(memory); }
void operator delete[](void* memory, size_t) noexcept { free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { free(memory); }
