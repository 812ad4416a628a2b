/*
 * Checks how tag text becomes tag names: a single segment is cleaned or rejected, and a
 * slash-separated tag expands into one name per level. The depth test works in a child process
 * because it lowers a limit of the whole process; the other tests compare results directly.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>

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

// One tag of many levels: its expansion is cut at the level limit. Uncut, a 200 KB tag asked
// for some ten gigabytes; the child here has 1 GiB of address space.
TEST(TagNormalize, DeepTagsStopAtTheLevelLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the cap";
#else
    std::string tag;
    for (int i = 0; i < 100'000; ++i) tag += "ab/";
    // Must run only in the child that EXPECT_EXIT starts: it lowers the hard limit too, which an
    // unprivileged process cannot raise again.
    auto expand_capped = [&tag] {
        rlimit cap{};
        cap.rlim_cur = cap.rlim_max = rlim_t{1} << 30;
        setrlimit(RLIMIT_AS, &cap);
        const auto levels = expand_normalize_tag_list({tag});
        std::string last = "ab";
        // Level i is 4i - 2 bytes long ("ab__ab" is 6), so the lengths of uncut levels would add
        // up quadratically.
        for (std::size_t i = 1; i < max_tag_levels; ++i) last += "__ab";
        std::exit(levels.size() == max_tag_levels && levels.front() == "ab" && levels.back() == last ? 0 : 1);
    };
    EXPECT_EXIT(expand_capped(), ::testing::ExitedWithCode(0), ".*");
    EXPECT_EQ(expand_normalize_tags("/a//b/c").size(), 3u);
#endif
}

TEST(TagNormalize, Expansion) {
    EXPECT_EQ(expand_normalize_tags("Music/Jazz/Live"), (L{"Music", "Music__Jazz", "Music__Jazz__Live"}));
    EXPECT_EQ(expand_normalize_tags("/a//b/"), (L{"a", "a__b"}));
    EXPECT_EQ(expand_normalize_tags("/"), L{});
    // Names shared between tags appear once, at their first place: "a" comes from "a/b", so "a/c"
    // adds only "a__c".
    EXPECT_EQ(expand_normalize_tag_list({"a/b", "a", "a/c"}), (L{"a", "a__b", "a__c"}));
    EXPECT_EQ(expand_normalize_tag_list({"Travel", "travel"}), (L{"Travel", "travel"}));
    EXPECT_EQ(expand_normalize_tag_list({"a_b/c"}), (L{"a-b", "a-b__c"}));
}

}  // namespace
}  // namespace vantle_publish_core::tag_normalize
