/* What the plug-in libraries need of the platform beyond plain C: allocation
 * that answers null instead of throwing, and the host loader's optional size
 * query, found at run time. Nothing here is part of the host's interface. */
#ifndef PORTABILITY_H
#define PORTABILITY_H

#include <string.h>

#include <new>

#include "corvane.h"

#if defined(_WIN32)
#include <windows.h>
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

#endif
