/* A module's static initialisers and its atexit list, as MSVC's static
 * runtime keeps them: the compiler puts a pointer to each initialiser in a
 * section between .CRT$XIA/.CRT$XCA and .CRT$XIZ/.CRT$XCZ, the linker sorts
 * them, and the C runtime DLL's _initterm runs them. */
#include <corecrt_startup.h>
#include <stddef.h>

#include "module_runtime.h"

extern "C" {
__declspec(dllimport) void __cdecl _initterm(_PVFV* first, _PVFV* last);
__declspec(dllimport) int __cdecl _initterm_e(_PIFV* first, _PIFV* last);
}

#pragma section(".CRT$XIA", long, read)
#pragma section(".CRT$XIZ", long, read)
#pragma section(".CRT$XCA", long, read)
#pragma section(".CRT$XCZ", long, read)

extern "C" {
__declspec(allocate(".CRT$XIA")) _PIFV __xi_a[] = {NULL};
__declspec(allocate(".CRT$XIZ")) _PIFV __xi_z[] = {NULL};
__declspec(allocate(".CRT$XCA")) _PVFV __xc_a[] = {NULL};
__declspec(allocate(".CRT$XCZ")) _PVFV __xc_z[] = {NULL};
}

namespace {
/* A DLL keeps its own list, run when it is detached; a program hands its
 * functions to the C runtime's list, run by exit(). */
bool s_OwnExitList = false;
_onexit_table_t s_ExitList;
}  // namespace

int RunModuleInitializers(int ownExitList) {
    s_OwnExitList = ownExitList != 0;
    if (s_OwnExitList && _initialize_onexit_table(&s_ExitList) != 0) return 0;
    if (_initterm_e(__xi_a, __xi_z) != 0) return 0;
    _initterm(__xc_a, __xc_z);
    return 1;
}

void RunModuleExitList() {
    if (s_OwnExitList) _execute_onexit_table(&s_ExitList);
}

/* Static destructors arrive here (the compiler registers them with atexit
 * in the initialiser of each object). */
extern "C" int __cdecl atexit(_PVFV function) {
    if (!s_OwnExitList) return _crt_atexit(function);
    return _register_onexit_function(&s_ExitList, reinterpret_cast<_onexit_t>(reinterpret_cast<void*>(function)));
}
