// The plug-ins loaded into the minimal host for the case-table tests, once
// per process.
#ifndef TESTS_MINIMAL_HOST_MINIMAL_LIBRARIES_H
#define TESTS_MINIMAL_HOST_MINIMAL_LIBRARIES_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "case_runner.h"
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

inline void FormatText(char* buffer, size_t size, const char* format, va_list arguments) {
    std::vsnprintf(buffer, size, format, arguments);
}

// The case host's entry points from the loaded plug-ins and float library,
// and its formatter; checks and context are the caller's. Call it through
// ASSERT_NO_FATAL_FAILURE.
inline void ConnectCaseHost(CaseHost& host) {
    ASSERT_NE(Loaded().plainFloat, nullptr) << dlerror();
    ASSERT_TRUE(Loaded().command.IsOpen()) << Loaded().command.Error();
    ASSERT_TRUE(Loaded().info.IsOpen()) << Loaded().info.Error();
    host.newCommand = Loaded().command.FunctionNamed<InitDll>("InitDLL");
    host.newInfoValue = Loaded().info.FunctionNamed<InitDll>("InitDLL");
    host.newFloat = reinterpret_cast<InitDll>(dlsym(Loaded().plainFloat, "InitDLL"));
    ASSERT_NE(host.newCommand, nullptr);
    ASSERT_NE(host.newInfoValue, nullptr);
    ASSERT_NE(host.newFloat, nullptr);
    host.format = FormatText;
}

}  // namespace minimal_host_tests

#endif
