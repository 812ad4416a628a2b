// Parsing, serialising and selecting over mutated inputs: nothing crashes, the output
// parses again and selectors either compile or are refused.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/html/parse.hpp"
#include "base/html/selector.hpp"
#include "base/html/serialize.hpp"
#include "base/text/utf8.hpp"

namespace base::html {
namespace {

// Each round starts from a whole seed, and `mutate` also splices in their beginnings. The selector
// test below picks two by index, so inserting or reordering entries changes its tree.
const std::vector<std::string> seeds = {
    "<!DOCTYPE html><html><head><title>t</title><style>p{}</style></head><body><p>x</p></body></html>",
    "<table><tr><td>1<td>2</tr><caption>c</caption></table><select><option>o</select>",
    "<div class=\"a\" id='b' data-x=y><a href=\"/x?a=1&amp;b\">l</a><img src=x alt=\"&lt;\"></div>",
    "<svg viewBox=\"0 0 1 1\"><foreignObject><p>x</p></foreignObject><path d=\"M0\"/></svg><math><mi>x</mi></math>",
    "<template><tr><td>t</td></tr></template><script>if(a<b)</script><textarea></textarea><!-- c -->",
    "<b><i><u>x</b>y</i>z</u><p><p><li><dd><dt><h1><h2>nested</h1>",
    "<form><input><form><button></button></form><frameset><noscript><iframe>&amp;</iframe>",
    "<![CDATA[x]]><?pi data?><plaintext><p>",
};

// The NUL entry is built from a C string and therefore ends up empty; `mutate` turns an empty
// fragment back into one NUL byte.
const std::vector<std::string> fragments = {
    "<",        ">",    "</",    "/>",     "=",          "\"",          "'",        "&",        "&amp;",
    "&#",       "&#x",  ";",     "<!--",   "-->",        "<!",          "<p>",      "</p>",     "<table>",
    "<td>",     "<tr>", "<svg>", "</svg>", "<template>", "</template>", "<select>", "<script>", "</script>",
    "<a href=", " ",    "\n",    "\0",     "\xC2\xA0",   "\xFF",        "\xE4\xB8"};

const std::vector<std::string> contexts = {"body",     "div",   "table",         "tbody",  "tr",    "td",   "select",
                                           "template", "title", "textarea",      "script", "style", "head", "html",
                                           "pre",      "p",     "custom-element"};

// Applies one to eight random edits to its own copy. The edits work on bytes, not characters, so
// the result may be invalid UTF-8.
std::string mutate(std::string s, std::mt19937& rng) {
    const int steps = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < steps; ++i) {
        // The position may equal the size, which means the end: inserting there appends and
        // erasing there removes nothing.
        const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 5) {
            case 0: {
                const std::string& f = fragments[rng() % fragments.size()];
                s.insert(pos, f.empty() ? std::string(1, '\0') : f);
                break;
            }
            case 1:
                if (!s.empty()) s.erase(pos, rng() % 16);
                break;
            case 2:
                // `substr` makes a copy first, so inserting a piece of `s` into `s` itself is
                // sound.
                if (!s.empty() && pos < s.size()) s.insert(pos, s.substr(pos, rng() % 64));
                break;
            case 3: s.insert(pos, 1, static_cast<char>(rng() % 256)); break;
            // At most the first 39 bytes of a seed, which often stops in the middle of a tag or an
            // attribute.
            default: s.insert(pos, seeds[rng() % seeds.size()].substr(0, rng() % 40)); break;
        }
        if (s.size() > 8192) s.resize(8192);
    }
    return s;
}

// Half the rounds parse a whole document and half a fragment in a random context element, so the
// same kind of damage also reaches the table, select and raw-text contexts.
TEST(HtmlRandom, ParseSerialiseSelectNeverCrash) {
    std::mt19937 rng(20240611);
    const Selector any = Selector::fixed("*");
    // Joins child, sibling and descendant combinators, an attribute test, a position formula and a
    // negation in one list, to walk the damaged trees in different directions.
    const Selector some = Selector::fixed("div > a[href], p:nth-child(2n+1), :not(td) ~ td, svg *");
    for (int round = 0; round < 3000; ++round) {
        const std::string input = mutate(seeds[rng() % seeds.size()], rng);
        const bool as_document = rng() % 2 == 0;
        const Dom dom = as_document ? parse_document(input) : parse_fragment(input, contexts[rng() % contexts.size()]);
        const std::string out = outer_html(dom, dom.root());
        // Must hold even though the input can contain stray bytes such as 0xFF.
        ASSERT_TRUE(base::text::is_valid_utf8(out)) << input;
        const auto all = any.select(dom, dom.root());
        for (NodeId n : some.select(dom, dom.root())) ASSERT_TRUE(dom.is_element(n));
        // What the serialiser writes is read back without loss of elements' existence.
        const Dom again = as_document ? parse_document(out) : parse_fragment(out);
        // Fails only if the first tree had elements and the second has none. A different number of
        // elements is accepted.
        ASSERT_FALSE(any.select(again, again.root()).empty() && !all.empty()) << input;
    }
}

// Joins one to ten pieces into a text that is usually no valid selector. Either outcome is fine,
// but an accepted one must run and match only elements, and a refused one must give a message.
TEST(HtmlRandom, SelectorTextsAreAcceptedOrRefused) {
    const std::vector<std::string> pieces = {"a",  "div", "*",  ".",  "#",   "[",         "]",    "=",   "~=", "|=",
                                             "^=", "$=",  "*=", "\"", "'",   ":",         "::",   "(",   ")",  ",",
                                             " ",  ">",   "+",  "~",  "not", "nth-child", "2n+1", "odd", "\\", "\\31 ",
                                             "i",  "-",   "_",  "/*", "*/",  "\xC3\xA9",  "\xFF", "1"};
    std::mt19937 rng(7);
    // Seeds 2 and 5 together give attributes, classes and misnested elements for accepted
    // selectors to match.
    const Dom dom = parse_fragment(seeds[2] + seeds[5]);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        const int n = 1 + static_cast<int>(rng() % 10);
        for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
        const auto sel = Selector::parse(text);
        if (sel) {
            for (NodeId id : sel->select(dom, dom.root())) ASSERT_TRUE(dom.is_element(id)) << text;
        } else {
            ASSERT_FALSE(sel.error().message().empty()) << text;
        }
    }
}

}  // namespace
}  // namespace base::html
