/* The module frame that makes a shared library a channel plug-in: the
 * entry functions GetType and InitDLL over one static TypeDescriptor. The
 * frame is compiled into each plug-in; the plug-in supplies the two
 * definitions below. */
#ifndef MODULE_FRAME_H
#define MODULE_FRAME_H

#include "corvane.h"
#include "portability.h"

/* The channels save their fields as they lie in memory, and saved blocks
 * are little-endian. */
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the plug-ins save their fields as they lie in memory; saved blocks are little-endian"
#endif

/* What differs between plug-ins: their type name and GUIDs. */
struct PluginDefinition {
    const char* typeName; /* at most 79 characters */
    GUID typeGuid;
    GUID baseTypeGuid;
};

/* Defined once in each plug-in. */
extern const PluginDefinition g_PluginDefinition;
/* Allocates and constructs one channel with the non-throwing allocator;
 * null when allocation fails. */
Kel_Channel* CreatePluginChannel();

extern "C" {
/* The library's one TypeDescriptor, refreshed on every call: type name,
 * type GUID, base type GUID and valueC are written back; valueA, valueB,
 * valueD and flagA keep what the host left there. Always the same address. */
PLUGIN_EXPORT TypeDescriptor* GetType();
/* One new channel object owned by the caller, destroyed through its virtual
 * destructor; null when the allocator is exhausted. */
PLUGIN_EXPORT Kel_Channel* InitDLL();
}

#endif
