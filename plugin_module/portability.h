/* What the plug-in libraries need of the platform beyond plain C: allocation
 * that answers null instead of throwing, the host loader's optional size
 * query, found at run time, and (Windows) what the command library needs to
 * find functions in modules the process has already loaded. Nothing here is
 * part of the host's interface. */
#ifndef PORTABILITY_H
#define PORTABILITY_H

#include <string.h>

#include <new>

#include "corvane.h"

#if defined(_WIN32)
#include <windows.h>
/* EnumProcessModules as KERNEL32 exports it (K32EnumProcessModules), not
 * through psapi.dll. */
#ifndef PSAPI_VERSION
#define PSAPI_VERSION 2
#endif
#include <psapi.h>
#endif

/* Allocates and constructs one T with the non-throwing global allocator;
 * null when the allocator is exhausted (nothing is constructed then). */
#define PLUGIN_NEW_NOTHROW(T) (new (std::nothrow) T)

/* Some hosts' loaders also answer the size of the block at hand through
 * `unsigned long KelFileLoader::GetTagDataSize()`; the declared interface
 * has no such operation. It is looked up by its exact symbol when the
 * loader is used, never imported, so the plug-ins load into any host. */
#if defined(_WIN32)
/* A pointer to member, so that the call is the member convention: on x86
 * __thiscall (the loader in ECX), on x64 the loader first. With a class
 * of single inheritance, MSVC's pointer to member is the bare address. */
typedef unsigned long (KelFileLoader::*PluginTagDataSizeQuery)();
static_assert(sizeof(PluginTagDataSizeQuery) == sizeof(void*), "a pointer to member of KelFileLoader is one address");

#if defined(_M_IX86)
#define PLUGIN_TAG_DATA_SIZE_NAME "?GetTagDataSize@KelFileLoader@@QAEKXZ"
#else
#define PLUGIN_TAG_DATA_SIZE_NAME "?GetTagDataSize@KelFileLoader@@QEAAKXZ"
#endif

inline PluginTagDataSizeQuery PluginFindTagDataSizeQuery() {
    HMODULE host = GetModuleHandleA("Corvane.dll");
    FARPROC address = host != NULL ? GetProcAddress(host, PLUGIN_TAG_DATA_SIZE_NAME) : NULL;
    if (address == NULL) return NULL;
    PluginTagDataSizeQuery query;
    memcpy(&query, &address, sizeof query);
    return query;
}

inline unsigned long PluginAskTagDataSize(PluginTagDataSizeQuery query, KelFileLoader& loader) {
    return (loader.*query)();
}
#else
/* Under the Itanium C++ ABI a non-virtual member is called like a function
 * taking the object first. A weak reference: null when no loaded library
 * defines the symbol. */
typedef unsigned long (*PluginTagDataSizeQuery)(KelFileLoader* loader);
extern "C++" unsigned long PluginHostTagDataSize(KelFileLoader* loader) __asm__("_ZN13KelFileLoader14GetTagDataSizeEv")
    __attribute__((weak));
inline PluginTagDataSizeQuery PluginFindTagDataSizeQuery() { return &PluginHostTagDataSize; }

inline unsigned long PluginAskTagDataSize(PluginTagDataSizeQuery query, KelFileLoader& loader) {
    return query(&loader);
}
#endif

/* True when the block at hand may be copied into a field of `size` bytes:
 * when the host answers the block's size, only a block of exactly that size;
 * when it cannot, the block is taken as saved (the loader copies it whole). */
inline bool PluginBlockFits(KelFileLoader& loader, unsigned long size) {
    const PluginTagDataSizeQuery query = PluginFindTagDataSizeQuery();
    return query == NULL || PluginAskTagDataSize(query, loader) == size;
}

/* ---- Modules already in the process (Windows) -------------------------
 * The command library finds ODE among the modules the process has loaded,
 * by the functions they export; it never loads one itself. */
#if defined(_WIN32)
typedef HMODULE PluginModule;

/* The loaded module of that file name, or null; loads nothing. */
inline PluginModule PluginLoadedModule(const char* fileName) { return GetModuleHandleA(fileName); }

/* The function a module exports under `name`, or null. */
inline void* PluginModuleFunction(PluginModule module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

/* Fills `modules` with up to `capacity` of the process's modules, in the
 * order they were loaded (the program first); answers how many it wrote. */
inline unsigned long PluginLoadedModules(PluginModule* modules, unsigned long capacity) {
    DWORD bytes = 0;
    if (!EnumProcessModules(GetCurrentProcess(), modules, static_cast<DWORD>(capacity * sizeof(HMODULE)), &bytes))
        return 0;
    const unsigned long count = bytes / sizeof(HMODULE);
    return count < capacity ? count : capacity;
}

/* A lock around a lookup made once: the second thread to come waits for
 * the first (spinning; the lookup is short and made once). `lock` starts 0. */
inline void PluginLock(volatile long* lock) {
    while (InterlockedCompareExchange(lock, 1, 0) != 0) YieldProcessor();
}
inline void PluginUnlock(volatile long* lock) { InterlockedExchange(lock, 0); }

/* A line for a debugger or a debug-output viewer; the user sees nothing. */
inline void PluginDebugMessage(const char* text) { OutputDebugStringA(text); }
#endif

/* ---- Libraries imported on first use (Windows) -----------------------
 * The info value library imports the float channel library on first use
 * (a delay-load import); the cross build's own resolver takes a loaded copy
 * of that name first, then the file beside the plug-in, then the standard
 * search, and binds every function of it at once. Binding before the first
 * channel lets InitDLL answer null, instead of a call that cannot go on,
 * when the library is nowhere. Elsewhere imports are bound at load. */
#if defined(_WIN32) && defined(PLUGIN_OWN_RUNTIME)
extern "C" int PluginBindDelayedImports(void);
inline bool PluginImportsBound() { return PluginBindDelayedImports() != 0; }
#else
inline bool PluginImportsBound() { return true; }
#endif

#endif
