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
    FloatLibraryTest() : library(kPath) {}

    void SetUp() override {
        ASSERT_TRUE(library.IsOpen()) << library.Error();
        getType = library.FunctionNamed<TypeDescriptor* (*)()>("GetType");
        initDll = library.FunctionNamed<Kel_Channel* (*)()>("InitDLL");
        ASSERT_NE(getType, nullptr);
        ASSERT_NE(initDll, nullptr);
    }

    corvane::Host host;
    SharedLibrary library;
    TypeDescriptor* (*getType)() = nullptr;
    Kel_Channel* (*initDll)() = nullptr;
};

TEST_F(FloatLibraryTest, GetTypeDescribesTheFloatType) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(getType());
    const char* const guid = "5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158";
    const testing_support::DescriptorBytes expected = testing_support::TypeDescriptorBytes("Float", guid, guid);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
    EXPECT_EQ(getType(), reinterpret_cast<const TypeDescriptor*>(bytes));
}

TEST_F(FloatLibraryTest, InitDllMakesAPlainFloatChannel) {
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
    EXPECT_EQ(channel->GetFloat(), 2.5f);
    channel->SetDefaultFloatSetting(true);
    EXPECT_TRUE(channel->GetDefaultFloatSetting());
    EXPECT_EQ(channel->GetFloat(), -7.0f);
    EXPECT_EQ(channel->GetOldFloat(), 2.5f);
    channel->CallChannel();  // evaluates nothing
    EXPECT_EQ(channel->GetOldFloat(), 2.5f);
    channel->SetDefaultFloatSetting(false);
    EXPECT_EQ(channel->GetFloat(), 2.5f);
}

TEST_F(FloatLibraryTest, EachInitDllCallMakesAnIndependentChannel) {
    std::unique_ptr<Kel_Channel> a(initDll());
    std::unique_ptr<Kel_Channel> b(initDll());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
    static_cast<Tev_FloatChannel*>(a.get())->SetFloat(1.0f);
    EXPECT_EQ(static_cast<Tev_FloatChannel*>(b.get())->GetFloat(), 0.0f);
}

// The operations Tev_FloatChannel adds to Kel_Channel's, in the order of
// their virtual table slots.
const char* const kOwnOperations[] = {
    "_ZN16Tev_FloatChannel8GetFloatEv",
    "_ZN16Tev_FloatChannel11GetOldFloatEv",
    "_ZN16Tev_FloatChannel8SetFloatEf",
    "_ZN16Tev_FloatChannel15GetDefaultFloatEv",
    "_ZN16Tev_FloatChannel15SetDefaultFloatEf",
    "_ZN16Tev_FloatChannel22GetDefaultFloatSettingEv",
    "_ZN16Tev_FloatChannel22SetDefaultFloatSettingEb",
};

// What the info value library and any other float channel library import:
// these and the own operations.
const char* const kExportedSymbols[] = {
    "GetType",
    "InitDLL",
    "_ZN16Tev_FloatChannelC1Ev",     // default constructor
    "_ZN16Tev_FloatChannelC2Ev",     // (base-object variant)
    "_ZN16Tev_FloatChannelC1ERKS_",  // copy constructor
    "_ZN16Tev_FloatChannelC2ERKS_",
    "_ZN16Tev_FloatChannelaSERKS_",  // copy assignment
    "_ZN16Tev_FloatChannelD0Ev",     // deleting destructor
    "_ZN16Tev_FloatChannelD1Ev",     // complete destructor
    "_ZN16Tev_FloatChannelD2Ev",     // base destructor
    "_ZTV16Tev_FloatChannel",        // virtual table
    "_ZTI16Tev_FloatChannel",        // typeinfo
    "_ZN16Tev_FloatChannel11CallChannelEv",
    "_ZN16Tev_FloatChannel11SaveChannelER12KelFileSaver",
    "_ZN16Tev_FloatChannel11LoadChannelER13KelFileLoaderP16Kel_ChannelGroup",
};

TEST(FloatLibraryExportsTest, NmShowsTheWholeClassAndTheEntryFunctions) {
    const std::set<std::string> symbols = testing_support::DefinedDynamicSymbols(kPath);
    ASSERT_FALSE(symbols.empty()) << "nm found nothing in " << kPath;
    for (const char* name : kExportedSymbols) EXPECT_EQ(symbols.count(name), 1u) << name;
    for (const char* name : kOwnOperations) EXPECT_EQ(symbols.count(name), 1u) << name;
    // The frame's own definitions stay hidden.
    EXPECT_EQ(symbols.count("g_PluginDefinition"), 0u);
    EXPECT_EQ(symbols.count("_Z19CreatePluginChannelv"), 0u);
}

TEST(FloatLibraryExportsTest, VirtualTableSlotsAreTheExportedMembers) {
    SharedLibrary library(kPath);
    ASSERT_TRUE(library.IsOpen()) << library.Error();
    const testing_support::VirtualTableReader vtable(library.Symbol("_ZTV16Tev_FloatChannel"));
    ASSERT_TRUE(vtable.Found());
    // The two destructor slots and Kel_Channel's eleven operations: the
    // float channel's own start at slot 13.
    EXPECT_EQ(vtable.TypeInfo(), library.Symbol("_ZTI16Tev_FloatChannel"));
    EXPECT_EQ(vtable.Slot(0), library.Symbol("_ZN16Tev_FloatChannelD1Ev"));
    EXPECT_EQ(vtable.Slot(1), library.Symbol("_ZN16Tev_FloatChannelD0Ev"));
    EXPECT_EQ(vtable.Slot(2), library.Symbol("_ZN16Tev_FloatChannel11CallChannelEv"));
    EXPECT_EQ(vtable.Slot(6), library.Symbol("_ZN16Tev_FloatChannel11SaveChannelER12KelFileSaver"));
    EXPECT_EQ(vtable.Slot(7), library.Symbol("_ZN16Tev_FloatChannel11LoadChannelER13KelFileLoaderP16Kel_ChannelGroup"));
    for (size_t i = 0; i < sizeof kOwnOperations / sizeof kOwnOperations[0]; ++i) {
        EXPECT_EQ(vtable.Slot(13 + i), library.Symbol(kOwnOperations[i])) << kOwnOperations[i];
    }
}

}  // namespace
