/* A plug-in library loaded from a plug-in folder the way the host loads
 * it, and what the smoke host reads of a loaded module: exported symbols by
 * their exact decorated names, and where a virtual-table slot leads. */
#ifndef SMOKE_PLUGIN_MODULE_H
#define SMOKE_PLUGIN_MODULE_H

#include <windows.h>

/* Loads `folder`\`fileName` with a plain LoadLibraryA of its full path,
 * as the plainest host does: no altered search path, no DLL folder added.
 * Null on failure. */
HMODULE LoadPlugin(const char* folder, const char* fileName);

/* How many of the process's modules have that file name (-1 when they
 * cannot be listed); `found` is set to the last of them. */
int CountModulesNamed(const char* fileName, HMODULE* found);

/* Where `module`'s delay-load import of `symbol` from `library` leads now,
 * or null when it has no such import. */
void* DelayImportTarget(HMODULE module, const char* library, const char* symbol);

/* The module that holds `address` as the loader answers it
 * (GetModuleHandleExA, from an address), or null. */
HMODULE ModuleHolding(const void* address);

/* The address of an exported symbol, or null. */
void* ExportedSymbol(HMODULE module, const char* name);

/* The module that holds `address`, or null. */
HMODULE ModuleOf(const void* address);

/* A virtual-table slot of an inherited, imported function holds an import
 * stub, `jmp qword ptr [rip + offset]` through the module's import table:
 * the function it jumps to, or null when `code` is no such stub. */
void* ImportStubTarget(const void* code);

/* One slot of a virtual table: the exact decorated name of the function it
 * must lead to, and the module that exports that function. */
struct VirtualSlot {
    const char* symbol;
    HMODULE* exporter;
};

/* Checks slots 1 to count-1 of `table` (slot 0, the scalar deleting
 * destructor, is exported by no module): a slot of the plug-in's own is the
 * exported function itself; any other is an import stub of the plug-in's
 * that jumps to the exporter's function. */
void CheckVirtualTable(const char* className, void* const* table, HMODULE plugin, const VirtualSlot* slots, int count);

#endif
