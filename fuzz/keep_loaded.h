// Keeps the plug-ins and the float channel library loaded for a whole fuzz
// run: each input's host then opens and closes them by reference count only,
// which is fast, and leak reports name code that is still mapped.
#ifndef FUZZ_KEEP_LOADED_H
#define FUZZ_KEEP_LOADED_H

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "channel_library_names.h"

namespace fuzzing {

inline void KeepChannelLibrariesLoaded() {
    for (const char* path :
         {STANDIN_DIR "/" FLOAT_CHANNEL_LIBRARY_FILE, PLUGIN_DIR "/" COMMAND_LIBRARY_FILE,
          PLUGIN_DIR "/" INFO_VALUE_LIBRARY_FILE}) {
        if (dlopen(path, RTLD_NOW | RTLD_LOCAL) == nullptr) {
            std::fprintf(stderr, "cannot open %s: %s\n", path, dlerror());
            std::abort();
        }
    }
}

}  // namespace fuzzing

#endif
