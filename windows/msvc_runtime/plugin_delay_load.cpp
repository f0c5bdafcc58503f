/* The resolver of a plug-in DLL's delay-load imports (the linker's
 * /delayload calls __delayLoadHelper2 on the first call of an imported
 * function). The library comes from, in this order: a module of that name
 * the process has already loaded, from any folder (never a second copy);
 * the file of that name beside this DLL; the standard search. Every
 * function of the library is bound at once, all or none, so that the
 * virtual tables' import stubs lead to one module from the first call on.
 * A library that cannot be found, or lacks a function, is said once
 * through the debug output; a call that needs it then raises the
 * customary delay-load exception (facility 0x6D, ERROR_MOD_NOT_FOUND). */
#include <string.h>
#include <windows.h>

#include "plugin_runtime.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

/* The linker's record of one delay-loaded library; all fields are offsets
 * from the image base (attribute 1). */
struct DelayImportDescriptor {
    DWORD attributes;
    DWORD libraryName;
    DWORD moduleHandle;
    DWORD addressTable;
    DWORD nameTable;
    DWORD boundAddressTable;
    DWORD unloadAddressTable;
    DWORD timeStamp;
};

const DWORD kModuleNotFound = 0xC06D0000u | ERROR_MOD_NOT_FOUND;
volatile long s_Reported = 0;

template <typename T>
T* AtOffset(DWORD offset) {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(&__ImageBase) + offset);
}

const DelayImportDescriptor* FirstDescriptor() {
    const IMAGE_NT_HEADERS* headers = AtOffset<const IMAGE_NT_HEADERS>(static_cast<DWORD>(__ImageBase.e_lfanew));
    const IMAGE_DATA_DIRECTORY& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    if (directory.Size == 0) return NULL;
    return AtOffset<const DelayImportDescriptor>(directory.VirtualAddress);
}

/* `name` beside this DLL, when the path fits. */
HMODULE LoadBeside(const char* name) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(reinterpret_cast<HMODULE>(&__ImageBase), path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return NULL;
    DWORD folder = length;
    while (folder > 0 && path[folder - 1] != '\\' && path[folder - 1] != '/') --folder;
    const size_t nameLength = strlen(name);
    if (folder + nameLength >= MAX_PATH) return NULL;
    memcpy(path + folder, name, nameLength + 1);
    return LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

/* A counted reference to the library, found in the order above. */
HMODULE FindLibrary(const char* name) {
    HMODULE module = NULL;
    if (GetModuleHandleExA(0, name, &module)) return module;
    module = LoadBeside(name);
    return module != NULL ? module : LoadLibraryA(name);
}

/* The name tables' entries are the architecture's own: IMAGE_THUNK_DATA
 * is IMAGE_THUNK_DATA64 (8 bytes) on x64, IMAGE_THUNK_DATA32 (4 bytes,
 * ordinal flag in bit 31) on x86. */
FARPROC FunctionOf(HMODULE module, const IMAGE_THUNK_DATA& entry) {
    if (IMAGE_SNAP_BY_ORDINAL(entry.u1.Ordinal))
        return GetProcAddress(module, reinterpret_cast<LPCSTR>(IMAGE_ORDINAL(entry.u1.Ordinal)));
    return GetProcAddress(module, AtOffset<IMAGE_IMPORT_BY_NAME>(static_cast<DWORD>(entry.u1.AddressOfData))->Name);
}

/* True when `module` exports every function of the descriptor. */
bool ExportsAll(HMODULE module, const DelayImportDescriptor& d) {
    const IMAGE_THUNK_DATA* names = AtOffset<const IMAGE_THUNK_DATA>(d.nameTable);
    for (; names->u1.AddressOfData != 0; ++names) {
        if (FunctionOf(module, *names) == NULL) return false;
    }
    return true;
}

void Report(const char* name) {
    if (InterlockedExchange(&s_Reported, 1) != 0) return;
    char text[200] = "A channel plug-in cannot find ";
    const size_t used = strlen(text), nameLength = strlen(name);
    static const char kRest[] = " (loaded, beside the plug-in or on the search path)\n";
    if (used + nameLength + sizeof kRest <= sizeof text) {
        memcpy(text + used, name, nameLength);
        memcpy(text + used + nameLength, kRest, sizeof kRest);
    }
    OutputDebugStringA(text);
}

/* Drops every reference taken, at unload before process exit. */
void ReleaseLibraries() {
    for (const DelayImportDescriptor* d = FirstDescriptor(); d != NULL && d->libraryName != 0; ++d) {
        HMODULE* slot = AtOffset<HMODULE>(d->moduleHandle);
        HMODULE module =
            static_cast<HMODULE>(InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(slot), NULL));
        if (module != NULL) FreeLibrary(module);
    }
}

bool Bind(const DelayImportDescriptor& d) {
    HMODULE* slot = AtOffset<HMODULE>(d.moduleHandle);
    if (*slot != NULL) return true;
    const char* name = AtOffset<const char>(d.libraryName);
    HMODULE module = FindLibrary(name);
    if (module == NULL || !ExportsAll(module, d)) {
        if (module != NULL) FreeLibrary(module);
        Report(name);
        return false;
    }
    const IMAGE_THUNK_DATA* names = AtOffset<const IMAGE_THUNK_DATA>(d.nameTable);
    FARPROC* functions = AtOffset<FARPROC>(d.addressTable);
    for (; names->u1.AddressOfData != 0; ++names, ++functions) *functions = FunctionOf(module, *names);
    /* A thread that bound first keeps its reference; ours goes. */
    if (InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(slot), module, NULL) != NULL)
        FreeLibrary(module);
    g_PluginOnUnload = ReleaseLibraries;
    return true;
}

}  // namespace

extern "C" int PluginBindDelayedImports(void) {
    const DelayImportDescriptor* d = FirstDescriptor();
    bool bound = true;
    for (; d != NULL && d->libraryName != 0; ++d) bound = Bind(*d) && bound;
    return bound ? 1 : 0;
}

extern "C" FARPROC WINAPI __delayLoadHelper2(const DelayImportDescriptor* descriptor, FARPROC* function) {
    if (!Bind(*descriptor)) RaiseException(kModuleNotFound, EXCEPTION_NONCONTINUABLE, 0, NULL);
    return *function;
}
