/* The entry point of a plug-in DLL, without a C runtime DLL: the module's
 * static initialisers (the pointers the compiler puts between .CRT$XIA/
 * .CRT$XCA and .CRT$XIZ/.CRT$XCZ, sorted by the linker) and its own exit
 * list around DllMain, then the release of the libraries it imported on
 * first use (g_PluginOnUnload). */
#include <windows.h>

#include "plugin_runtime.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

typedef int(__cdecl* CInitializer)(void);
typedef void(__cdecl* CxxInitializer)(void);

#pragma section(".CRT$XIA", long, read)
#pragma section(".CRT$XIZ", long, read)
#pragma section(".CRT$XCA", long, read)
#pragma section(".CRT$XCZ", long, read)

extern "C" {
__declspec(allocate(".CRT$XIA")) CInitializer __xi_a[] = {NULL};
__declspec(allocate(".CRT$XIZ")) CInitializer __xi_z[] = {NULL};
__declspec(allocate(".CRT$XCA")) CxxInitializer __xc_a[] = {NULL};
__declspec(allocate(".CRT$XCZ")) CxxInitializer __xc_z[] = {NULL};
}

namespace {

/* Static destructors, registered by the initialisers; a plug-in has few. */
constexpr int kExitCapacity = 64;
CxxInitializer s_ExitList[kExitCapacity];
int s_ExitCount = 0;

bool RunInitializers() {
    for (CInitializer* i = __xi_a; i < __xi_z; ++i) {
        if (*i != NULL && (*i)() != 0) return false;
    }
    for (CxxInitializer* i = __xc_a; i < __xc_z; ++i) {
        if (*i != NULL) (*i)();
    }
    return true;
}

void RunExitList() {
    while (s_ExitCount > 0) s_ExitList[--s_ExitCount]();
}

}  // namespace

void (*g_PluginOnUnload)() = NULL;

/* Called by the initialiser of each static object with a destructor. */
extern "C" int __cdecl atexit(CxxInitializer function) {
    if (s_ExitCount == kExitCapacity) return -1;
    s_ExitList[s_ExitCount++] = function;
    return 0;
}

extern "C" BOOL WINAPI _DllMainCRTStartup(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (!RunInitializers()) {
            RunExitList();
            return FALSE;
        }
        if (DllMain(instance, reason, reserved)) return TRUE;
        /* A failed attach is followed by no detach: undo here. */
        RunExitList();
        return FALSE;
    }
    const BOOL result = DllMain(instance, reason, reserved);
    if (reason == DLL_PROCESS_DETACH) {
        RunExitList();
        /* At process exit (reserved non-null) the loader unloads everything. */
        if (reserved == NULL && g_PluginOnUnload != NULL) g_PluginOnUnload();
    }
    return result;
}
