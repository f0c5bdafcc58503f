// Tev_FloatChannel as a base class: its field places, member-wise copies,
// and its value kept through a channel file.
#include "float_channel.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "channel_file.h"
#include "corvane_host.h"
#include "plugin_paths.h"

namespace {

using testing_support::ChannelFile;
using testing_support::FileBlock;

// Subtracting addresses avoids offsetof, which is only conditionally supported for a class with
// virtual functions. The field must lie inside the given channel for the difference to mean
// anything.
ptrdiff_t OffsetIn(const Tev_FloatChannel& channel, const void* field) {
    return static_cast<const char*>(field) - reinterpret_cast<const char*>(&channel);
}

// Derived classes in other libraries address these fields directly.
TEST(FloatChannelLayoutTest, FieldsFollowKelChannelInOrder) {
    // The host is declared before the channel, so it is destroyed after it.
    corvane::Host host;
    Tev_FloatChannel channel;
    // The three fields sit in consecutive 4-byte places straight after the base: if the base took
    // 64 bytes, they would be at 64, 68 and 72. Reordering them or putting a new field in front
    // breaks libraries built against these offsets.
    const ptrdiff_t base = sizeof(Kel_Channel);
    EXPECT_EQ(OffsetIn(channel, &channel.m_FloatValue), base);
    EXPECT_EQ(OffsetIn(channel, &channel.m_DefaultFloatSetting), base + 4);
    EXPECT_EQ(OffsetIn(channel, &channel.m_DefaultFloat), base + 8);
}

// Returning the local by value may itself go through a copy or move constructor when the compiler
// does not elide it, so the sources in the tests below can already depend on that constructor.
Tev_FloatChannel Configured(float value, float defaultValue, bool useDefault, const char* name) {
    Tev_FloatChannel channel;
    channel.SetChannelName(name);
    channel.SetFloat(value);
    channel.SetDefaultFloat(defaultValue);
    channel.SetDefaultFloatSetting(useDefault);
    return channel;
}

// The stored value is read with GetOldFloat because GetFloat gives the default while the setting
// is on: for 3.25, -1 and true it would return -1. Exact comparison works since the numbers used
// have exact binary forms.
void ExpectSameFloatState(Tev_FloatChannel& copy, float value, float defaultValue, bool useDefault) {
    EXPECT_EQ(copy.GetOldFloat(), value);
    EXPECT_EQ(copy.GetDefaultFloat(), defaultValue);
    EXPECT_EQ(copy.GetDefaultFloatSetting(), useDefault);
}

TEST(FloatChannelCopyTest, CopyConstructionTakesTheBaseAndAllThreeFields) {
    corvane::Host host;
    // Each field differs from that of a fresh channel (0, 0 and off), so one that the copy missed
    // would show.
    Tev_FloatChannel source = Configured(3.25f, -1.0f, true, "source");
    Tev_FloatChannel copy(source);
    ExpectSameFloatState(copy, 3.25f, -1.0f, true);
    EXPECT_STREQ(corvane::ChannelName(copy), "source");
    EXPECT_EQ(copy.m_Host, source.m_Host);
    // Independent afterwards.
    copy.SetFloat(9.0f);
    EXPECT_EQ(source.GetOldFloat(), 3.25f);
}

TEST(FloatChannelCopyTest, AssignmentTakesTheBaseAndAllThreeFields) {
    corvane::Host host;
    Tev_FloatChannel source = Configured(-0.5f, 8.0f, true, "source");
    // The target starts with another value, default, setting and name, so nothing can match the
    // source before the assignment.
    Tev_FloatChannel target = Configured(1.0f, 2.0f, false, "target");
    Tev_FloatChannel& result = (target = source);
    EXPECT_EQ(&result, &target);
    ExpectSameFloatState(target, -0.5f, 8.0f, true);
    EXPECT_STREQ(corvane::ChannelName(target), "source");
    // With the setting copied as on, GetFloat gives the copied default 8 and not the value -0.5.
    EXPECT_EQ(target.GetFloat(), 8.0f);
}

// A host with the float channel library loaded, as a scene uses it.
class FloatFileTest : public ::testing::Test {
protected:
    // A failed load is recorded but does not stop the caller, so callers have to cope with a host
    // that lacks the type.
    static void LoadFloatLibrary(corvane::Host& host) {
        std::string error;
        EXPECT_NE(host.LoadPlugin(testing_support::StandInPath(testing_support::kFloatChannelLibrary), &error), nullptr)
            << error;
    }

