// The plug-ins in a host whose core and float channel library were built
// with -fno-rtti, so that neither defines type information for its classes:
// both plug-ins still load with RTLD_NOW and make working channels. The
// test itself links no host; everything is opened by file name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "plugin_paths.h"

namespace {

const std::string kFolder = NO_RTTI_HOST_DIR;

using InitDll = Kel_Channel* (*)();

struct Opened {
    explicit Opened(const std::string& path, int flags) : handle(dlopen(path.c_str(), flags)) {
        if (handle == nullptr) error = dlerror();
    }
    void* handle;
    std::string error;
};

// The host and its float channel library first and global, as a host
// process holds them before it opens a plug-in.
struct NoRttiHost {
    Opened core{kFolder + "/libCorvane.so", RTLD_NOW | RTLD_GLOBAL};
    Opened plainFloat{kFolder + "/5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158.so", RTLD_NOW | RTLD_GLOBAL};
};

NoRttiHost& Host() {
    static NoRttiHost* host = new NoRttiHost;
    return *host;
}

TEST(NoRttiHost, DefinesNoTypeInformationForItsClasses) {
    ASSERT_NE(Host().core.handle, nullptr) << Host().core.error;
    ASSERT_NE(Host().plainFloat.handle, nullptr) << Host().plainFloat.error;
    EXPECT_EQ(dlsym(Host().core.handle, "_ZTI11Kel_Channel"), nullptr);
    EXPECT_EQ(dlsym(Host().plainFloat.handle, "_ZTI16Tev_FloatChannel"), nullptr);
}

class PluginInNoRttiHost : public ::testing::TestWithParam<std::string> {};

TEST_P(PluginInNoRttiHost, LoadsWithRtldNowAndMakesAChannel) {
    ASSERT_NE(Host().plainFloat.handle, nullptr) << Host().plainFloat.error;
    Opened plugin(testing_support::PluginPath(GetParam()), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin.handle, nullptr) << plugin.error;
    auto initDll = reinterpret_cast<InitDll>(dlsym(plugin.handle, "InitDLL"));
    ASSERT_NE(initDll, nullptr);
    Kel_Channel* channel = initDll();
    ASSERT_NE(channel, nullptr);
    // The host's own record of the channel: its constructor ran through.
    auto childCreationCount =
        reinterpret_cast<int (*)(const Kel_Channel*)>(dlsym(Host().core.handle, "MhChildCreationCount"));
    ASSERT_NE(childCreationCount, nullptr);
    EXPECT_EQ(childCreationCount(channel), 1);
    delete channel;
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, PluginInNoRttiHost,
                         ::testing::Values(testing_support::kCommandLibrary, testing_support::kInfoValueLibrary),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.index == 0 ? std::string("Command") : std::string("InfoValue");
                         });

}  // namespace
