/* Loading plug-ins and reading their virtual tables. */
#include "plugin_module.h"

#include <stdint.h>
#include <string.h>
#ifndef PSAPI_VERSION
// With version 2, psapi.h maps its functions to the K32 exports of kernel32, so psapi.lib is not
// needed. It has to be defined before that header is included.
#define PSAPI_VERSION 2
#endif
#include <psapi.h>

#include "checks.h"

HMODULE LoadPlugin(const char* folder, const char* fileName) {
    char path[MAX_PATH];
    const size_t folderLength = strlen(folder), nameLength = strlen(fileName);
    // The sum leaves out the terminator, so with MAX_PATH at 260 the longest joined path accepted
    // is 259 characters.
    if (folderLength + 1 + nameLength >= sizeof path) return NULL;
    memcpy(path, folder, folderLength);
    path[folderLength] = '\\';
    memcpy(path + folderLength + 1, fileName, nameLength + 1);
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(path, sizeof full, full, NULL);
    // GetFullPathNameA answers 0 on failure and the size it needs when the buffer is too small, so
    // both ends are tested.
    if (length == 0 || length >= sizeof full) return NULL;
    return LoadLibraryA(full);
}

// The module list is static, so calls must not overlap between threads. `found` is left as it was
// when nothing matches, so callers set it beforehand.
int CountModulesNamed(const char* fileName, HMODULE* found) {
    static HMODULE modules[1024];
    DWORD bytes = 0;
    if (!EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes)) return -1;
    int count = 0;
    // `bytes` is the size of the whole list, which may exceed what the array received, hence the
    // second bound.
    for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < 1024; ++i) {
        char name[MAX_PATH];
        if (GetModuleBaseNameA(GetCurrentProcess(), modules[i], name, sizeof name) == 0) continue;
        if (_stricmp(name, fileName) != 0) continue;
        ++count;
        *found = modules[i];
    }
    return count;
}

// The answer is whatever the import's address slot holds at the moment. Until the first call
// through it, that is the importing module's own load thunk; afterwards it is the resolved
// function. A caller who wants the real target must have the import used first, as the smoke host
// does by making a channel.
void* DelayImportTarget(HMODULE module, const char* library, const char* symbol) {
#if defined(_M_IX86)
    char x86[256];
    if (!X86Name(symbol, x86, sizeof x86)) return NULL;
    symbol = x86;
#endif
    const unsigned char* base = reinterpret_cast<const unsigned char*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    /* The architecture's own headers and name-table entries: 64-bit on x64,
     * 32-bit (IMAGE_NT_HEADERS32, IMAGE_THUNK_DATA32) on x86. */
    const IMAGE_NT_HEADERS* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    if (directory.Size == 0) return NULL;
    /* Eight 32-bit fields: attributes, then offsets of the library's name,
     * its module handle, its address table and its name table, ... */
    for (const DWORD* d = reinterpret_cast<const DWORD*>(base + directory.VirtualAddress); d[1] != 0; d += 8) {
        if (_stricmp(reinterpret_cast<const char*>(base + d[1]), library) != 0) continue;
        void* const* addresses = reinterpret_cast<void* const*>(base + d[3]);
        const IMAGE_THUNK_DATA* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d[4]);
        for (int i = 0; names[i].u1.AddressOfData != 0; ++i) {
            // An import by ordinal carries no name, and its value must not be followed as an
            // offset.
            if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
            // The name and address tables run in parallel, so the index of the name is also that
            // of its address.
            if (strcmp(reinterpret_cast<const char*>(byName->Name), symbol) == 0) return addresses[i];
        }
    }
    return NULL;
}

// The reference count is left unchanged, so the caller has nothing to free.
HMODULE ModuleHolding(const void* address) {
    HMODULE module = NULL;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return NULL;
    return module;
}

