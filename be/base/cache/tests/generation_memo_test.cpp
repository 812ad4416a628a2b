#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/cache/generation_memo.hpp"

namespace {

using Memo = base::cache::GenerationMemo<std::string, int, 2>;

std::shared_ptr<const int> value(int v) { return std::make_shared<const int>(v); }

TEST(GenerationMemo, KeepsPerGenerationDropsOnNewerAndIgnoresOlder) {
    Memo memo;
    auto one = memo.keep(1, "a", value(1));
    EXPECT_EQ(memo.find(1, "a"), one);
    EXPECT_EQ(memo.keep(1, "a", value(2)), one);  // the value kept first wins
    EXPECT_EQ(memo.find(2, "a"), nullptr);        // another generation sees nothing
    EXPECT_EQ(*memo.keep(0, "a", value(3)), 3);   // made for an older generation: handed out, not kept
    EXPECT_EQ(memo.find(1, "a"), one);
    memo.keep(2, "b", value(4));
    EXPECT_EQ(memo.find(1, "a"), nullptr);  // a newer generation dropped the rest
    EXPECT_EQ(*memo.find(2, "b"), 4);
}

TEST(GenerationMemo, TheOldestLeavesWhenFull) {
    Memo memo;
    memo.keep(1, "a", value(1));
    memo.keep(1, "b", value(2));
    memo.keep(1, "c", value(3));
    EXPECT_EQ(memo.find(1, "a"), nullptr);
    EXPECT_EQ(*memo.find(1, "b"), 2);
    EXPECT_EQ(*memo.find(1, "c"), 3);
}

}  // namespace
