// Markup nested past the parser's depth limit, as hostile markup nests it, and markup of many
// elements that only looks deep: lists, paragraphs, rows and cells whose end tags are left out,
// scripts, comments and SVG of self-closing elements.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/html/dom.hpp"
#include "base/html/parse.hpp"

namespace base::html {
namespace {

constexpr std::size_t kLimit = 512;

std::string repeat(std::string_view piece, std::size_t times) {
    std::string s;
    for (std::size_t i = 0; i < times; ++i) s += piece;
    return s;
}

// The most elements any node of the fragment lies in, and how many elements are named `name`.
std::pair<std::size_t, std::size_t> depth_and_count(const Dom& dom, std::string_view name) {
    std::size_t deepest = 0, named = 0;
    std::vector<std::pair<NodeId, std::size_t>> todo{{dom.root(), 0}};
    while (!todo.empty()) {
        const auto [node, depth] = todo.back();
        todo.pop_back();
        deepest = std::max(deepest, depth);
        if (dom.is_element(node) && dom.name(node) == name) ++named;
        const std::size_t inner = depth + (dom.is_element(node) ? 1 : 0);
        for (NodeId c = dom.first_child(node); c != no_node; c = dom.next_sibling(c)) todo.emplace_back(c, inner);
    }
    return {deepest, named};
}

TEST(HtmlNesting, HostileNestingStopsAtTheLimitAndKeepsItsText) {
    const std::size_t n = 3000;
    const std::vector<std::string> inputs{
        repeat("<div>", n),
        repeat("<span><div></span>", n),
        repeat("<b><div></b>", n),
        repeat("<li><section>", n),
        "<ul>" + repeat("<li><ul>", n),
        "<svg>" + repeat("<div/>", n),
        "<svg>" + repeat("<g>", n),
        "<math>" + repeat("<mi><svg>", n),
        repeat("<table><tr><td>", n),
        repeat("<dl><dd><div>", n),
        repeat("<DIV ID='a>b' CLASS=\"c\"><Q>", n),
    };
    for (const std::string& markup : inputs) {
        const std::string text = markup + "end";
        for (const bool whole : {false, true}) {
            const Dom dom = whole ? parse_document(text) : parse_fragment(text);
            // The document adds html and body; a table its rows' section.
            EXPECT_LE(depth_and_count(dom, "").first, kLimit + 4) << markup.substr(0, 40) << " whole " << whole;
            EXPECT_TRUE(dom.text_content(dom.root()).ends_with("end")) << markup.substr(0, 40);
        }
    }
    // Plain nesting keeps exactly the outermost start tags.
    const Dom dom = parse_fragment(repeat("<div>", n) + "x" + repeat("</div>", n));
    EXPECT_EQ(depth_and_count(dom, "div"), std::make_pair(kLimit + 1, kLimit));
}

TEST(HtmlNesting, ManyElementsThatOnlyLookDeepAreAllKept) {
    const std::size_t n = 2000;
    struct Case {
        std::string markup;
        std::string_view name;
        std::size_t count;
    };
    const std::vector<Case> cases{
        {"<ul>" + repeat("<li>a", n) + "</ul>", "li", n},
        {repeat("<p>a", n), "p", n},
        {"<dl>" + repeat("<dt>a<dd>b", n) + "</dl>", "dd", n},
        {"<table>" + repeat("<tr><td>a<td>b", n) + "</table>", "td", 2 * n},
        {"<table>" + repeat("<tbody><tr><th>a", n) + "</table>", "tbody", n},
        {"<select>" + repeat("<option>a", n) + "</select>", "option", n},
        {repeat("<h2>a", n), "h2", n},
        {repeat("<span>a</span>", n), "span", n},
        {repeat("<div></div>", n) + repeat("<br>", n), "br", n},
        {"<svg>" + repeat("<path d='M0 0'/>", n) + "</svg>", "path", n},
        {"<div>" + repeat("<img src=a>", n) + "</div>", "img", n},
        {"<script>" + repeat("<div>", n) + "</script><div>x</div>", "div", 1},
        {"<textarea>" + repeat("<p>", n) + "</textarea><p>x", "p", 1},
        {"<!--" + repeat("<div>", n) + "--><div>x</div>", "div", 1},
        {repeat("<div><!-- <div> --></div>", n), "div", n},
        {repeat("<a title='<div>'>a</a>", n), "a", n},
    };
    for (const Case& c : cases) {
        const auto [depth, count] = depth_and_count(parse_fragment(c.markup), c.name);
        EXPECT_EQ(count, c.count) << c.markup.substr(0, 40);
        EXPECT_LT(depth, 8u) << c.markup.substr(0, 40);
    }
}

}  // namespace
}  // namespace base::html
