/*
 * Runs selectors over small parsed trees and checks which elements match, in what order, and how
 * bad selector texts are refused. Two tables drive most of it: one pairs a selector with the ids
 * it must find in a shared document, the other pairs a faulty text with its exact message. The
 * remaining tests cover what a table cannot show: searching below a given element, the root of a
 * fragment, the nesting limit and tag names. A selector is parsed first and then run against a
 * tree, so one selector can serve several starting nodes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/html/dom.hpp"
#include "base/html/parse.hpp"
#include "base/html/selector.hpp"

namespace base::html {
namespace {

// Every element carries an id attribute naming it, so matches can be written as id lists.
constexpr std::string_view document = R"(
<div id=d1 class="box main">
  <h1 id=h1>Title</h1>
  <p id=p1 class=lead lang=en-US><a id=a1 href="/x" class="heading-anchor">x</a><code id=c1 data-meta="macro/x">m</code></p>
  <ul id=u1>
    <li id=l1><a id=a2 href="https://e.com/y.pdf" title="Help me">y</a></li>
    <li id=l2><a id=a3>no href</a></li>
    <li id=l3 class="x"></li>
  </ul>
  <pre id=pre1><code id=c2 class="language-rust">fn</code></pre>
  <p id=p2><code id=c3>inline</code></p>
  <span id=s1 class="math math-inline">m</span>
  <div id=d2 class="math math-display">m</div>
  <input id=i1 type=checkbox checked disabled>
  <img id=img1 src="a.png"><img id=img2>
</div>
<SVG id=svg1><foreignObject id=fo1></foreignObject></SVG>
)";

// An element without an id shows up as `?`, so an unexpected match such as `html` or `body` is
// visible in the failure instead of being dropped.
std::vector<std::string> ids(const Dom& dom, const std::vector<NodeId>& nodes) {
    std::vector<std::string> out;
    for (NodeId n : nodes) out.emplace_back(dom.attr(n, "id").value_or("?"));
    return out;
}

// The ids are listed in document order, not in the order of the selector's alternatives; an empty
// list means nothing may match.
struct Case {
    const char* selector;
    std::vector<std::string> matched;
};

class HtmlSelectorMatch : public testing::TestWithParam<Case> {};

TEST_P(HtmlSelectorMatch, MatchesInDocumentOrder) {
    // Static, so the document is parsed once and shared by the cases run in this process. It is
    // const, so no case can change it for the next.
    static const Dom dom = parse_document(document);
    const auto sel = Selector::parse(GetParam().selector);
    // Must come before `sel` is dereferenced. The streamed error is evaluated only if the
    // assertion fails, which is when there is an error to read.
    ASSERT_TRUE(sel.has_value()) << GetParam().selector << ": " << sel.error().message();
    EXPECT_EQ(ids(dom, sel->select(dom, dom.root())), GetParam().matched) << GetParam().selector;
    // The search for a single match must agree with the full one: the same first element, or
    // `no_node` where the list is empty.
    const NodeId first = sel->select_first(dom, dom.root());
    if (GetParam().matched.empty())
        EXPECT_EQ(first, no_node);
    else
        EXPECT_EQ(dom.attr(first, "id"), GetParam().matched.front());
}

// Some worked cases: `-n+2` gives 2 for n = 0 and 1 for n = 1, so counting from the end it selects
// `l2` and `l3`. `[title~=help i]` finds the word `Help` only thanks to the `i` flag. In `\68 1`
// the escape is hexadecimal for `h` and the blank ends it, which leaves `h1`. `foreignobject`
// finds nothing because SVG names keep their capitals.
INSTANTIATE_TEST_SUITE_P(
    Table, HtmlSelectorMatch,
    testing::Values(Case{"h1, h2, h3, h4, h5, h6, h7", {"h1"}}, Case{"H1", {"h1"}}, Case{"a", {"a1", "a2", "a3"}},
                    Case{"a[href]", {"a1", "a2"}}, Case{"li a", {"a2", "a3"}}, Case{"ul > li > a", {"a2", "a3"}},
                    Case{"div > a", {}}, Case{"pre > code", {"c2"}}, Case{"p > code:not([data-meta])", {"c3"}},
                    Case{"code[data-meta]", {"c1"}}, Case{"a.heading-anchor", {"a1"}},
                    Case{"span.math.math-inline, span.math.math-display, div.math.math-display", {"s1", "d2"}},
                    Case{"img[src]", {"img1"}}, Case{".box.main", {"d1"}}, Case{"#p2 code", {"c3"}},
                    Case{"*#u1", {"u1"}}, Case{"[lang|=en]", {"p1"}}, Case{"[href^='https:']", {"a2"}},
                    Case{"[href$=\".pdf\"]", {"a2"}}, Case{"[href*=e]", {"a2"}}, Case{"[title~=help i]", {"a2"}},
                    Case{"[title~=help]", {}}, Case{"[TITLE='Help me']", {"a2"}}, Case{"[class=x]", {"l3"}},
                    Case{"li:first-child", {"l1"}}, Case{"li:last-child", {"l3"}}, Case{"li:nth-child(2)", {"l2"}},
                    Case{"li:nth-child(odd)", {"l1", "l3"}}, Case{"li:nth-last-child(-n+2)", {"l2", "l3"}},
                    Case{"li:empty", {"l3"}}, Case{"p:nth-of-type(2)", {"p2"}}, Case{"h1 + p", {"p1"}},
                    Case{"h1 ~ p", {"p1", "p2"}}, Case{"li:only-child", {}}, Case{"pre :only-child", {"c2"}},
                    Case{"a:link", {"a1", "a2"}}, Case{"input:checked:disabled", {"i1"}}, Case{"a:hover", {}},
                    Case{":is(h1, pre) , #p2", {"h1", "pre1", "p2"}}, Case{"ul :not(li, a)", {}}, Case{"svg", {"svg1"}},
                    Case{"foreignObject", {"fo1"}}, Case{"foreignobject", {}}, Case{"body:root", {}},
                    Case{"div /* comment */ > h1", {"h1"}}, Case{"\\68 1", {"h1"}}));