    static std::vector<uint8_t> Saved(float value, float defaultValue, bool useDefault) {
        corvane::Host host;
        LoadFloatLibrary(host);
        auto* channel = static_cast<Tev_FloatChannel*>(host.Create(GUID_FloatChannel));
        EXPECT_NE(channel, nullptr);
        // ASSERT macros return void and cannot be used in a function that returns bytes, so the
        // null case is left by hand, with an empty result.
        if (channel == nullptr) return {};
        channel->SetChannelName("level");
        channel->SetFloat(value);
        channel->SetDefaultFloat(defaultValue);
        channel->SetDefaultFloatSetting(useDefault);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(host.SaveToBytes(&bytes, &error)) << error;
        return bytes;
    }
};

TEST_F(FloatFileTest, KeepsValueDefaultAndSettingThroughAFile) {
    const std::vector<uint8_t> bytes = Saved(4.5f, -2.0f, true);
    // A second host makes its own channel, so the three numbers can only come from the bytes.
    corvane::Host host;
    LoadFloatLibrary(host);
    std::string error;
    ASSERT_TRUE(host.LoadFromBytes(bytes, &error)) << error;
    ASSERT_EQ(host.Channels().size(), 1u);
    auto* channel = static_cast<Tev_FloatChannel*>(host.Channels()[0]);
    EXPECT_STREQ(corvane::ChannelName(*channel), "level");
    ExpectSameFloatState(*channel, 4.5f, -2.0f, true);
}

// The damage function edits the blocks of the saved record in place. The value counts only where
// loads is true.
struct DamageCase {
    const char* name;
    std::function<void(std::vector<FileBlock>&)> damage;
    bool loads;
    float value;  // GetOldFloat after a load that succeeds
};

// Gives the data of the first block with this tag, or null if there is none. The pointer goes into
// the vector, so adding or erasing blocks can invalidate it.
std::vector<uint8_t>* DataOf(std::vector<FileBlock>& blocks, const char* tag) {
    for (FileBlock& block : blocks) {
        if (block.tag == tag) return &block.data;
    }
    return nullptr;
}

// The undamaged block holds 4.5, -2 and off. Without it the load still succeeds and the value
// stays at the constructed 0, not 4.5. One byte less or more fails the load. Byte 8 comes after
// the two 4-byte floats and starts the setting, where 2 is refused.
const DamageCase kDamageCases[] = {
    {"BlockMissingLeavesTheFirstValue",
     [](std::vector<FileBlock>& blocks) {
         for (size_t i = 0; i < blocks.size(); ++i) {
             if (blocks[i].tag == "FLTV") blocks.erase(blocks.begin() + static_cast<long>(i));
         }
     },
     true, 0.0f},
    {"BlockTooShortFails", [](std::vector<FileBlock>& blocks) { DataOf(blocks, "FLTV")->pop_back(); }, false, 0.0f},
    {"BlockTooLongFails", [](std::vector<FileBlock>& blocks) { DataOf(blocks, "FLTV")->push_back(0); }, false, 0.0f},
    {"SettingNeitherZeroNorOneFails", [](std::vector<FileBlock>& blocks) { (*DataOf(blocks, "FLTV"))[8] = 2; }, false,
     0.0f},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from FloatFileTest.
class FloatDamageTest : public FloatFileTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(FloatDamageTest, LoadsOnlyAnExactBlock) {
    const DamageCase& c = GetParam();
    ChannelFile file;
    ASSERT_TRUE(testing_support::ParseChannelFile(Saved(4.5f, -2.0f, false), &file));
    ASSERT_EQ(file.records.size(), 1u);
    // The damage functions use the result of DataOf unchecked, so the block has to be known to
    // exist before they run.
    ASSERT_NE(DataOf(file.records[0].blocks, "FLTV"), nullptr);
    c.damage(file.records[0].blocks);

    corvane::Host host;
    LoadFloatLibrary(host);
    std::string error;
    ASSERT_EQ(host.LoadFromBytes(testing_support::WriteChannelFile(file), &error), c.loads) << error;
    // After a refused load there is no value to compare.
    if (!c.loads) return;
    ASSERT_EQ(host.Channels().size(), 1u);
    EXPECT_EQ(static_cast<Tev_FloatChannel*>(host.Channels()[0])->GetOldFloat(), c.value);
}

// The case name becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Blocks, FloatDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

}  // namespace
