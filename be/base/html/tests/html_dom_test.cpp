/*
 * Parses short markup into an arena-backed tree, reads or changes nodes through their ids, and
 * compares the result with exact expected values, usually the serialized markup. Most tests reach
 * their nodes through the html wrapper that fragment parsing puts under the root, then step along
 * first children and next siblings. Because the comparison goes through the serializer, a failure
 * can come from the parser, the tree operation or the serializer. Tests that change a tree run
 * their steps in order, each expected string building on the links left by the step before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/html/dom.hpp"
#include "base/html/parse.hpp"
#include "base/html/serialize.hpp"

namespace base::html {
namespace {

// Returns the root's first child, which is the html wrapper for a parsed fragment. It does not
// suit a document with a doctype, where the doctype comes first.
NodeId html_element(const Dom& dom) { return dom.first_child(dom.root()); }

TEST(HtmlDom, FragmentHasOneHtmlElementHoldingTheContent) {
    const Dom dom = parse_fragment("<p>a</p>b");
    ASSERT_EQ(dom.kind(dom.root()), NodeKind::Fragment);
    const NodeId html = html_element(dom);
    EXPECT_TRUE(dom.is_html_element(html, "html"));
    EXPECT_EQ(dom.next_sibling(html), no_node);
    EXPECT_EQ(inner_html(dom, html), "<p>a</p>b");
    // Serializing the root writes its children without any tag for the root itself, so the wrapper
    // becomes visible here, while the inner markup above leaves it out.
    EXPECT_EQ(outer_html(dom, dom.root()), "<html><p>a</p>b</html>");
}

TEST(HtmlDom, TextsAndValuesOfAnySizeComeThroughWhole) {
    // Around and well past the size of the parser's memory chunks, many nodes and one node.
    for (const std::size_t n : {std::size_t{1}, std::size_t{16000}, std::size_t{16384}, std::size_t{200000}}) {
        const std::string text(n, 'x');
        std::string many;
        // The count grows with n but is never zero: n = 1 gives 1 element and n = 200000 gives
        // 12501. The numbers as content make a lost or swapped element show up.
        for (std::size_t i = 0; i < n / 16 + 1; ++i) many += "<b>" + std::to_string(i) + "</b>";
        for (const std::string& html : {"<p title=\"" + text + "\">" + text + "</p>", many}) {
            const Dom dom = parse_fragment(html);
            // The input is its own expected value, so it must already be in the serializer's form:
            // double-quoted values, explicit end tags and nothing to escape.
            EXPECT_EQ(inner_html(dom, html_element(dom)), html) << n;
        }
    }
}

TEST(HtmlDom, EmptyFragmentStillHasTheWrapper) {
    const Dom dom = parse_fragment("");
    EXPECT_EQ(outer_html(dom, dom.root()), "<html></html>");
}

TEST(HtmlDom, DocumentKeepsDoctypeHeadAndBody) {
    // The head, body and closing p tags are left out of the input, so the expected string also
    // checks that the parser supplies them.
    const Dom dom = parse_document("<!doctype html><title>T</title><p>x");
    EXPECT_EQ(outer_html(dom, dom.root()),
              "<!DOCTYPE html><html><head><title>T</title></head><body><p>x</p></body></html>");
}

TEST(HtmlDom, AttributesAreSortedByNameAndFirstDuplicateWins) {
    const Dom dom = parse_fragment(R"(<a title="t" href="h" class="c" href="second">x</a>)");
    const NodeId a = dom.first_child(html_element(dom));
    std::vector<std::string> names;
    for (const Attribute& at : dom.attrs(a)) names.push_back(at.name);
    EXPECT_EQ(names, (std::vector<std::string>{"class", "href", "title"}));
    EXPECT_EQ(dom.attr(a, "href"), "h");
    EXPECT_EQ(outer_html(dom, a), R"(<a class="c" href="h" title="t">x</a>)");
}

TEST(HtmlDom, SetAttrKeepsOrderAndReplacesInPlace) {
    Dom dom = parse_fragment(R"(<p class="a">x</p>)");
    const NodeId p = dom.first_child(html_element(dom));
    // The three calls cover the possible places: id goes after class, class is overwritten where
    // it stands, and aria-x goes in front of both.
    dom.set_attr(p, "id", "i");
    dom.set_attr(p, "class", "b");
    dom.set_attr(p, "aria-x", "1");
    EXPECT_EQ(outer_html(dom, p), R"(<p aria-x="1" class="b" id="i">x</p>)");
    EXPECT_TRUE(dom.remove_attr(p, "class"));
    // The second removal finds nothing and reports false, leaving the other two attributes alone.
    EXPECT_FALSE(dom.remove_attr(p, "class"));
    EXPECT_EQ(dom.attr(p, "class"), std::nullopt);
    EXPECT_EQ(dom.attrs(p).size(), 2u);
}

TEST(HtmlDom, EmptyAttributeValueIsPresent) {
    const Dom dom = parse_fragment(R"(<a href="">x</a>)");
    const NodeId a = dom.first_child(html_element(dom));
    // A present but empty value compares equal to an empty string, while an absent attribute gives
    // nullopt. Callers can tell the two apart only through the optional.
    EXPECT_EQ(dom.attr(a, "href"), "");
    EXPECT_EQ(dom.attr(a, "title"), std::nullopt);
}

TEST(HtmlDom, ForeignAttributesKeepTheirPrefixAndSortAfterPlainOnes) {
    const Dom dom = parse_fragment(R"(<svg viewBox="0 0 1 1"><a xlink:href="#x" id="q"></a></svg>)");
    const NodeId svg = dom.first_child(html_element(dom));
    EXPECT_EQ(dom.ns(svg), Namespace::Svg);
    EXPECT_EQ(dom.attr(svg, "viewBox"), "0 0 1 1");
    const NodeId a = dom.first_child(svg);
    ASSERT_EQ(dom.attrs(a).size(), 2u);
    // By name alone href would come before id. The namespace is compared first, so the plain id
    // leads and the XLink href follows, with its prefix stored apart from its name.
    EXPECT_EQ(dom.attrs(a)[0].name, "id");
    EXPECT_EQ(dom.attrs(a)[1].ns, AttrNamespace::XLink);
    EXPECT_EQ(dom.attrs(a)[1].name, "href");
    EXPECT_EQ(outer_html(dom, svg), R"(<svg viewBox="0 0 1 1"><a id="q" xlink:href="#x"></a></svg>)");
}

TEST(HtmlDom, ElementNamesAreLowerCaseAndSvgNamesKeepTheirCase) {
    const Dom dom = parse_fragment("<DIV><Custom-Tag></Custom-Tag><svg><foreignObject></foreignObject></svg></DIV>");
    EXPECT_EQ(inner_html(dom, html_element(dom)),
              "<div><custom-tag></custom-tag><svg><foreignObject></foreignObject></svg></div>");
}

TEST(HtmlDom, TextContentConcatenatesTextNodesOnly) {
    const Dom dom = parse_fragment("<h2>Intro <code>x</code><a></a><!-- c --></h2>");
    // The space after Intro belongs to the first text node and is kept. The empty link adds
    // nothing, and the comment is skipped although it carries text of its own.
    EXPECT_EQ(dom.text_content(dom.first_child(html_element(dom))), "Intro x");
}

TEST(HtmlDom, IdsStayValidAcrossMutation) {
    Dom dom = parse_fragment("<p>a</p><p>b</p>");
    const NodeId html = html_element(dom);
    const NodeId p1 = dom.first_child(html);
    const NodeId p2 = dom.next_sibling(p1);
    const NodeId div = dom.create_element("div");
    ASSERT_TRUE(dom.wrap(p2, div));
    EXPECT_EQ(inner_html(dom, html), "<p>a</p><div><p>b</p></div>");
    // Detaching only unlinks the node: its parent becomes no_node, but its id and children stay
    // readable, so the same id can be inserted again below.
    dom.detach(p1);
    EXPECT_EQ(dom.parent(p1), no_node);
    EXPECT_EQ(dom.text_content(p1), "a");  // still in the arena
    ASSERT_TRUE(dom.insert_after(div, p1));
    EXPECT_EQ(inner_html(dom, html), "<div><p>b</p></div><p>a</p>");
    // Unwrapping puts the div's children in the div's own place, so the paragraph b stays ahead of
    // a.
    ASSERT_TRUE(dom.unwrap(div));
    EXPECT_EQ(inner_html(dom, html), "<p>b</p><p>a</p>");
    const NodeId t = dom.create_text("x<y");
    ASSERT_TRUE(dom.replace(p2, t));
    EXPECT_EQ(inner_html(dom, html), "x&lt;y<p>a</p>");
    ASSERT_TRUE(dom.prepend_child(p1, dom.create_comment("c")));
    dom.set_text(t, "z");
    EXPECT_EQ(inner_html(dom, html), "z<p><!--c-->a</p>");
    // This replaces every child of the paragraph, so the comment prepended above goes along with
    // the old text.
    dom.set_text_content(p1, "new");
    EXPECT_EQ(inner_html(dom, html), "z<p>new</p>");
    dom.remove_children(html);
    EXPECT_EQ(inner_html(dom, html), "");
    // p2 left the tree when the text replaced it, yet its id still names the same element.
    EXPECT_EQ(dom.name(p2), "p");
}

TEST(HtmlDom, LinkingRefusesCyclesAndBadIds) {
    Dom dom = parse_fragment("<div><p>a</p></div>");
    const NodeId div = dom.first_child(html_element(dom));
    const NodeId p = dom.first_child(div);
    // Each refused call returns false and leaves the links unchanged, which the final
    // serialization confirms. The cases are an ancestor, the node itself, the root, id 0, an id
    // past the arena's end, and a sibling for the root.
    EXPECT_FALSE(dom.append_child(p, div));
    EXPECT_FALSE(dom.append_child(div, div));
    EXPECT_FALSE(dom.append_child(div, dom.root()));
    EXPECT_FALSE(dom.append_child(div, 0));
    EXPECT_FALSE(dom.append_child(div, 9999));
    EXPECT_FALSE(dom.insert_before(dom.root(), p));
    const NodeId fresh = dom.create_element("span");
    EXPECT_FALSE(dom.append_child(fresh, fresh));
    EXPECT_TRUE(dom.append_child(p, fresh));
    EXPECT_FALSE(dom.append_child(fresh, div));
    // Appending a node that already has a parent moves it: the span leaves the p and ends up after
    // it in the div.
    EXPECT_TRUE(dom.append_child(div, fresh));
    EXPECT_EQ(dom.kind(9999), NodeKind::None);
    EXPECT_EQ(dom.first_child(0), no_node);
    EXPECT_EQ(outer_html(dom, dom.root()), "<html><div><p>a</p><span></span></div></html>");
}

TEST(HtmlDom, ChildrenAndDescendantsWalkInDocumentOrder) {
    const Dom dom = parse_fragment("<a><b><c></c></b><d></d></a><e></e>");
    const NodeId html = html_element(dom);
    std::vector<std::string> names;
    for (NodeId n : dom.descendants(html)) names.emplace_back(dom.name(n));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    names.clear();
    for (NodeId n : dom.children(html)) names.emplace_back(dom.name(n));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "e"}));
    const NodeId b = dom.first_child(dom.first_child(html));
    names.clear();
    // The walk leaves out its starting node and ends with that subtree, so from b it yields c and
    // does not run on to the sibling d.
    for (NodeId n : dom.descendants(b)) names.emplace_back(dom.name(n));
    EXPECT_EQ(names, (std::vector<std::string>{"c"}));
}

TEST(HtmlDom, AdoptMovesASubtreeBetweenArenas) {
    Dom target = parse_fragment("<div id=t></div>");
    const NodeId t = target.first_child(html_element(target));
    Dom source = parse_fragment("<p class=x>a<b>b</b></p>tail");
    const NodeId src_html = html_element(source);
    const NodeId p = source.first_child(src_html);
    // Adopting returns a new id in the target with no parent yet, so the caller has to link it.
    // The old id in the source turns into None, unlike after a detach.
    const NodeId moved = target.adopt(source, p);
    ASSERT_NE(moved, no_node);
    EXPECT_EQ(target.parent(moved), no_node);
    ASSERT_TRUE(target.append_child(t, moved));
    EXPECT_EQ(outer_html(target, t), R"(<div id="t"><p class="x">a<b>b</b></p></div>)");
    EXPECT_EQ(inner_html(source, src_html), "tail");
    EXPECT_EQ(source.kind(p), NodeKind::None);
}

TEST(HtmlDom, AdoptChildrenAppendsOrInsertsBeforeInOrder) {
    Dom target = parse_fragment("<p>x</p>");
    const NodeId html = html_element(target);
    const NodeId p = target.first_child(html);
    Dom one = parse_fragment("<i>1</i><i>2</i>");
    // With the last argument true the children become siblings in front of p; without it, as
    // below, they are appended inside p. Both ways keep their order.
    target.adopt_children(one, html_element(one), p, true);
    Dom two = parse_fragment("<b>3</b>4");
    target.adopt_children(two, html_element(two), p);
    EXPECT_EQ(inner_html(target, html), "<i>1</i><i>2</i><p>x<b>3</b>4</p>");
}

TEST(HtmlDom, AdoptChildrenWithinOneTree) {
    Dom dom = parse_fragment("<div><i>1</i><i>2</i></div><p>x</p>");
    const NodeId html = html_element(dom);
    const NodeId div = dom.first_child(html);
    const NodeId p = dom.next_sibling(div);
    dom.adopt_children(dom, div, p);
    EXPECT_EQ(inner_html(dom, html), "<div></div><p>x<i>1</i><i>2</i></p>");
    dom.adopt_children(dom, html, p);  // p cannot go inside itself
    EXPECT_EQ(inner_html(dom, html), "<p>x<i>1</i><i>2</i><div></div></p>");
}

TEST(HtmlDom, ImportCopyLeavesTheSourceIntact) {
    Dom dom = parse_fragment("<ul><li>a</li></ul>");
    const NodeId ul = dom.first_child(html_element(dom));
    // The tree is both source and target here, so copying must cope with the arena growing while
    // it is read. The copy starts unlinked and is appended afterwards.
    const NodeId copy = dom.import_copy(dom, ul);
    ASSERT_TRUE(dom.append_child(html_element(dom), copy));
    EXPECT_EQ(inner_html(dom, html_element(dom)), "<ul><li>a</li></ul><ul><li>a</li></ul>");
}

TEST(HtmlDom, CreateElementSortsAndDeduplicatesAttributes) {
    Dom dom;
    EXPECT_EQ(dom.kind(dom.root()), NodeKind::Fragment);
    EXPECT_EQ(dom.size(), 1u);
    // The attributes arrive unsorted with type given twice. They are stored by name, disabled
    // before type, and the first type wins, as in parsed markup.
    const NodeId el = dom.create_element("input", {{AttrNamespace::None, "type", "checkbox"},
                                                   {AttrNamespace::None, "disabled", ""},
                                                   {AttrNamespace::None, "type", "second"}});
    ASSERT_TRUE(dom.append_child(dom.root(), el));
    EXPECT_EQ(outer_html(dom, dom.root()), R"(<input disabled="" type="checkbox">)");
}

TEST(HtmlDom, ClassTokens) {
    const Dom dom = parse_fragment("<p class=' a\tbb  c '>x</p>");
    const NodeId p = dom.first_child(html_element(dom));
    EXPECT_TRUE(dom.has_class(p, "a"));
    EXPECT_TRUE(dom.has_class(p, "bb"));
    EXPECT_TRUE(dom.has_class(p, "c"));
    // Tokens are compared whole, so b does not match inside bb, and the empty string is no token
    // despite the leading, doubled and trailing whitespace.
    EXPECT_FALSE(dom.has_class(p, "b"));
    EXPECT_FALSE(dom.has_class(p, ""));
}

TEST(HtmlDom, FragmentContextChangesParsing) {
    const Dom in_body = parse_fragment("<tr><td>x</td></tr>");
    EXPECT_EQ(inner_html(in_body, html_element(in_body)), "x");
    // The second argument names the element the markup is parsed inside. In the default context
    // the row and cell tags are dropped and only their text remains.
    const Dom in_table = parse_fragment("<tr><td>x</td></tr>", "tbody");
    EXPECT_EQ(inner_html(in_table, html_element(in_table)), "<tr><td>x</td></tr>");
}

}  // namespace
}  // namespace base::html
