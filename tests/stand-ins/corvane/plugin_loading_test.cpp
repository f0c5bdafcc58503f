// Loading plug-in libraries by file name: what the host accepts, what it
// refuses, and channels made by a loaded library.
#include <gtest/gtest.h>

#include <string>

#include "corvane_host.h"
#include "test_channels.h"

using corvane::Host;

namespace {

const std::string kGood = "C0FFEE00-0000-4000-8000-000000000001.so";
const std::string kMisnamed = "C0FFEE00-0000-4000-8000-000000000002.so";  // holds type ...0001
const std::string kWithoutInitDll = "C0FFEE00-0000-4000-8000-000000000003.so";
constexpr GUID kPluginType = {0xC0FFEE00, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};

std::string PluginFile(const std::string& name) { return std::string(TEST_PLUGIN_DIR) + "/" + name; }

TEST(PluginLoading, AcceptsALibraryNamedAfterItsTypeAndMakesItsChannels) {
    Host host;
    std::string error;
    const corvane::PluginLibrary* library = host.LoadPlugin(PluginFile(kGood), &error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_EQ(library->typeName, "Test Plugin");
    EXPECT_TRUE(corvane_test::SameGuid(library->typeGuid, kPluginType));
    EXPECT_TRUE(corvane_test::SameGuid(library->baseTypeGuid, kPluginType));
    ASSERT_EQ(host.Plugins().size(), 1u);

    Kel_Channel* channel = host.Create(kPluginType);
    ASSERT_NE(channel, nullptr);
    EXPECT_STREQ(corvane::ChannelName(*channel), "Plugin Channel");
    EXPECT_TRUE(corvane_test::SameGuid(channel->GetChannelType().typeGuid, kPluginType));
    EXPECT_EQ(channel->m_Host, host.Plugin());
}

TEST(PluginLoading, RefusesLibrariesThatAreMisnamedIncompleteOrMissing) {
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {PluginFile(kMisnamed), "does not match its file name"},
        {PluginFile(kWithoutInitDll), "exports no InitDLL"},
        {PluginFile("C0FFEE00-0000-4000-8000-0000000000FF.so"), "cannot open"},
        {PluginFile("Corvane"), "followed by \".so\""},
    };
    Host host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_EQ(host.LoadPlugin(c.path, &error), nullptr);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    EXPECT_TRUE(host.Plugins().empty());
}

TEST(PluginLoading, RefusesASecondLibraryOfTheSameType) {
    Host host;
    std::string error;
    ASSERT_NE(host.LoadPlugin(PluginFile(kGood), &error), nullptr) << error;
    EXPECT_EQ(host.LoadPlugin(PluginFile(kGood), &error), nullptr);
    EXPECT_NE(error.find("already loaded"), std::string::npos) << error;
    EXPECT_EQ(host.Plugins().size(), 1u);
}

TEST(PluginLoading, ASavedPluginChannelIsMadeAgainByItsLibrary) {
    std::vector<uint8_t> bytes;
    std::string error;
    {
        Host host;
        ASSERT_NE(host.LoadPlugin(PluginFile(kGood), &error), nullptr) << error;
        Kel_Channel* channel = host.Create(kPluginType);
        ASSERT_NE(channel, nullptr);
        channel->SetChannelName("renamed");
        ASSERT_TRUE(host.SaveToBytes(&bytes, &error)) << error;
    }
    Host host;
    EXPECT_FALSE(host.LoadFromBytes(bytes, &error));  // the library is not loaded yet
    EXPECT_NE(error.find("C0FFEE00-0000-4000-8000-000000000001"), std::string::npos) << error;
    ASSERT_NE(host.LoadPlugin(PluginFile(kGood), &error), nullptr) << error;
    ASSERT_TRUE(host.LoadFromBytes(bytes, &error)) << error;
    ASSERT_EQ(host.Channels().size(), 1u);
    EXPECT_STREQ(corvane::ChannelName(*host.Channels()[0]), "renamed");
    EXPECT_TRUE(corvane_test::SameGuid(host.TypeOf(host.Channels()[0]).typeGuid, kPluginType));
}

}  // namespace
