/*
 * Runs the same Markdown through two writers, one that builds a DOM and one that writes text
 * directly, and pins down what each gives. A table of cases covers the elements and the places
 * where the two differ; later tests add shown front matter and source position attributes. The raw
 * HTML tests call the tag readers directly and check how deep unclosed tags may nest. The last
 * test holds the shortcut for plain text against the real HTML parser.
 */
#include "vantle_markdown/dom_writer.hpp"

#include <gtest/gtest.h>

#include "base/html/parse.hpp"
#include "event_walker.hpp"
#include "render_support.hpp"
#include "vantle_markdown/dom.hpp"

namespace vantle_markdown::dom_writer {
namespace {

using vantle_markdown::testing::dom_html;
using vantle_markdown::testing::string_html;

struct Case {
    const char* markdown;
    const char* dom;     // the DOM writer's serialised tree
    const char* string;  // the string writer's text; null when equal to `dom`
};

// The outputs differ for a few recurring reasons. The DOM writer sorts attributes by name and
// serialises void elements without a slash, as in <br>, while the string writer keeps its own
// order and writes <br />. Raw HTML passes through the string writer untouched but has to fit into
// the tree: in **a</div>b** the stray end tag closes the strong, so "b" lands outside it, whereas
// the text keeps </div> as written.
const Case cases[] = {
    {"", "", nullptr},
    {"a\n\nb", "<p>a</p>\n<p>b</p>\n", nullptr},
    {"```plain extra\nx\n```", "<pre><code class=\"language-plain extra\">x\n</code></pre>\n", nullptr},
    {"``` \nx\n```", "<pre><code>x\n</code></pre>\n", nullptr},
    {"```js chart/sales more\nx\n```", "<pre><code class=\"language-js\" data-meta=\"chart/sales\">x\n</code></pre>\n",
     "<pre><code data-meta=\"chart/sales\" class=\"language-js\">x\n</code></pre>\n"},
    {"    code", "<pre><code>code\n</code></pre>\n", nullptr},
    {"3. a\n4. b", "<ol start=\"3\">\n<li>a</li>\n<li>b</li>\n</ol>\n", nullptr},
    {"1. a", "<ol>\n<li>a</li>\n</ol>\n", nullptr},
    {"| a | b | c | d |\n|:--|---|--:|:-:|\n| 1 | 2 | 3 | 4 |",
     "<table><thead><tr><th style=\"text-align: left\">a</th><th>b</th><th style=\"text-align: right\">c</th>"
     "<th style=\"text-align: center\">d</th></tr></thead><tbody>\n<tr><td style=\"text-align: left\">1</td>"
     "<td>2</td><td style=\"text-align: right\">3</td><td style=\"text-align: center\">4</td></tr>\n"
     "</tbody></table>\n",
     nullptr},
    {"x ^2^ y", "<p>x <sup>2</sup>\n y</p>\n", nullptr},
    {"a[^b] c[^a]\n\n[^a]: A\n\n[^b]: B",
     "<p>a<sup class=\"footnote-reference\"><a href=\"#b\">1</a></sup> c<sup class=\"footnote-reference\">"
     "<a href=\"#a\">2</a></sup></p>\n<hr class=\"footnote-definitions-separator\">\n"
     "<div class=\"footnote-definition\" id=\"b\"><span class=\"footnote-definition-label\">1</span>"
     "\n<p>B</p>\n</div>\n<div class=\"footnote-definition\" id=\"a\"><span class=\"footnote-definition-label\">2"
     "</span>\n<p>A</p>\n</div>\n",
     "<p>a<sup class=\"footnote-reference\"><a href=\"#b\">1</a></sup> c<sup class=\"footnote-reference\">"
     "<a href=\"#a\">2</a></sup></p>\n<hr class=\"footnote-definitions-separator\" />\n"
     "<div class=\"footnote-definition\" id=\"b\"><span class=\"footnote-definition-label\">1</span>"
     "\n<p>B</p>\n</div>\n<div class=\"footnote-definition\" id=\"a\"><span class=\"footnote-definition-label\">2"
     "</span>\n<p>A</p>\n</div>\n"},
    {"x[^n]\n\n[^n]: see ![an *image*](i.png)",
     "<p>x<sup class=\"footnote-reference\"><a href=\"#n\">1</a></sup></p>\n"
     "<hr class=\"footnote-definitions-separator\">\n<div class=\"footnote-definition\" id=\"n\">"
     "<span class=\"footnote-definition-label\">1</span>\n<p>see <img alt=\"an image\" src=\"i.png\"></p>\n</div>\n",
     "<p>x<sup class=\"footnote-reference\"><a href=\"#n\">1</a></sup></p>\n"
     "<hr class=\"footnote-definitions-separator\" />\n<div class=\"footnote-definition\" id=\"n\">"
     "<span class=\"footnote-definition-label\">1</span>\n<p>see <img src=\"i.png\" alt=\"an image\" /></p>\n"
     "</div>\n"},
    // A reference without a definition still gets its number and link; nothing is written for the
    // missing definition, and a later defined label takes the next number.
    {"see [^n] and [^d]\n\n[^d]: D",
     "<p>see <sup class=\"footnote-reference\"><a href=\"#n\">1</a></sup> and <sup class=\"footnote-reference\">"
     "<a href=\"#d\">2</a></sup></p>\n<hr class=\"footnote-definitions-separator\">\n"
     "<div class=\"footnote-definition\" id=\"d\"><span "
     "class=\"footnote-definition-label\">2</span>\n<p>D</p>\n</div>\n",
     "<p>see <sup class=\"footnote-reference\"><a href=\"#n\">1</a></sup> and <sup class=\"footnote-reference\">"
     "<a href=\"#d\">2</a></sup></p>\n<hr class=\"footnote-definitions-separator\" />\n"
     "<div class=\"footnote-definition\" id=\"d\"><span class=\"footnote-definition-label\">2</span>\n<p>D</p>\n"
     "</div>\n"},
    {"<me@example.com>", "<p><a href=\"mailto:me@example.com\">me@example.com</a></p>\n", nullptr},
    {"[x](<a b&c'd>)", "<p><a href=\"a%20b&amp;c%27d\">x</a></p>\n", "<p><a href=\"a%20b&amp;c&#x27;d\">x</a></p>\n"},
    {"[x](/u \"T\")", "<p><a href=\"/u\" title=\"T\">x</a></p>\n", nullptr},
    {"<div class=\"box\">\n\npara\n\n</div>", "<div class=\"box\"><p>para</p>\n</div>",
     "<div class=\"box\">\n<p>para</p>\n</div>"},
    {"a <span>b</span> c", "<p>a <span>b</span> c</p>\n", nullptr},
    {"**a</div>b**", "<p><strong>a</strong>b</p>\n", "<p><strong>a</div>b</strong></p>\n"},
    {"a<br/>b <img src=x.png> c", "<p>a<br>b <img src=\"x.png\"> c</p>\n", "<p>a<br/>b <img src=x.png> c</p>\n"},
    {"a<BR>b", "<p>a<br>b</p>\n", "<p>a<BR>b</p>\n"},
    {"> [!NOTE]\n> n", "<blockquote class=\"markdown-alert-note\">\n<p>n</p>\n</blockquote>\n", nullptr},
    {"- [x] done\n- [ ] open",
     "<ul>\n<li><input checked=\"\" disabled=\"\" type=\"checkbox\">\ndone</li>\n<li><input disabled=\"\" "
     "type=\"checkbox\">\nopen</li>\n</ul>\n",
     "<ul>\n<li><input disabled=\"\" type=\"checkbox\" checked=\"\"/>\ndone</li>\n<li><input disabled=\"\" "
     "type=\"checkbox\"/>\nopen</li>\n</ul>\n"},
    {"# T {#tid .c1 .c2 k=v}", "<h1 class=\"c1 c2\" id=\"tid\" k=\"v\">T</h1>\n",
     "<h1 id=\"tid\" class=\"c1 c2\" k=\"v\">T</h1>\n"},
    {"$x<y$ and $$z$$",
     "<p><span class=\"math math-inline\">x&lt;y</span> and <span class=\"math math-display\">z</span></p>\n", nullptr},
    {"a  \nb\n\n---", "<p>a<br>\nb</p>\n<hr>\n", "<p>a<br />\nb</p>\n<hr />\n"},
    {"Term\n: Def", "<dl><dt>Term</dt>\n<dd>Def</dd>\n</dl>\n", nullptr},
    {"---\ntitle: x\n---\nbody", "<p>body</p>\n", nullptr},
    {"a ~~b~~ *c* **d** ~e~", "<p>a <del>b</del> <em>c</em> <strong>d</strong> <sub>e</sub>\n</p>\n", nullptr},
};

TEST(Writers, ElementVocabulary) {
    for (const auto& c : cases) {
        EXPECT_EQ(dom_html(c.markdown), c.dom) << c.markdown;
        EXPECT_EQ(string_html(c.markdown), c.string ? c.string : c.dom) << c.markdown;
    }
}

TEST(Writers, FrontMatterShown) {
    DomWriterOptions options;
    options.show_front_matter = true;
    const char* md = "---\ntitle: \"x\"\n---\nbody";
    // Front matter is left out by default, as the table shows. Here the serialised DOM keeps the
    // quotes in the text as they are.
    EXPECT_EQ(dom_html(md, options),
              "<div class=\"vnkn-block vnkn-block-frontmatter\" data-block-type=\"frontmatter\">"
              "<pre class=\"vnkn-block-frontmatter-body\">title: \"x\"\n</pre></div>\n<p>body</p>\n");
    // The string writer escapes the same quotes as &quot;, which is why the two results are
    // compared separately.
    EXPECT_EQ(string_html(md, options),
              "<div class=\"vnkn-block vnkn-block-frontmatter\" data-block-type=\"frontmatter\">"
              "<pre class=\"vnkn-block-frontmatter-body\">title: &quot;x&quot;\n</pre></div>\n<p>body</p>\n");
}

TEST(Writers, SourceSyncAttributes) {
    vantle_markdown::testing::EchoSpanMapper mapper;
    // The mapper supplies the values, and the switches that are on ask for data-sp, data-line and
    // data-hash.
    DomWriterOptions options{&mapper, true, true, true, false};
    // The expected values can be traced back to offsets. The paragraph covers bytes 0 to 10 with
    // its line break, and the list item starts at 11, so its line is 1000 + 11 = 1011 and its hash
    // 0xabc + 11 = 0xac7. Inline code carries only data-sp; em, ul and hr carry nothing.
    EXPECT_EQ(dom_html("p `c` *e*\n\n- i\n\n***", options),
              "<p data-hash=\"abc\" data-line=\"1000\" data-sp=\"0,10\">p <code data-sp=\"2,5\">c</code> "
              "<em>e</em></p>\n<ul>\n<li data-hash=\"ac7\" data-line=\"1011\" data-sp=\"11,15\">i</li>\n</ul>\n<hr>\n");
    // The string writer puts the same three attributes in the order span, line, hash, and the
    // indented code block gets none of them.
    EXPECT_EQ(string_html("p\n\n    code", options),
              "<p data-sp=\"0,2\" data-line=\"1000\" data-hash=\"abc\">p</p>\n<pre><code>code\n</code></pre>\n");
    // A raw element gets only data-sp, covering the whole HTML block: 5 + 1 + 4 + 1 + 6 = 17
    // bytes.
    EXPECT_EQ(dom_html("<div>\ntext\n</div>", options), "<div data-sp=\"0,17\">text\n</div>");
}

TEST(RawHtml, TagReading) {
    // Blanks around the name are accepted and the name comes back in lower case. A second word or
    // a missing name gives no result.
    EXPECT_EQ(close_tag_name("</ div >"), "div");
    EXPECT_EQ(close_tag_name("</DIV>"), "div");
    EXPECT_EQ(close_tag_name("</ Span-X >"), "span-x");
    EXPECT_FALSE(close_tag_name("</a b>"));
    EXPECT_FALSE(close_tag_name("</>"));

    // The > inside the quoted value does not end the tag.
    auto tag = parse_open_tag("<a href=\"x>y\" class=c>");
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->name, "a");
    EXPECT_FALSE(tag->self_closing);
    ASSERT_EQ(tag->attrs.size(), 2u);
    // Attributes come back sorted by name, so class precedes href although it was written after
    // it.
    EXPECT_EQ(tag->attrs[0].name, "class");
    EXPECT_EQ(tag->attrs[1].value, "x>y");

