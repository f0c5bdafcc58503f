// Fuzz target: any bytes as a channel file, loaded by the stand-in host with
// every channel type's LoadChannel in reach (see channel_file_check.h).

#include <cstdio>
#include <cstdlib>

#include "channel_file_check.h"
#include "keep_loaded.h"

namespace {

const fuzzing::LibraryFolders kFolders{PLUGIN_DIR, STANDIN_DIR};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::KeepChannelLibrariesLoaded();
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
