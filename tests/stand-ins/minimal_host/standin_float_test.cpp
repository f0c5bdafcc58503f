// The stand-in float channel library in a process whose host core is the
// minimal one, with no other float base mapped: it loads with RTLD_NOW
// (it looks the size query up, never imports it) and keeps its "FLTV"
// block, taken as saved where the loader cannot tell its size.
#include <gtest/gtest.h>

#include "float_channel.h"
#include "minimal_host_support.h"
#include "plugin_paths.h"

namespace {

using namespace testing_support;

TEST(StandInFloatOnMinimalHost, LoadsAndKeepsItsBlock) {
    SharedLibrary standIn(StandInPath(kFloatChannelLibrary));
    ASSERT_TRUE(standIn.IsOpen()) << standIn.Error();
    EXPECT_EQ(MappedFile(standIn.Symbol("_ZN11Kel_Channel14SetChannelNameEPKc")), kMinimalHostLibrary);
    auto* level = static_cast<Tev_FloatChannel*>(Create(standIn));
    ASSERT_NE(level, nullptr);
    level->SetFloat(2.5f);
    std::vector<unsigned char> bytes(256);
    size_t used = 0;
    ASSERT_TRUE(MhSave(level, bytes.data(), bytes.size(), &used));
    bytes.resize(used);
    EXPECT_EQ(bytes.size(), HostBlock(level).size() + 8 + 12) << "the block \"FLTV\" of 12 bytes";
    auto* loaded = static_cast<Tev_FloatChannel*>(Create(standIn));
    EXPECT_TRUE(MhLoad(loaded, bytes.data(), bytes.size()));
    EXPECT_FLOAT_EQ(loaded->GetOldFloat(), 2.5f);
    delete level;
    delete loaded;
}

}  // namespace
