/* Loading plug-ins and reading their virtual tables. */
#include "plugin_module.h"

#include <stdint.h>
#include <string.h>

#include "checks.h"

HMODULE LoadPlugin(const char* folder, const char* fileName) {
    char path[MAX_PATH];
    const size_t folderLength = strlen(folder), nameLength = strlen(fileName);
    if (folderLength + 1 + nameLength >= sizeof path) return NULL;
    memcpy(path, folder, folderLength);
    path[folderLength] = '\\';
    memcpy(path + folderLength + 1, fileName, nameLength + 1);
    return LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool X86Name(const char* name, char* buffer, size_t size) {
    struct Rewrite {
        const char* x64;
        const char* x86;
    };
    static const Rewrite kRewrites[] = {{"QEAA", "QAE"}, {"UEAA", "UAE"}, {"IEAA", "IAE"}, {"PEA", "PA"},
                                        {"PEB", "PB"},   {"AEA", "AA"},   {"AEB", "AB"}};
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
    void* const* entry = reinterpret_cast<void* const*>(bytes + 6 + offset); /* relative to the next instruction */
#endif
    return *entry;
}

void CheckVirtualTable(const char* className, void* const* table, HMODULE plugin, const VirtualSlot* slots, int count) {
    for (int i = 1; i < count; ++i) {
        const VirtualSlot& slot = slots[i];
        void* expected = ExportedSymbol(*slot.exporter, slot.symbol);
        if (expected == NULL) {
            Check(false, "%s slot %d: %s is not exported", className, i, slot.symbol);
        } else if (*slot.exporter == plugin) {
            Check(table[i] == expected, "%s slot %d: the plug-in's own %s", className, i, slot.symbol);
        } else {
            void* target = ImportStubTarget(table[i]);
            const bool passed = ModuleOf(table[i]) == plugin && target == expected;
            char detail[160] = "";
            if (!passed)
                Format(detail, sizeof detail, " (slot %p in module %p, jumps to %p; export at %p)", table[i],
                       static_cast<void*>(ModuleOf(table[i])), target, expected);
            Check(passed, "%s slot %d: import stub for %s%s", className, i, slot.symbol, detail);
        }
    }
}
