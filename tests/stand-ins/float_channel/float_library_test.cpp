// The float channel library as the host meets it: opened by its file name,
// described by GetType, channels made by InitDLL, and Tev_FloatChannel
// exported whole for the libraries that derive from it. This executable
// does not link the library.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "corvane_host.h"
#include "elf_tools.h"
#include "float_channel.h"
#include "plugin_paths.h"
#include "record_bytes.h"
#include "shared_library.h"
#include "vtable_reader.h"

namespace {

using testing_support::SharedLibrary;

const std::string kPath = testing_support::StandInPath(testing_support::kFloatChannelLibrary);

class FloatLibraryTest : public ::testing::Test {
protected:
    // The library is opened here but checked in SetUp, because a fatal assertion cannot be used in
    // a constructor.
    FloatLibraryTest() : library(kPath) {}

    void SetUp() override {
        ASSERT_TRUE(library.IsOpen()) << library.Error();
        getType = library.FunctionNamed<TypeDescriptor* (*)()>("GetType");
        initDll = library.FunctionNamed<Kel_Channel* (*)()>("InitDLL");
        ASSERT_NE(getType, nullptr);
        ASSERT_NE(initDll, nullptr);
    }

    // Members are built in this order and destroyed in reverse, so the host exists before the
    // library is opened and goes after it. Channels held by a test body are deleted before either,
    // while the library that holds their code is still open.
    corvane::Host host;
    SharedLibrary library;
    TypeDescriptor* (*getType)() = nullptr;
    Kel_Channel* (*initDll)() = nullptr;
};

TEST_F(FloatLibraryTest, GetTypeDescribesTheFloatType) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(getType());
    const char* const guid = "5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158";
    const testing_support::DescriptorBytes expected = testing_support::TypeDescriptorBytes("Float", guid, guid);
    // Comparing byte by byte covers the whole descriptor, including the space after the short
    // name, and names the offset that differs.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
    // A second call must return the same address: the descriptor is one lasting object, not a new
    // one for the caller to free.
    EXPECT_EQ(getType(), reinterpret_cast<const TypeDescriptor*>(bytes));
}

TEST_F(FloatLibraryTest, InitDllMakesAPlainFloatChannel) {
    // The caller owns what InitDLL returns and deletes it through the base class.
    std::unique_ptr<Kel_Channel> made(initDll());
    ASSERT_NE(made, nullptr);
    auto* channel = static_cast<Tev_FloatChannel*>(made.get());
    EXPECT_EQ(channel->GetFloat(), 0.0f);
    EXPECT_FALSE(channel->GetDefaultFloatSetting());
    EXPECT_EQ(channel->GetDefaultFloat(), 0.0f);

    channel->SetFloat(2.5f);
    EXPECT_EQ(channel->GetFloat(), 2.5f);
    EXPECT_EQ(channel->GetOldFloat(), 2.5f);

    // The default stands in for the value while the setting is on.
    channel->SetDefaultFloat(-7.0f);
    // Setting a default alone changes nothing that GetFloat returns; only the setting switches it
    // from 2.5 to -7.
    EXPECT_EQ(channel->GetFloat(), 2.5f);
    channel->SetDefaultFloatSetting(true);
    EXPECT_TRUE(channel->GetDefaultFloatSetting());
    EXPECT_EQ(channel->GetFloat(), -7.0f);
    EXPECT_EQ(channel->GetOldFloat(), 2.5f);
    channel->CallChannel();  // evaluates nothing
    EXPECT_EQ(channel->GetOldFloat(), 2.5f);
    // Turning the setting off brings 2.5 back, which shows that the default never overwrote the
    // stored value.
    channel->SetDefaultFloatSetting(false);
    EXPECT_EQ(channel->GetFloat(), 2.5f);
}

TEST_F(FloatLibraryTest, EachInitDllCallMakesAnIndependentChannel) {
    std::unique_ptr<Kel_Channel> a(initDll());
    std::unique_ptr<Kel_Channel> b(initDll());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
    // If the two channels shared their state, b would now read 1 instead of 0.
    static_cast<Tev_FloatChannel*>(a.get())->SetFloat(1.0f);
    EXPECT_EQ(static_cast<Tev_FloatChannel*>(b.get())->GetFloat(), 0.0f);
}

}  // namespace