    // Names are compared in lower case and the first of equal names wins, so CLASS="a" beats
    // class="z". That leaves three attributes, sorted as class, data-x, id.
    auto span = parse_open_tag("<span id=\"b\" CLASS=\"a\" class=\"z\" data-x>");
    ASSERT_TRUE(span);
    ASSERT_EQ(span->attrs.size(), 3u);
    EXPECT_EQ(span->attrs[0].name, "class");
    EXPECT_EQ(span->attrs[0].value, "a");
    EXPECT_EQ(span->attrs[1].name, "data-x");
    EXPECT_EQ(span->attrs[2].value, "b");
    auto entity = parse_open_tag("<span title=\"a&amp;b\">");
    ASSERT_TRUE(entity);
    ASSERT_EQ(entity->attrs.size(), 1u);
    // Character references in values are decoded on reading, so whoever writes the value out has
    // to escape it again.
    EXPECT_EQ(entity->attrs[0].value, "a&b");

    auto slash = parse_open_tag("<x-el data=a/>");
    ASSERT_TRUE(slash);
    // The slash counts as self-closing even directly after an unquoted value.
    EXPECT_TRUE(slash->self_closing);
    auto row = parse_open_tag("<tr class=r>");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "tr");
    // A lone tr keeps its name but loses its attributes, so class=r does not come back.
    EXPECT_TRUE(row->attrs.empty());
    // The input has to be exactly one complete start tag. Text after it, a comment or a quote left
    // open all give no result.
    EXPECT_FALSE(parse_open_tag("<span>word"));
    EXPECT_FALSE(parse_open_tag("<!-- c -->"));
    EXPECT_FALSE(parse_open_tag("<a href='x>"));
    EXPECT_TRUE(is_void_element("br"));
    // The lookup is case-sensitive and expects lower-case names.
    EXPECT_FALSE(is_void_element("BR"));
}

