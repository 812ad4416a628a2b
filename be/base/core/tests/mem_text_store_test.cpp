#include "base/mem/text_store.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using base::mem::TextStore;

// Copies past the end of the first block, and one larger than any block before it, keep their
// bytes and their place while later copies are made.
TEST(TextStore, CopiesKeepTheirBytesAndPlaceAcrossBlocks) {
    TextStore store;
    std::vector<std::string> texts;
    std::vector<std::string_view> kept;
    for (std::size_t i = 0; i < 3000; ++i) {
        texts.push_back(std::string(i % 50, static_cast<char>('a' + i % 26)) + std::to_string(i));
        if (i == 1500) texts.push_back(std::string(100000, 'z'));
    }
    texts.push_back(std::string());
    for (const std::string& text : texts) {
        kept.push_back(store.keep(text));
        EXPECT_NE(kept.back().data(), text.data());
    }
    ASSERT_EQ(kept.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(kept[i], texts[i]) << i;
}

TEST(TextStore, AnEmptyStoreKeepsAnEmptyText) {
    TextStore store;
    EXPECT_TRUE(store.keep(std::string_view()).empty());
    EXPECT_EQ(store.keep("x"), "x");
}

}  // namespace
