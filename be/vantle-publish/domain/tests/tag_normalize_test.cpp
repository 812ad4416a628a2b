#include <gtest/gtest.h>

#include "vantle_publish_core/tag_normalize.hpp"

namespace vantle_publish_core::tag_normalize {
namespace {

using L = std::vector<std::string>;

TEST(TagNormalize, Segments) {
    struct Case {
        std::string_view in;
        std::optional<std::string> out;
    } cases[] = {{"  Machine Learning!! ", "Machine-Learning"},
                 {"A++", "A"},
                 {"snake_case", "snake-case"},
                 {"--", std::nullopt},
                 {"  ", std::nullopt},
                 {"机器 学习", "机器-学习"},
                 {"Привет мир", "Привет-мир"},
                 {"café²", "café²"},
                 {"Ⅻ-x", "Ⅻ-x"}};
    for (const auto& c : cases) EXPECT_EQ(normalize_tag_segment(c.in), c.out) << c.in;
}

TEST(TagNormalize, Expansion) {
    EXPECT_EQ(expand_normalize_tags("Music/Jazz/Live"), (L{"Music", "Music__Jazz", "Music__Jazz__Live"}));
    EXPECT_EQ(expand_normalize_tags("/a//b/"), (L{"a", "a__b"}));
    EXPECT_EQ(expand_normalize_tags("/"), L{});
    EXPECT_EQ(expand_normalize_tag_list({"a/b", "a", "a/c"}), (L{"a", "a__b", "a__c"}));
    EXPECT_EQ(expand_normalize_tag_list({"Travel", "travel"}), (L{"Travel", "travel"}));
    EXPECT_EQ(expand_normalize_tag_list({"a_b/c"}), (L{"a-b", "a-b__c"}));
}

}  // namespace
}  // namespace vantle_publish_core::tag_normalize