// Opening tags that are never closed nest what follows only up to a bound; further lone tags
// become empty elements beside the content.
TEST(RawHtml, OpenTagsNestBoundedly) {
    std::string md;
    // The blank line ends each HTML block, so every <div> reaches the writer as a block of its
    // own.
    for (int i = 0; i < 200; ++i) md += "<div>\n\n";
    md += "last\n";
    const base::html::Dom dom = vantle_markdown::testing::dom_of(md);
    base::html::NodeId p = base::html::no_node;
    // Ids are taken to run without gaps from 1, and the loop stops at the first one the tree does
    // not contain. If there were several paragraphs, p would be the last of them.
    for (base::html::NodeId id = 1; dom.contains(id); ++id) {
        if (dom.is_element(id) && dom.name(id) == "p") p = id;
    }
    ASSERT_NE(p, base::html::no_node);
    std::size_t depth = 0;
    // Counts the ancestors of the paragraph up to and including the root, whose parent is no_node.
    for (auto id = dom.parent(p); id != base::html::no_node; id = dom.parent(id)) ++depth;
    // This only tests the bound while it is below the 200 tags written above. If
    // max_open_raw_elements were raised past 200, the loop would have to write more of them.
    EXPECT_EQ(depth, max_open_raw_elements + 2);  // the divs, html and the root

    // One raw block may open two elements and a later one close both. The line breaks between the
    // tags do not show up in the tree.
    const std::string html = dom_html("<div>\n<div>\n\ntext\n\n</div>\n</div>");
    EXPECT_EQ(html, "<div><div><p>text</p>\n</div></div>");
}

