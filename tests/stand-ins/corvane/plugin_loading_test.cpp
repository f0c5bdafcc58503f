// Loading plug-in libraries by file name: what the host accepts, what it
// refuses, and channels made by a loaded library.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "corvane_host.h"
#include "scratch_folder.h"
#include "test_channels.h"

using corvane::Host;

namespace {

// The host compares the GUID in the file name with the type that the library itself reports, so a
// name is only good together with its serial: the file ending in 1 holds the type ending in 1.
const std::string kGood = "C0FFEE00-0000-4000-8000-000000000001.so";
const std::string kMisnamed = "C0FFEE00-0000-4000-8000-000000000002.so";  // holds type ...0001
const std::string kWithoutInitDll = "C0FFEE00-0000-4000-8000-000000000003.so";
// This library does export InitDLL, but the function returns null. Loading it therefore succeeds,
// and the failure shows only when a channel is made.
const std::string kNullInitDll = "C0FFEE00-0000-4000-8000-000000000004.so";
// The last byte is the serial that the build hands to the plug-in source, so it has to agree with
// the final digits of the file name: 1 for kGood, 4 for kNullInitDll.
constexpr GUID kPluginType = {0xC0FFEE00, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kNullPluginType = {0xC0FFEE00, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 4}};

std::string PluginFile(const std::string& name) { return std::string(TEST_PLUGIN_DIR) + "/" + name; }

TEST(PluginLoading, AcceptsALibraryNamedAfterItsTypeAndMakesItsChannels) {
    Host host;
    std::string error;
    const corvane::PluginLibrary* library = host.LoadPlugin(PluginFile(kGood), &error);
    ASSERT_NE(library, nullptr) << error;
    EXPECT_EQ(library->typeName, "Test Plugin");
    EXPECT_TRUE(corvane_test::SameGuid(library->typeGuid, kPluginType));
    // The plug-in reports one GUID for both, which makes its type its own base.
    EXPECT_TRUE(corvane_test::SameGuid(library->baseTypeGuid, kPluginType));
    ASSERT_EQ(host.Plugins().size(), 1u);

    Kel_Channel* channel = host.Create(kPluginType);
    ASSERT_NE(channel, nullptr);
    // The name is set by the plug-in's own constructor, so finding it here shows that the channel
    // came out of the library's InitDLL.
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
    // One host takes all the cases, so the empty plug-in list at the end covers every refusal at
    // once.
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
    // The refused second load must leave the first entry in place and add none.
    EXPECT_EQ(host.Plugins().size(), 1u);
}

TEST(PluginLoading, ASavedPluginChannelIsMadeAgainByItsLibrary) {
    std::vector<uint8_t> bytes;
    std::string error;
    {
        // The inner scope destroys the saving host before the next one exists, so only the bytes
        // carry the channel over.
        Host host;
        ASSERT_NE(host.LoadPlugin(PluginFile(kGood), &error), nullptr) << error;
        Kel_Channel* channel = host.Create(kPluginType);
        ASSERT_NE(channel, nullptr);
        channel->SetChannelName("renamed");
        ASSERT_TRUE(host.SaveToBytes(&bytes, &error)) << error;
    }
    Host host;
    // The same host is used for the failed and the repeated load. Finding exactly one channel
    // afterwards shows that the failed attempt left nothing behind.
    EXPECT_FALSE(host.LoadFromBytes(bytes, &error));  // the library is not loaded yet
    EXPECT_NE(error.find("C0FFEE00-0000-4000-8000-000000000001"), std::string::npos) << error;
    ASSERT_NE(host.LoadPlugin(PluginFile(kGood), &error), nullptr) << error;
    ASSERT_TRUE(host.LoadFromBytes(bytes, &error)) << error;
    ASSERT_EQ(host.Channels().size(), 1u);
    // A new plug-in channel is called "Plugin Channel", so "renamed" can only have come from the
    // bytes.
    EXPECT_STREQ(corvane::ChannelName(*host.Channels()[0]), "renamed");
    EXPECT_TRUE(corvane_test::SameGuid(host.TypeOf(host.Channels()[0]).typeGuid, kPluginType));
}

// dlopen waits for ever on a FIFO's writer: only regular files reach it.
TEST(PluginLoading, RefusesWhatIsNoRegularFileWithoutWaiting) {
    testing_support::ScratchFolder scratch;
    // Both names are well-formed GUID file names, so the refusal has to come from what the path
    // is, not from how it is spelled.
    const std::string fifo = scratch.File("C0FFEE00-0000-4000-8000-000000000001.so");
    const std::string folder = scratch.File("C0FFEE00-0000-4000-8000-000000000002.so");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::filesystem::create_directory(folder);
    struct Case {
        std::string path;
        const char* reason;
    };
    for (const Case& c : {Case{fifo, "not a regular file"}, Case{folder, "is a folder"}}) {
        SCOPED_TRACE(c.path);
        // The load runs on its own thread because a blocked open could not be timed out from the
        // thread that is stuck in it.
        std::future<std::string> refused = std::async(std::launch::async, [&c] {
            Host host;
            std::string error;
            return host.LoadPlugin(c.path, &error) == nullptr ? error : std::string("loaded");
        });
        // A future from std::async waits in its destructor for the task to finish, so returning
        // through FAIL with the reader still blocked would hang the test. Opening the write end
        // releases it. The writer is declared after the future and so is closed first, which gives
        // the reader an end of file before that wait begins.
        if (refused.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let the waiting open go, so that the test can end.
            std::ofstream writer(c.path);
            FAIL() << "LoadPlugin waited";
        }
        const std::string error = refused.get();
        // Position 0 means that the message starts with the path, where a plain search would
        // accept it anywhere.
        EXPECT_EQ(error.find(c.path + ": "), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(PluginLoading, ALoaderErrorNamesThePathOnce) {
    testing_support::ScratchFolder scratch;
    const std::string path = scratch.File("C0FFEE00-0000-4000-8000-000000000001.so");
    // A regular file with a proper name passes the host's own checks on the path, so the error
    // text comes from the dynamic loader, whose messages usually carry the path already.
    testing_support::WriteText(path, "not an ELF file");
    Host host;
    std::string error;
    ASSERT_EQ(host.LoadPlugin(path, &error), nullptr);
    EXPECT_EQ(error.find(path), 0u) << error;
    // The search starts at index 1, past the start of the first copy, so any hit would be a second
    // one.
    EXPECT_EQ(error.find(path, 1), std::string::npos) << error;
}

// A plug-in whose InitDLL gives no channel: Create says which plug-in, and a
// load of a good file says it is the plug-in, not the bytes.
TEST(PluginLoading, AnInitDllThatGivesNoChannelIsThePluginsFault) {
    std::vector<uint8_t> bytes;
    std::string error;
    {
        Host host;
        // An in-process factory stands in for the plug-in under the same type, which yields good
        // bytes naming a type that the real library cannot make.
        host.RegisterFactory(kNullPluginType, kNullPluginType, "Stand-in",
                             [] { return new (std::nothrow) Kel_Channel; });
        ASSERT_NE(host.Create(kNullPluginType), nullptr);
        ASSERT_TRUE(host.SaveToBytes(&bytes, &error)) << error;
    }
    {
        // A file that names a type nobody makes is the file's concern.
        Host bare;
        // The flag starts as the opposite of the expected answer, here and in the later load, so
        // the check fails if LoadFromBytes leaves it untouched.
        bool pluginFault = true;
        EXPECT_FALSE(bare.LoadFromBytes(bytes, &error, nullptr, &pluginFault));
        EXPECT_FALSE(pluginFault);
        EXPECT_NE(error.find("byte"), std::string::npos) << error;
    }
    Host host;
    ASSERT_NE(host.LoadPlugin(PluginFile(kNullInitDll), &error), nullptr) << error;
    EXPECT_EQ(host.Create(kNullPluginType, &error), nullptr);
    EXPECT_EQ(error, PluginFile(kNullInitDll) + ": its InitDLL gave no channel");

    bool pluginFault = false;
    EXPECT_FALSE(host.LoadFromBytes(bytes, &error, nullptr, &pluginFault));
    EXPECT_TRUE(pluginFault);
    // Create's error is compared whole, while the load's error only has to begin with the same
    // text and may go on.
    EXPECT_EQ(error.find(PluginFile(kNullInitDll) + ": its InitDLL gave no channel"), 0u) << error;
}

}  // namespace