TEST(HtmlSelector, SelectFromAnElementLooksOnlyBelowIt) {
    const Dom dom = parse_document(document);
    const NodeId u1 = Selector::fixed("#u1").select_first(dom, dom.root());
    const auto sel = Selector::fixed("a, ul");
    // `u1` is itself a `ul` but is not in the result: the starting element is left out, and only
    // its descendants are candidates.
    EXPECT_EQ(ids(dom, sel.select(dom, u1)), (std::vector<std::string>{"a2", "a3"}));
    // Combinators may still look above the scope.
    EXPECT_EQ(ids(dom, Selector::fixed("div a").select(dom, u1)), (std::vector<std::string>{"a2", "a3"}));
    EXPECT_TRUE(Selector::fixed("ul").matches(dom, u1));
    // The line break after the `ul` start tag makes the first child text, which must give false
    // and not be treated as an element.
    EXPECT_FALSE(Selector::fixed("ul").matches(dom, dom.first_child(u1)));  // a text node
}

TEST(HtmlSelector, RootMatchesTheWrapperOfAFragment) {
    const Dom dom = parse_fragment("<p>x</p>");
    // The fragment's nodes hang below a wrapper element, so the root element is that wrapper and
    // not the `p`.
    EXPECT_EQ(Selector::fixed(":root").select_first(dom, dom.root()), dom.first_child(dom.root()));
}

// The message is compared in full, so rewording an error or moving its offset means changing the
// table as well.
struct Invalid {
    const char* selector;
    const char* message;
};

class HtmlSelectorInvalid : public testing::TestWithParam<Invalid> {};

TEST_P(HtmlSelectorInvalid, IsRefusedWithAReason) {
    const auto sel = Selector::parse(GetParam().selector);
    ASSERT_FALSE(sel.has_value()) << GetParam().selector;
    EXPECT_EQ(sel.error().message(), GetParam().message);
}

// Offsets count from zero and point at what could not be read, or at the end of the text if it ran
// out. `a:nope` fails at 2, just after the colon; `li:nth-child(2x)` fails at 13, where the
// argument begins; `[a='b]` fails at 6, its full length.
INSTANTIATE_TEST_SUITE_P(
    Table, HtmlSelectorInvalid,
    testing::Values(Invalid{"", "expected a selector, found end of input at offset 0"},
                    Invalid{"  ", "expected a selector, found end of input at offset 2"},
                    Invalid{"a,", "expected a selector, found end of input at offset 2"},
                    Invalid{",a", "expected a selector, found `,` at offset 0"},
                    Invalid{"a >", "expected a selector, found end of input at offset 3"},
                    Invalid{"1a", "expected a selector, found `1` at offset 0"},
                    Invalid{"a=\"b\"", "unexpected `=` at offset 1"}, Invalid{"div)", "unexpected `)` at offset 3"},
                    Invalid{"[\"a\"]", "expected an attribute name, found `\"` at offset 1"},
                    Invalid{"[a", "expected `]` or an attribute operator, found end of input at offset 2"},
                    Invalid{"[a=]", "expected an attribute value, found `]` at offset 3"},
                    Invalid{"[a='b]", "unterminated string at offset 6"},
                    Invalid{"[a!=b]", "expected `]` or an attribute operator, found `!` at offset 2"},
                    Invalid{"a:nope", "unknown pseudo-class `:nope` at offset 2"},
                    Invalid{"a:nope(1)", "unknown pseudo-class function `:nope()` at offset 2"},
                    Invalid{"a::before", "pseudo-elements are not supported at offset 2"},
                    Invalid{"li:nth-child(2x)", "invalid an+b expression at offset 13"},
                    Invalid{":not(a", "expected `)`, found end of input at offset 6"},
                    Invalid{"svg|a", "namespace prefixes are not supported at offset 3"},
                    Invalid{".", "expected a class name, found end of input at offset 1"},
                    Invalid{"[\"title\"]", "expected an attribute name, found `\"` at offset 1"}));

// The hundred parentheses are balanced, so the depth is the only reason to refuse this text.
// Without a limit, nested input could drive a recursive parser arbitrarily deep.
TEST(HtmlSelector, DeepNestingIsRefused) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += ":not(";
    text += "a";
    for (int i = 0; i < 100; ++i) text += ")";
    const auto sel = Selector::parse(text);
    ASSERT_FALSE(sel.has_value());
    // Only the start of the message is compared, so what follows it may change.
    EXPECT_TRUE(sel.error().message().starts_with("selector nested too deeply")) << sel.error().message();
}

TEST(HtmlSelector, TagNamesAreValidOnlyWhenTheyAreIdentifiers) {
    for (const char* ok : {"div", "my-tag", "x_y", "h7", "-x"}) EXPECT_TRUE(Selector::parse(ok).has_value()) << ok;
    // A hyphen may start a name but not when a digit follows, so `-x` passes and `-9` does not. In
    // `x:y` the colon starts a pseudo-class, and `y` is not one.
    for (const char* bad : {"a\"b\"", "a/", "9", "-9", "a<b", "x:y"}) {
        EXPECT_FALSE(Selector::parse(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace base::html