bool X86Name(const char* name, char* buffer, size_t size) {
    struct Rewrite {
        const char* x64;
        const char* x86;
    };
    static const Rewrite kRewrites[] = {{"QEAA", "QAE"}, {"UEAA", "UAE"}, {"IEAA", "IAE"}, {"PEA", "PA"},
                                        {"PEB", "PB"},   {"AEA", "AA"},   {"AEB", "AB"}};
    // Rewriting starts at the first "@@", which keeps letters inside the function and class names
    // from being taken for codes. "?SetODEAction@Tev_ODE_Action@@UEAAXH@Z" becomes
    // "?SetODEAction@Tev_ODE_Action@@UAEXH@Z", while a plain name such as "InitDLL" is copied as
    // it is.
    const char* types = strstr(name, "@@");
    size_t out = 0;
    for (const char* at = name; *at != '\0';) {
        const char* replacement = NULL;
        size_t skipped = 1;
        for (size_t i = 0;
             types != NULL && at >= types && replacement == NULL && i < sizeof kRewrites / sizeof kRewrites[0]; ++i) {
            const size_t length = strlen(kRewrites[i].x64);
            if (strncmp(at, kRewrites[i].x64, length) == 0) {
                replacement = kRewrites[i].x86;
                skipped = length;
            }
        }
        const size_t length = replacement != NULL ? strlen(replacement) : 1;
        // The >= keeps one byte for the terminator. On false the buffer holds an unterminated part
        // of the name.
        if (out + length >= size) return false;
        memcpy(buffer + out, replacement != NULL ? replacement : at, length);
        out += length;
        at += skipped;
    }
    buffer[out] = '\0';
    return true;
}

void* ExportedSymbol(HMODULE module, const char* name) {
    if (module == NULL) return NULL;
#if defined(_M_IX86)
    char x86[256];
    if (!X86Name(name, x86, sizeof x86)) return NULL;
    name = x86;
#endif
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}

// For an address inside a loaded image the allocation base is the load address, which is the
// HMODULE. For heap or stack memory it is a base that belongs to no module, so the result is meant
// for comparing with a known handle.
HMODULE ModuleOf(const void* address) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(address, &region, sizeof region) == 0) return NULL;
    return static_cast<HMODULE>(region.AllocationBase);
}

void* ImportStubTarget(const void* code) {
    const unsigned char* bytes = static_cast<const unsigned char*>(code);
    if (bytes == NULL || bytes[0] != 0xFF || bytes[1] != 0x25) return NULL;
#if defined(_M_IX86)
    void* const* entry = NULL; /* an absolute address */
    memcpy(&entry, bytes + 2, sizeof entry);
#else
    int32_t offset;
    memcpy(&offset, bytes + 2, sizeof offset);
    // The jump is six bytes long, two of opcode and four of offset. A stub at 0x1000 with offset
    // 0x20 reads its target from 0x1026.
    void* const* entry = reinterpret_cast<void* const*>(bytes + 6 + offset); /* relative to the next instruction */
#endif
    return *entry;
}

void CheckVirtualTable(const char* className, void* const* table, HMODULE plugin, const VirtualSlot* slots, int count) {
    for (int i = 1; i < count; ++i) {
        const VirtualSlot& slot = slots[i];
        void* expected = ExportedSymbol(*slot.exporter, slot.symbol);
        // Handled first because ImportStubTarget also answers null for code that is no stub, and
        // two nulls would compare equal below.
        if (expected == NULL) {
            Check(false, "%s slot %d: %s is not exported", className, i, slot.symbol);
        } else if (*slot.exporter == plugin) {
            Check(table[i] == expected, "%s slot %d: the plug-in's own %s", className, i, slot.symbol);
        } else {
            void* target = ImportStubTarget(table[i]);
            // Both conditions are needed: the slot must point into the plug-in itself, and the
            // stub there must jump to the exporter's function. A slot holding the exporter's
            // address directly fails.
            const bool passed = ModuleOf(table[i]) == plugin && target == expected;
            char detail[160] = "";
            if (!passed)
                Format(detail, sizeof detail, " (slot %p in module %p, jumps to %p; export at %p)", table[i],
                       static_cast<void*>(ModuleOf(table[i])), target, expected);
            Check(passed, "%s slot %d: import stub for %s%s", className, i, slot.symbol, detail);
        }
    }
}
