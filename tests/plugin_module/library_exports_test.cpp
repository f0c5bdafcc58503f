// The command library as the loader meets it: entry functions found by
// their plain names, and the libraries it needs. (Exports, imports and the
// virtual table: library_interface_test.cpp.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "elf_tools.h"
#include "plugin_paths.h"
#include "shared_library.h"
#include "vtable_reader.h"

namespace {

using testing_support::DefinedDynamicSymbols;
using testing_support::IsSanitizerSymbol;
using testing_support::PluginPath;
using testing_support::SharedLibrary;
using testing_support::StandInPath;
using testing_support::UndefinedDynamicSymbols;
using testing_support::VirtualTableReader;

const std::string kCommandPath = PluginPath(testing_support::kCommandLibrary);

TEST(CommandLibraryExports, EntryFunctionsResolveByTheirPlainNames) {
    SharedLibrary library(kCommandPath);
    ASSERT_TRUE(library.IsOpen()) << library.Error();
    EXPECT_NE(library.Symbol("GetType"), nullptr);
    EXPECT_NE(library.Symbol("InitDLL"), nullptr);
}

TEST(CommandLibraryExports, NeedsTheHostLibraryAndOdeButNotTheFloatChannelLibrary) {
    const std::vector<std::string> needed = testing_support::DynamicEntries(kCommandPath, "(NEEDED)");
    EXPECT_THAT(needed, ::testing::Contains("libCorvane.so"));
    EXPECT_THAT(needed, ::testing::Contains(::testing::StartsWith("libode.so")));
    EXPECT_THAT(needed, ::testing::Not(::testing::Contains(::testing::HasSubstr("5D27A9C0"))));
}

}  // namespace
