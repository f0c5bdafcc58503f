// GetType's record, byte for byte, in each plug-in library opened by its file
// name: what the host reads, and which host edits the next call undoes.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "corvane.h"
#include "plugin_paths.h"
#include "record_bytes.h"
#include "shared_library.h"

namespace {

using testing_support::DescriptorBytes;
using testing_support::PutInt32;
using testing_support::SharedLibrary;

// Runs the same four checks against two plug-in libraries, one table row per library. The fixture
// opens the library as a member and looks up GetType in SetUp; the tests then compare the record's
// raw bytes with bytes built from the row. GetType answers one shared record that some tests edit
// in place, so TearDown writes the expected bytes back before another test can see it.
struct PluginRow {
    const char* label;
    const std::string* file;
    const char* typeName;
    const char* typeGuid;
    const char* baseTypeGuid;
};
// GoogleTest finds this by argument-dependent lookup and prints the label; without it a failure
// would dump the row's raw bytes.
void PrintTo(const PluginRow& c, std::ostream* out) { *out << c.label; }

// Command has equal type and base GUIDs, so a mix-up of the two would show in the Info Value row
// alone.
const PluginRow kPlugins[] = {
    {"Command", &testing_support::kCommandLibrary, "ODE Command", "7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18",
     "7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18"},
    {"InfoValue", &testing_support::kInfoValueLibrary, "ODE Info Value", "3F8E2B61-C947-4A05-B6D3-81E4F2A07C95",
     "5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158"},
};

DescriptorBytes ExpectedDescriptor(const PluginRow& row) {
    return testing_support::TypeDescriptorBytes(row.typeName, row.typeGuid, row.baseTypeGuid);
}

DescriptorBytes BytesOf(const TypeDescriptor* record) {
    DescriptorBytes bytes;
    std::memcpy(bytes.data(), record, bytes.size());
    return bytes;
}

class TypeDescriptorTest : public ::testing::TestWithParam<PluginRow> {
protected:
    void SetUp() override {
        ASSERT_TRUE(library_.IsOpen()) << library_.Error();
        getType_ = library_.FunctionNamed<TypeDescriptor* (*)()>("GetType");
        ASSERT_NE(getType_, nullptr);
    }
    // The record outlives a test while anything else holds the library:
    // leave it as the library keeps it.
    void TearDown() override {
        // GoogleTest runs TearDown even after a failed assertion in SetUp, when there may be no
        // function to call.
        if (getType_ == nullptr) return;
        const DescriptorBytes expected = ExpectedDescriptor(GetParam());
        std::memcpy(static_cast<void*>(getType_()), expected.data(), expected.size());
    }

    SharedLibrary library_{testing_support::PluginPath(*GetParam().file)};
    TypeDescriptor* (*getType_)() = nullptr;
};

TEST_P(TypeDescriptorTest, RecordHoldsNameGuidsAndDefaultsWithZerosElsewhere) {
    EXPECT_EQ(BytesOf(getType_()), ExpectedDescriptor(GetParam()));
}

TEST_P(TypeDescriptorTest, EveryCallAnswersTheSameRecordWithTheSameBytes) {
    TypeDescriptor* first = getType_();
    // Copied before the second call: both pointers should name one record, so comparing through
    // them afterwards would compare it with itself.
    const DescriptorBytes firstBytes = BytesOf(first);
    TypeDescriptor* second = getType_();
    EXPECT_EQ(second, first);
    EXPECT_EQ(BytesOf(second), firstBytes);
}

TEST_P(TypeDescriptorTest, NextCallWritesBackNameGuidsAndValueC) {
    TypeDescriptor* record = getType_();
    // Fills the whole array, terminator included, so the bytes after the name have to be rewritten
    // as well.
    std::memset(record->typeName, 'X', sizeof record->typeName);
    std::memset(static_cast<void*>(&record->typeGuid), 0xEE, sizeof record->typeGuid);
    std::memset(static_cast<void*>(&record->baseTypeGuid), 0xDD, sizeof record->baseTypeGuid);
    record->valueC = 77;

    EXPECT_EQ(BytesOf(getType_()), ExpectedDescriptor(GetParam()));
}

TEST_P(TypeDescriptorTest, HostEditsOfValueAValueBValueDAndFlagAStay) {
    TypeDescriptor* record = getType_();
    record->valueA = 5;
    record->valueB = -6;
    record->valueD = 7;
    record->flagA = true;

    DescriptorBytes expected = ExpectedDescriptor(GetParam());
    PutInt32(expected, 0x70, 5);
    PutInt32(expected, 0x74, -6);
    PutInt32(expected, 0x7C, 7);
    expected[0x80] = 1;
    EXPECT_EQ(BytesOf(getType_()), expected);
}

// The label becomes part of the test name, where GoogleTest accepts letters, digits and
// underscores, hence InfoValue without a space.
INSTANTIATE_TEST_SUITE_P(Plugins, TypeDescriptorTest, ::testing::ValuesIn(kPlugins),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
