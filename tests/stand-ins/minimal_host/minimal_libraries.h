// The plug-ins loaded into the minimal host for the case-table tests, once
// per process.
#ifndef TESTS_MINIMAL_HOST_MINIMAL_LIBRARIES_H
#define TESTS_MINIMAL_HOST_MINIMAL_LIBRARIES_H

#include <dlfcn.h>

#include <string>

#include "corvane.h"
#include "plugin_paths.h"
#include "shared_library.h"

namespace minimal_host_tests {

inline const std::string kMinimalFloat = std::string(MINIMAL_HOST_DIR) + "/5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158.so";

// The plain float base first and global, so that the info value library's
// import of the float channel library is the one already mapped.
struct Libraries {
    void* plainFloat = dlopen(kMinimalFloat.c_str(), RTLD_NOW | RTLD_GLOBAL);
    testing_support::SharedLibrary command{testing_support::PluginPath(testing_support::kCommandLibrary)};
    testing_support::SharedLibrary info{testing_support::PluginPath(testing_support::kInfoValueLibrary)};
};

// Never unloaded: the channels the cases make outlive the tests.
inline Libraries& Loaded() {
    static Libraries* libraries = new Libraries;
    return *libraries;
}

using InitDll = Kel_Channel* (*)();

}  // namespace minimal_host_tests

#endif
