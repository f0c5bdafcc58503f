// Keeps the plug-ins and the float channel library loaded for a whole fuzz
// run: each input's host then opens and closes them by reference count only,
// which is fast, and leak reports name code that is still mapped.
#ifndef FUZZ_KEEP_LOADED_H
#define FUZZ_KEEP_LOADED_H

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

inline void KeepChannelLibrariesLoaded() {
    for (const char* path :
         {STANDIN_DIR "/5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158.so", PLUGIN_DIR "/7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18.so",
          PLUGIN_DIR "/3F8E2B61-C947-4A05-B6D3-81E4F2A07C95.so"}) {
        if (dlopen(path, RTLD_NOW | RTLD_LOCAL) == nullptr) {
            std::fprintf(stderr, "cannot open %s: %s\n", path, dlerror());
            std::abort();
        }
    }
}

}  // namespace fuzzing

#endif
