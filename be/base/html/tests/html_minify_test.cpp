/*
 * Runs fragments through the minifier and compares exact output, then checks that very deep markup
 * is handled without exhausting the stack.
 */
#include <gtest/gtest.h>

#include "base/html/minify.hpp"

namespace base::html {
namespace {

TEST(HtmlMinify, Table) {
    // Whitespace between list items goes, but the space between inline elements stays because it
    // is visible. In the last case, removing the comment leaves the space on either side of it,
    // hence two.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<div>\n  <p>a   b\n c</p>\n  <!-- note -->\n</div>", "<div><p>a b c</p></div>"},
        {"<p>x <b>bold</b> <i>it</i></p>", "<p>x <b>bold</b> <i>it</i></p>"},
        {"<pre>  keep\n   this  </pre>", "<pre>  keep\n   this  </pre>"},
        {"<textarea>  a\n  b </textarea>", "<textarea>  a\n  b </textarea>"},
        {"<script>if (a  <  b) { x(); }  // c\n</script>", "<script>if (a  <  b) { x(); }  // c\n</script>"},
        {"<style>\n/* c */ a , b > c {  color : red ;  margin: 0 1px; }\n a :hover { x: \"a  b\" }</style>",
         "<style>a,b>c{color :red;margin:0 1px}a :hover{x:\"a  b\"}</style>"},
        {"<ul>\n <li>one</li>\n <li>two</li>\n</ul>", "<ul><li>one</li><li>two</li></ul>"},
        {"text <!-- x --> more", "text  more"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(minify_html(in), out) << in;
}

TEST(HtmlMinify, DeepNestingIsWalkedWithoutRecursion) {
    std::string html;
    for (int i = 0; i < 20000; ++i) html += "<span> ";
    // Only completion with some output is checked.
    EXPECT_FALSE(minify_html(html).empty());
}

}  // namespace
}  // namespace base::html
