/* The entry point of a DLL: static initialisers and the exit list around
 * the module's DllMain, as MSVC's static runtime does it. */
#include <windows.h>

#include "module_runtime.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI _DllMainCRTStartup(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (!RunModuleInitializers(true)) return FALSE;
        if (DllMain(instance, reason, reserved)) return TRUE;
        /* A failed attach is followed by no detach: undo here. */
        RunModuleExitList();
        return FALSE;
    }
    const BOOL result = DllMain(instance, reason, reserved);
    if (reason == DLL_PROCESS_DETACH) RunModuleExitList();
    return result;
}
