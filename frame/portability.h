/* What the plug-in libraries need of the platform beyond plain C: allocation
 * that answers null instead of throwing, and the host loader's optional size
 * query, found at run time. Nothing here is part of the host's interface. */
#ifndef PORTABILITY_H
#define PORTABILITY_H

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
 * loader is used, never imported, so the plug-ins load into any host. A
 * non-virtual member is called like a function taking the object first. */
typedef unsigned long (*PluginTagDataSizeQuery)(KelFileLoader* loader);

#if defined(_WIN32)
inline PluginTagDataSizeQuery PluginFindTagDataSizeQuery() {
    HMODULE host = GetModuleHandleA("Corvane.dll");
    if (host == NULL) return NULL;
    return reinterpret_cast<PluginTagDataSizeQuery>(
        reinterpret_cast<void*>(GetProcAddress(host, "?GetTagDataSize@KelFileLoader@@QEAAKXZ")));
}
#else
/* A weak reference: null when no loaded library defines the symbol. */
extern "C++" unsigned long PluginHostTagDataSize(KelFileLoader* loader) __asm__("_ZN13KelFileLoader14GetTagDataSizeEv")
    __attribute__((weak));
inline PluginTagDataSizeQuery PluginFindTagDataSizeQuery() { return &PluginHostTagDataSize; }
#endif

/* True when the block at hand may be copied into a field of `size` bytes:
 * when the host answers the block's size, only a block of exactly that size;
 * when it cannot, the block is taken as saved (the loader copies it whole). */
inline bool PluginBlockFits(KelFileLoader& loader, unsigned long size) {
    const PluginTagDataSizeQuery query = PluginFindTagDataSizeQuery();
    return query == NULL || query(&loader) == size;
}

#endif
