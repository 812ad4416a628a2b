// Searches that go on from the last answer find what bisection finds, whatever the order of
// the values asked.

#include "forward_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vantle_markdown {
namespace {

TEST(ForwardSearch, AnswersAsBisection) {
    std::vector<int> list;
    for (int i = 0; i < 200; ++i) list.push_back(i / 3 * 2);  // repeats and gaps
    const std::vector<std::vector<int>> asked = {
        {-1, 0, 0, 1, 2, 5, 6, 6, 7, 50, 51, 133, 140, 500},  // growing, with jumps
        {140, 3, 90, 2, 2, 200, -5, 60, 61, 59, 0},           // back and forth
        {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 30, 40, 131, 132, 133, 134},
    };
    auto below = [](int element, int v) { return element < v; };
    for (const auto& values : asked) {
        ForwardSearch search;
        for (int v : values) {
            const auto expected = std::lower_bound(list.begin(), list.end(), v, below) - list.begin();
            EXPECT_EQ(search.first_not_below(list, v, below), static_cast<std::size_t>(expected)) << v;
        }
    }
    ForwardSearch empty_list;
    EXPECT_EQ(empty_list.first_not_below(std::vector<int>{}, 3, below), 0u);
}

}  // namespace
}  // namespace vantle_markdown