// Raw lines taken as text without the HTML parser are exactly what the parser makes of them.
TEST(RawHtml, VerbatimTextIsWhatTheParserKeeps) {
    // A mix of texts that may and may not qualify: multi-byte UTF-8, a literal replacement
    // character, control characters, an invalid byte and markup.
    const char* texts[] = {"plain words\n",
                           "  \t\n",
                           "\xC3\xBCn\xC3\xAF \xE4\xB8\xAD\xE6\x96\x87\n",
                           "a > b \"q\" 'x'\n",
                           "\xEF\xBF\xBD\n",
                           "a&b",
                           "a\r\nb",
                           "x\x0c",
                           "\xC2\x85",
                           "\xFF",
                           "<i>"};
    for (const char* t : texts) {
        const std::string_view text(t);
        // The check runs one way. Text that is refused goes to the parser anyway, so only a wrong
        // yes could change the output, and refused texts are skipped here.
        if (!is_verbatim_text(text)) continue;
        const base::html::Dom fragment = base::html::parse_fragment(text, "body");
        // The parser hangs the content under an html element below the root, so the text is two
        // steps down.
        const auto html = fragment.first_child(fragment.root());
        const auto only = fragment.first_child(html);
        ASSERT_TRUE(fragment.is_text(only)) << t;
        // The text must be the only node, and the next check requires it to be unchanged byte for
        // byte.
        EXPECT_EQ(fragment.next_sibling(only), base::html::no_node) << t;
        EXPECT_EQ(fragment.text(only), text) << t;
    }
    // The loop would pass even if every text were refused, so a plain line has to be accepted.
    EXPECT_TRUE(is_verbatim_text("plain words\n"));
    // An ampersand can open a character reference, HTML parsing turns CR LF into a single LF, and
    // 0xFF never occurs in valid UTF-8, so these three have to be refused.
    EXPECT_FALSE(is_verbatim_text("a&b"));
    EXPECT_FALSE(is_verbatim_text("a\r\nb"));
    EXPECT_FALSE(is_verbatim_text("\xFF"));
}

}  // namespace
}  // namespace vantle_markdown::dom_writer
