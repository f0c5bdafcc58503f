// The load's flat tables: names to places and addresses to places.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "name_table.h"
#include "pointer_index.h"

namespace chost {
namespace {

TEST(NameTable, AnswersEachNamesFirstPlaceAndNothingForOthers) {
    std::vector<std::string> names;
    for (int i = 0; i < 5000; ++i) names.push_back("box" + std::to_string(i));
    names.push_back("");  // the empty name is a name like any other
    auto nameOf = [&names](uint32_t place) { return std::string_view(names[place]); };
    NameTable table(names.size());
    for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(table.Insert(names[i], uint32_t(i), nameOf), NameTable::kNone);
    for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(table.Find(names[i], nameOf), i) << names[i];
    for (const char* absent : {"box5000", "box", "Box1", "box1 ", "x"})
        EXPECT_EQ(table.Find(absent, nameOf), NameTable::kNone) << absent;
    // A repeat answers the place first given, and changes nothing.
    EXPECT_EQ(table.Insert("box17", 4, nameOf), 17u);
    EXPECT_EQ(table.Find("box17", nameOf), 17u);
}

TEST(NameTable, TakesNoMoreNamesThanItWasSizedFor) {
    const std::vector<std::string> names = {"a", "b", "c"};
    auto nameOf = [&names](uint32_t place) { return std::string_view(names[place]); };
    NameTable table(2);
    EXPECT_EQ(table.Insert("a", 0, nameOf), NameTable::kNone);
    EXPECT_EQ(table.Insert("b", 1, nameOf), NameTable::kNone);
    EXPECT_EQ(table.Insert("c", 2, nameOf), NameTable::kNone);
    EXPECT_EQ(table.Find("c", nameOf), NameTable::kNone);
    EXPECT_EQ(table.Find("a", nameOf), 0u);
}

// Objects packed 16 bytes apart over many 4 KiB windows, as a scene's
// channels lie, and a second run of them elsewhere: every address is found
// at its place. The addresses are never dereferenced.
TEST(PointerIndex, FindsDenselyPackedAddressesAtTheirPlaces) {
    std::vector<const void*> keys;
    for (uintptr_t base : {uintptr_t(0x7f0000000000), uintptr_t(0x7f0000000000 + (uintptr_t(1) << 24) + 8)}) {
        for (uintptr_t i = 0; i < 100000; ++i) keys.push_back(reinterpret_cast<const void*>(base + 16 * i));
    }
    PointerIndex index(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) index.Insert(keys[i], uint32_t(i));
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(index.Find(keys[i]), i);
    index.Insert(keys[5], 99);  // the first place stays
    EXPECT_EQ(index.Find(keys[5]), 5u);
    EXPECT_EQ(index.Find(reinterpret_cast<const void*>(uintptr_t(0x7f0000000000) - 16)), PointerIndex::kNone);
    index.Insert(nullptr, 7);
    EXPECT_EQ(index.Find(nullptr), PointerIndex::kNone);
}

}  // namespace
}  // namespace chost
