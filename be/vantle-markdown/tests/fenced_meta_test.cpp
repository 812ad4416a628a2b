#include "fenced_meta.hpp"

#include <gtest/gtest.h>

#include "vantle_markdown/html_writer.hpp"

namespace vantle_markdown {
namespace {

using fenced_meta::parse_info_string;

TEST(FencedMeta, InfoStrings) {
    EXPECT_FALSE(parse_info_string("mermaid"));
    EXPECT_FALSE(parse_info_string("  "));
    auto meta = parse_info_string(" js chart/sales extra ");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->kind, "chart");
    EXPECT_EQ(meta->name, "sales");
    EXPECT_EQ(meta->lang, "js");
    EXPECT_EQ(meta->data_meta(), "chart/sales");
    auto alone = parse_info_string("chart/sales");
    ASSERT_TRUE(alone);
    EXPECT_FALSE(alone->lang);
    EXPECT_FALSE(parse_info_string("js chart/ a/b"));
    EXPECT_FALSE(parse_info_string("/x"));
    auto deep = parse_info_string("a/b/c");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->kind, "a");
    EXPECT_EQ(deep->name, "b/c");
}

TEST(FencedMeta, DataSpInjection) {
    using html_writer::with_data_sp_on_open_tag;
    EXPECT_EQ(with_data_sp_on_open_tag("<img src=\"a\"/>", 1, 2), "<img src=\"a\" data-sp=\"1,2\"/>");
    EXPECT_EQ(with_data_sp_on_open_tag("<a title=\"x>y\">t</a>", 3, 4), "<a title=\"x>y\" data-sp=\"3,4\">t</a>");
    EXPECT_FALSE(with_data_sp_on_open_tag("<a title=\"x>", 0, 1));
    EXPECT_FALSE(with_data_sp_on_open_tag("<!-- c -->", 0, 1));
    EXPECT_FALSE(with_data_sp_on_open_tag("</div>", 0, 1));
}

}  // namespace
}  // namespace vantle_markdown
