/*
 * Exercises the helpers that read and edit a parsed HTML tree, by editing small fragments and
 * comparing the serialised result or the node ids. Lookups and edits work on node ids, so the
 * tests also pin down what happens with ids that name no usable node. The rest covers finding the
 * language and the replaceable element of a code block, the string hash, and the placeholder
 * attributes of images that load lazily.
 */
#include "vantle_markdown/dom.hpp"

#include <gtest/gtest.h>

#include "base/hash/siphash.hpp"
#include "base/html/parse.hpp"
#include "base/html/selector.hpp"
#include "vantle_markdown/extend/img.hpp"

namespace vantle_markdown {
namespace {

using base::html::Selector;

NodeId first(const Dom& dom, std::string_view selector) {
    return Selector::fixed(selector).select_first(dom, dom.root());
}

TEST(DomOps, Attributes) {
    Dom dom = base::html::parse_fragment("<p class=\"c\">x</p><a href=\"\">l</a>");
    const NodeId p = first(dom, "p");
    // id is new and gets added, while class exists and has its value replaced, so two attributes
    // remain, not three.
    set_attr(dom, p, "id", "i");
    set_attr(dom, p, "class", "d");
    ASSERT_EQ(dom.attrs(p).size(), 2u);
    EXPECT_EQ(dom.attrs(p)[0].name, "class");
    EXPECT_EQ(dom.attrs(p)[0].value, "d");
    const NodeId a = first(dom, "a");
    // An attribute that is present but empty gives an empty string; only a missing one gives no
    // value.
    EXPECT_EQ(element_attr(dom, a, "href"), std::optional<std::string_view>(""));
    EXPECT_FALSE(element_attr(dom, a, "title"));
}

TEST(DomOps, TextAndFinding) {
    Dom dom = base::html::parse_fragment("<h2>Intro <code>x</code><a></a></h2>");
    const NodeId h2 = first(dom, "h2");
    EXPECT_EQ(inner_text(dom, h2), "Intro x");
    EXPECT_EQ(find_element(dom, dom.root(), h2), h2);
    // Ids that name no element give nothing. The last check shows that the search goes downwards
    // only: h2 is not found from its own first child.
    EXPECT_FALSE(find_element(dom, dom.root(), 0));
    EXPECT_FALSE(find_element(dom, dom.root(), 9999));
    EXPECT_FALSE(find_element(dom, dom.first_child(h2), h2));
}

TEST(DomOps, InsertingHtml) {
    Dom dom = base::html::parse_fragment("<div><span>s</span></div>");
    const NodeId span = first(dom, "span");
    // The span is gone after this and two paragraphs stand in its place, so later steps look up
    // the div instead of using the span's id.
    set_outer_html(dom, span, "<p>a</p><p>b</p>");
    EXPECT_EQ(fragment_to_html(dom), "<div><p>a</p><p>b</p></div>");
    const NodeId div = first(dom, "div");
    append_inner_html(dom, div, "<i>c</i>");
    EXPECT_EQ(fragment_to_html(dom), "<div><p>a</p><p>b</p><i>c</i></div>");
    set_inner_html(dom, div, "d");
    EXPECT_EQ(fragment_to_html(dom), "<div>d</div>");
    // Id 0 and an id past the end of the tree are ignored by all three calls, and the tree stays
    // as it was.
    for (NodeId bad : {NodeId{0}, NodeId{100000}}) {
        set_inner_html(dom, bad, "x");
        set_outer_html(dom, bad, "x");
        append_inner_html(dom, bad, "x");
    }
    EXPECT_EQ(fragment_to_html(dom), "<div>d</div>");
    // Empty markup puts nothing in the element's place, which removes it.
    set_outer_html(dom, div, "");
    EXPECT_EQ(fragment_to_html(dom), "");
}

TEST(DomOps, FencedCode) {
    Dom dom = base::html::parse_fragment(
        "<PRE><code class=\"language-abc other\">x</code></PRE><p><code class=\"language-\">y</code>"
        "<code class=\"language-language-x\">z</code><code class=\"lang-abc\">w</code></p>");
    auto codes = Selector::fixed("code").select(dom, dom.root());
    ASSERT_EQ(codes.size(), 4u);
    // The language ends at the first space, so "language-abc other" gives "abc".
    EXPECT_EQ(fenced_code_language(dom, codes[0]), "abc");
    // A bare "language-" gives an empty language, which is not the same as none: codes[3] has no
    // such prefix and gives no value.
    EXPECT_EQ(fenced_code_language(dom, codes[1]), "");
    // A doubled prefix is taken off twice.
    EXPECT_EQ(fenced_code_language(dom, codes[2]), "x");
    EXPECT_FALSE(fenced_code_language(dom, codes[3]));
    // Code inside a pre is replaced together with the pre, also when the source spells it PRE.
    // Code in a paragraph is replaced alone.
    EXPECT_EQ(fenced_block_replace_target(dom, codes[0]), dom.parent(codes[0]));
    EXPECT_EQ(fenced_block_replace_target(dom, codes[1]), codes[1]);
}

TEST(DomOps, HashAndLazyImages) {
    EXPECT_EQ(hash_str(""), base::hash::siphash13(std::string_view("\xff", 1)));
    const std::string src = extend::img::image_holder_src(640, 360);
    EXPECT_NE(src.find("width='640' height='360' viewBox"), std::string::npos);
    EXPECT_NE(src.find("width='1024' height='1024' /%3E"), std::string::npos);
    std::map<std::string, std::string> attrs{{"src", "old"}};
    // The real address goes to data-src, and src is overwritten with a placeholder of the given
    // size; the earlier "old" is not kept.
    extend::img::update_image_lazy_load_attrs(attrs, 1, 2, "a.png");
    EXPECT_EQ(attrs["data-src"], "a.png");
    EXPECT_EQ(attrs["src"], extend::img::image_holder_src(1, 2));
}

}  // namespace
}  // namespace vantle_markdown
