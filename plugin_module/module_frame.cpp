/* Entry functions and load-time behaviour shared by every plug-in. */
#include "module_frame.h"

#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {
/* Static storage: every byte starts at zero, including the padding and the
 * rest of the name, before the constructor sets its defaults. */
TypeDescriptor s_TypeDescriptor;
}  // namespace

extern "C" TypeDescriptor* GetType() {
    /* The whole name field is written: the name, its NUL, then zeros. */
    strncpy(s_TypeDescriptor.typeName, g_PluginDefinition.typeName, sizeof s_TypeDescriptor.typeName - 1);
    s_TypeDescriptor.typeName[sizeof s_TypeDescriptor.typeName - 1] = '\0';
    s_TypeDescriptor.typeGuid = g_PluginDefinition.typeGuid;
    s_TypeDescriptor.baseTypeGuid = g_PluginDefinition.baseTypeGuid;
    s_TypeDescriptor.valueC = 0;
    return &s_TypeDescriptor;
}

extern "C" Kel_Channel* InitDLL() { return CreatePluginChannel(); }

#if defined(_WIN32)
/* Per-thread attach and detach notifications are of no use to a plug-in. */
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
#endif
