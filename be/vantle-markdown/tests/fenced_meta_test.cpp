/*
 * Pins with literal inputs how a fence's info string is split into language words, a kind and a
 * name around its first word with a slash, and how an opening tag gains a source position
 * attribute. The splitting checks read the optional result only after asserting that it holds a
 * value; the tag checks call a separate html_writer function.
 */
#include "fenced_meta.hpp"

#include <gtest/gtest.h>

#include "vantle_markdown/html_writer.hpp"

namespace vantle_markdown {
namespace {

using fenced_meta::parse_info_string;

TEST(FencedMeta, InfoStrings) {
    EXPECT_FALSE(parse_info_string("mermaid"));
    EXPECT_FALSE(parse_info_string("  "));
    // Words after the token are dropped: "extra" shows up in none of the three fields.
    auto meta = parse_info_string(" js chart/sales extra ");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->kind, "chart");
    EXPECT_EQ(meta->name, "sales");
    EXPECT_EQ(meta->lang, "js");
    std::string data_meta;
    meta->append_data_meta(data_meta);
    EXPECT_EQ(data_meta, "chart/sales");
    auto alone = parse_info_string("chart/sales");
    ASSERT_TRUE(alone);
    EXPECT_TRUE(alone->lang.empty());
    // The words before the token keep one space between each two, whatever White_Space parted them.
    auto spaced = parse_info_string("c++  \t x\u00A0y\u3000z  a/b");
    ASSERT_TRUE(spaced);
    std::string lang;
    spaced->append_lang(lang);
    EXPECT_EQ(lang, "c++ x y z");
    EXPECT_EQ(spaced->kind, "a");
    EXPECT_EQ(spaced->name, "b");
    auto wide = parse_info_string("\u00E9t\u00E9 k/\u00FC");
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->lang, "\u00E9t\u00E9");
    EXPECT_EQ(wide->name, "\u00FC");
    // The first word with a slash decides. "chart/" has no name, so the whole string is refused
    // and the later "a/b" is not tried.
    EXPECT_FALSE(parse_info_string("js chart/ a/b"));
    EXPECT_FALSE(parse_info_string("/x"));
    // The cut is at the first slash, so further slashes stay in the name.
    auto deep = parse_info_string("a/b/c");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->kind, "a");
    EXPECT_EQ(deep->name, "b/c");
}

TEST(FencedMeta, DataSpInjection) {
    using html_writer::with_data_sp_on_open_tag;
    EXPECT_EQ(with_data_sp_on_open_tag("<img src=\"a\"/>", 1, 2), "<img src=\"a\" data-sp=\"1,2\"/>");
    // A ">" inside quotes does not end the tag; the attribute goes before the real end, and the
    // text after it is kept.
    EXPECT_EQ(with_data_sp_on_open_tag("<a title=\"x>y\">t</a>", 3, 4), "<a title=\"x>y\" data-sp=\"3,4\">t</a>");
    EXPECT_FALSE(with_data_sp_on_open_tag("<a title=\"x>", 0, 1));
    EXPECT_FALSE(with_data_sp_on_open_tag("<!-- c -->", 0, 1));
    EXPECT_FALSE(with_data_sp_on_open_tag("</div>", 0, 1));
}

}  // namespace
}  // namespace vantle_markdown
