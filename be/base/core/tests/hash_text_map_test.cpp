#include "base/hash/text_map.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using base::hash::TextMap;

TEST(TextMap, KeysKeepTheirValuesAsTheTableGrows) {
    TextMap<int> map;
    // Keys that are prefixes of each other, and the empty key, are told apart by their sizes.
    for (int i = 0; i < 1000; ++i) {
        auto [value, added] = map.try_add(std::string(static_cast<std::size_t>(i % 7), 'k') + std::to_string(i));
        EXPECT_TRUE(added) << i;
        EXPECT_EQ(value, 0);
        value = i + 1;
    }
    auto [empty, empty_added] = map.try_add("");
    EXPECT_TRUE(empty_added);
    empty = -1;
    EXPECT_EQ(map.size(), 1001u);
    for (int i = 0; i < 1000; ++i) {
        auto [value, added] = map.try_add(std::string(static_cast<std::size_t>(i % 7), 'k') + std::to_string(i));
        EXPECT_FALSE(added) << i;
        EXPECT_EQ(value, i + 1);
    }
    EXPECT_EQ(map.try_add("").first, -1);
    EXPECT_FALSE(map.try_add("").second);
    EXPECT_EQ(map.size(), 1001u);
}

}  // namespace
