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
 * or null when it has no such import. `symbol` is spelt as for
 * ExportedSymbol. */
void* DelayImportTarget(HMODULE module, const char* library, const char* symbol);

/* The module that holds `address` as the loader answers it
 * (GetModuleHandleExA, from an address), or null. */
HMODULE ModuleHolding(const void* address);

/* The address of an exported symbol, or null. `name` is the decorated name
 * in its x64 spelling; a 32-bit x86 build looks the x86 spelling up
 * (X86Name). */
void* ExportedSymbol(HMODULE module, const char* name);

/* The x86 decoration of an x64 decorated name, into `buffer`: members are
 * __thiscall without __ptr64 (QEAA, UEAA, IEAA become QAE, UAE, IAE) and
 * pointers and references lose __ptr64 (PEA, PEB, AEA, AEB become PA, PB,
 * AA, AB). Only the part after the qualified name is rewritten. False when
 * the buffer is too small. */
bool X86Name(const char* name, char* buffer, size_t size);

/* The module that holds `address`, or null. */
HMODULE ModuleOf(const void* address);

/* A virtual-table slot of an inherited, imported function holds an import
 * stub through the module's import table, `jmp qword ptr [rip + offset]`
 * on x64, `jmp dword ptr [address]` on x86: the function it jumps to, or
 * null when `code` is no such stub. */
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
