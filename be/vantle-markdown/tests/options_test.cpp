/*
 * Checks that new render options hold no handlers, tree or links and collect nothing, and that the
 * note extensions include old footnotes but not smart punctuation.
 */
#include "vantle_markdown/options.hpp"

#include <gtest/gtest.h>

namespace vantle_markdown {
namespace {

TEST(MdRenderOptions, DefaultsAreEmpty) {
    MdRenderOptions o;
    EXPECT_FALSE(o.inner_link_handler);
    EXPECT_FALSE(o.span_mapper);
    EXPECT_FALSE(o.ast);
    EXPECT_FALSE(o.collects_meta());
    EXPECT_TRUE(o.meta.links.empty());
    EXPECT_FALSE(note_extension_options().contains(md_parser::Option::SmartPunctuation));
    EXPECT_TRUE(note_extension_options().contains(md_parser::Option::OldFootnotes));
}

}  // namespace
}  // namespace vantle_markdown
