// Fuzz target: any bytes as a channel file, loaded by the stand-in host with
// every channel type's LoadChannel in reach (see channel_file_check.h).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "channel_file_check.h"

namespace {

const fuzzing::LibraryFolders kFolders{PLUGIN_DIR, STANDIN_DIR};

}  // namespace

// Keeps the libraries loaded for the whole run: each input's host then opens
// and closes them by reference count only, which is fast, and leak reports
// name code that is still mapped.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const char* path :
         {STANDIN_DIR "/5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158.so", PLUGIN_DIR "/7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18.so",
          PLUGIN_DIR "/3F8E2B61-C947-4A05-B6D3-81E4F2A07C95.so"}) {
        if (dlopen(path, RTLD_NOW | RTLD_LOCAL) == nullptr) {
            std::fprintf(stderr, "cannot open %s: %s\n", path, dlerror());
            std::abort();
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzzing::CheckResult result = fuzzing::CheckChannelFile(data, size, kFolders);
    if (!result.problem.empty()) {
        std::fprintf(stderr, "channel file check failed: %s\n", result.problem.c_str());
        std::abort();
    }
    return 0;
}
