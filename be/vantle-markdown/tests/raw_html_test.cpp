// The raw HTML shortcuts that skip the HTML parser give exactly what the parser gives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../src/plain_elements.hpp"
#include "base/html/parse.hpp"
#include "base/html/selector.hpp"
#include "base/html/serialize.hpp"
#include "render_support.hpp"
#include "vantle_markdown/dom_writer.hpp"
#include "vantle_markdown/headings.hpp"
#include "vantle_markdown/render.hpp"

namespace vantle_markdown::dom_writer {
namespace {

// The tag followed by its closing tag, parsed, and the first element of its name.
std::vector<base::html::Attribute> attrs_by_parser(std::string_view tag, std::string_view name) {
    std::string probe(tag);
    probe += "</";
    probe += name;
    probe += '>';
    const base::html::Dom dom = base::html::parse_fragment(probe, "body");
    auto selector = base::html::Selector::parse(name);
    // An empty list also stands for "no such element". The parser ignores a td directly in a body
    // and renames image to img, so for these names the shortcut must report no attributes either.
    if (!selector) return {};
    const auto element = selector->select_first(dom, dom.root());
    if (element == base::html::no_node) return {};
    // The attributes are copied out, since the tree they belong to ends with this function.
    return {dom.attrs(element).begin(), dom.attrs(element).end()};
}

// The nodes below the root in document order, each as kind, name and text.
std::string shape(const base::html::Dom& dom) {
    // Attributes are not part of the shape. It shows what serialized HTML hides: whether
    // neighbouring text is one node or two.
    std::string out;
    for (auto n : dom.descendants(dom.root())) {
        out += std::to_string(static_cast<int>(dom.kind(n)));
        out += ':';
        out += dom.name(n);
        out += ':';
        out += dom.text(n);
        out += '|';
    }
    return out;
}

// Besides common elements these are names the parser treats specially inside a body: table parts,
// svg and math, frames, and elements whose content is raw text.
const std::vector<std::string_view> names = {
    "div",      "p",      "span",     "a",      "b",        "section", "table",  "li",    "dd",    "pre",
    "textarea", "script", "select",   "option", "x-el",     "td",      "tr",     "svg",   "math",  "image",
    "body",     "html",   "template", "h2",     "form",     "button",  "th",     "tbody", "thead", "tfoot",
    "caption",  "col",    "colgroup", "frame",  "frameset", "head",    "isindex"};

TEST(RawHtml, OpenTagAttributesAreTheParsers) {
    // The texts cover the rules of HTML attribute reading. Names are lowered and the first of two
    // equal names wins, so B="x" b="y" gives b the value x; on svg, viewBox keeps its capital. A
    // slash right after an unquoted value belongs to the value. The text with a zero byte needs
    // its length of 8 spelled out, as a view made from a plain literal would stop at that byte.
    const std::vector<std::string_view> attr_texts = {
        "",
        " a=\"1\"",
        " B=\"x\" b=\"y\" c",
        " viewBox=\"0 0 1 1\"",
        " t=\"a\rb\"",
        " k=\"a&amp;b\"",
        " z=\"\" y",
        " a='1'",
        " a='x\"y' b",
        " a = \"1\"",
        " a\n=\n'1'\nb",
        " a =b",
        " a=b c=d",
        " a=b/",
        " a=b /",
        " a=b//",
        " a=b/c",
        " a='b'/",
        " a=b'c'",
        " a=`b`",
        " a=&amp;",
        " a=b=c",
        " a=",
        " a= /",
        " _a:b.c-d=e_f:g",
        " foo=\"bar\" bam = 'baz <em>\"</em>'\n_boolean zoop:33=zoop:33 /",
        " a='1'b",
        " a=\"1\"/b",
        " a='\r'",
        " A=1 a=2",
        " a=\"x>y\"",
        " a='x>y' b=c",
        " a=b\t",
        " a\t=\t\"1\"\t",
        " b a c a=1 B=2",
        " a=\xc3\xa9",
        " a=\"\xc3\xa9 \xe2\x80\x83\"",
        " a=\"&lt;\"",
        " a=\"&ouml;&ouml;.html\"",
        " a='&NotNestedGreaterGreater; &AMP; &amp;amp;'",
        " a=\"&#65;&#x42;&#X43;&#0000068;\"",
        " a=\"&#0; &#9; &#128; &#xD800; &#xFFFE; &#x110000; &#12345678;\"",
        " a=\"&#65 &#; &#x; &#q\"",
        " a=\"&#9;&#10;&#x9;x\"",
        " a=\"a & b &\" b='?x=1&y=2&amp=3'",
        " a=\"&copy &copy2 &nosuch; &amp\"",
        std::string_view(" a=\"a\0b\"", 8),
        " a=b<c",
        " a=b`",
        " a==b",
        " =a",
        " a=\"1\"\"2\""};
    // Each ending: the parser reads the attributes before "/>" as before ">".
    const std::vector<std::string_view> endings = {">", "/>", " />", "\n>", "\t/>"};
    // Each name meets each attribute text and each ending, so a rule that holds for only some
    // elements shows up.
    for (auto name : names) {
        for (auto attrs : attr_texts) {
            for (auto ending : endings) {
                const std::string tag = "<" + std::string(name) + std::string(attrs) + std::string(ending);
                const auto read = parse_open_tag(tag);
                ASSERT_TRUE(read) << tag;
                const auto expected = attrs_by_parser(tag, name);
                // The sizes must match before the loop, which uses one index for both lists.
                ASSERT_EQ(read->attrs.size(), expected.size()) << tag;
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    EXPECT_EQ(read->attrs[i].name, expected[i].name) << tag;
                    EXPECT_EQ(read->attrs[i].value, expected[i].value) << tag;
                }
            }
        }
    }
}

TEST(RawHtml, OpenTagNameAndSelfClosing) {
    struct Case {
        const char* tag;
        const char* name;
        bool self_closing;
    };
    // Names come back in lower case and blanks around the tag are allowed. A slash counts as
    // self-closing only when it stands outside a quoted value, right before the end: a='/' does
    // not.
    const Case cases[] = {
        {"<a>", "a", false},
        {"<a/>", "a", true},
        {"<a />", "a", true},
        {"<a\n/>", "a", true},
        {"<A  B=1 />", "a", true},
        {"<b2\ndata=\"foo\" >", "b2", false},
        {"<x-el a='/'>", "x-el", false},
        {"<x-el a=\"b\"/>", "x-el", true},
        {"<c2c>", "c2c", false},
        {"<DIV CLASS=\"foo\">", "div", false},
        {"  <p>\n", "p", false},
    };
    for (const Case& c : cases) {
        const auto read = parse_open_tag(c.tag);
        ASSERT_TRUE(read) << c.tag;
        EXPECT_EQ(read->name, c.name) << c.tag;
        EXPECT_EQ(read->self_closing, c.self_closing) << c.tag;
    }
    // Not one opening tag.
    for (const char* text : {"<a>b", "<a> <b>", "<a b='c>", "<a", "<a b=\"c\" d", "< a>", "<1a>"}) {
        // Refused are text or a second tag after the first, a quote or tag left open, a blank
        // before the name, and a name that starts with a digit.
        EXPECT_FALSE(parse_open_tag(text)) << text;
    }
}

TEST(RawHtml, LoneTagAloneIsAnEmptyElement) {
    std::size_t checked = 0;
    // Blanks, or text the parser keeps as it is, before the tag.
    const std::string_view leads[] = {" \t", "> ", "- ", "x", "\xc2\xa0", "a > b = 'c' \"d\" "};
    for (auto name : names) {
        // The function under test picks the names, so this loop checks only those it accepts; the
        // count at the end keeps it from passing with none.
        if (!parses_alone_as_empty_element(name)) continue;
        for (const std::string_view text : leads) {
            const std::string tag = "<" + std::string(name) + " k=\"v\">";
            // The newline after the tag must end up inside the element, which is still open there.
            // A name like pre, whose first newline the parser drops, could not pass.
            const base::html::Dom dom = base::html::parse_fragment(std::string(text) + tag + "\n", "body");
            // The parser puts a fragment's nodes under an html element below the root, so the
            // content starts one level further down.
            const auto html = dom.first_child(dom.root());
            const auto lead = dom.first_child(html);
            ASSERT_TRUE(dom.is_text(lead)) << name;
            EXPECT_EQ(dom.text(lead), text);
            const auto element = dom.next_sibling(lead);
            EXPECT_EQ(dom.name(element), name);
            EXPECT_EQ(dom.attr(element, "k"), "v");
            // Nothing may follow the element, and below, nothing may follow its one text node: the
            // tag alone must make exactly this much.
            EXPECT_EQ(dom.next_sibling(element), base::html::no_node) << name;
            const auto inner = dom.first_child(element);
            ASSERT_TRUE(dom.is_text(inner)) << name;
            EXPECT_EQ(dom.text(inner), "\n");
            EXPECT_EQ(dom.next_sibling(inner), base::html::no_node) << name;
            ++checked;
        }
    }
    // Six lead texts are tried for each accepted name, so 24 means at least four names.
    EXPECT_GE(checked, 24u);
}

TEST(RawHtml, SelfContainedLinesParseTogetherAsAlone) {
    struct Line {
        const char* html;
        bool self_contained;
    };
    // A self-contained text starts with a tag, closes what it opens in the right order, and makes
    // the parser add or move nothing. So "text <b>" is out because its text would join the text
    // before it, "<p><div>" because the div closes the paragraph, and "<b><i>x</b></i>" because
    // the parser has to rebuild the nesting. Text after the last closing tag is allowed.
    const Line lines[] = {
        {"<p>para <em>raw</em></p>\n", true},
        {"<div class=\"a\" id=b data-x='1 2'><span>x</span></div>\n", true},
        {"<ul><li>a</li><li>b <b>c</b></li></ul>\n", true},
        {"<dl><dt>t</dt><dd>d</dd></dl> tail &amp; more\n", true},
        {"<p>a<br>b<img src=\"x\"/></p>\n", true},
        {"<a href=\"u\"><div>block in link</div></a>\n", true},
        {"<DIV>upper</div>\n", true},
        {"<p>a > b</p>\n", true},
        {"<div>\n", false},
        {"</div>\n", false},
        {"text <b>x</b>\n", false},
        {"<p><div>x</div></p>\n", false},
        {"<p><p>x</p></p>\n", false},
        {"<a><a>x</a></a>\n", false},
        {"<b><i>x</b></i>\n", false},
        {"<li>x</li>\n", false},
        {"<span><li>x</li></span>\n", false},
        {"<table><tr><td>x</td></tr></table>\n", false},
        {"<h2>x</h2>\n", false},
        {"<!-- c -->\n", false},
        {"<span/>\n", false},
        {"<p>a < b</p>\n", false},
        {"<p title=\"x\"y>z</p>\n", false},
        {"<script>x</script>\n", false},
        {"<pre>\nx</pre>\n", false},
    };
    std::vector<std::string> together;
    for (const Line& line : lines) {
        EXPECT_EQ(is_self_contained_html(line.html), line.self_contained) << line.html;
        if (line.self_contained) together.emplace_back(line.html);
    }
    // Every later text after every self-contained one, including the ones that are not.
    for (const std::string& first : together) {
        for (const Line& line : lines) {
            const std::string joined = first + line.html;
            base::html::Dom one = base::html::parse_fragment(first, "body");
            base::html::Dom two = base::html::parse_fragment(line.html, "body");
            const base::html::Dom both = base::html::parse_fragment(joined, "body");
            // Since the first text leaves nothing open, its HTML and that of the second must
            // simply add up, even when the second one is not self-contained.
            EXPECT_EQ(base::html::inner_html(both, both.first_child(both.root())),
                      base::html::inner_html(one, one.first_child(one.root())) +
                          base::html::inner_html(two, two.first_child(two.root())))
                << joined;
            // Node by node the sum holds only for two self-contained texts. After a first text
            // ending in a newline, "text <b>x</b>" would merge with that newline into one node,
            // though the HTML reads the same.
            if (!line.self_contained) continue;  // only self-contained texts are joined
            std::string parts = shape(one) + shape(two);
            std::string whole = shape(both);
            // The second `html` element of the parts is not in the whole.
            const std::string second_html = "3:html:|";
            // The search starts past the first html entry, which opens the string, so it finds the
            // one that begins the second part.
            parts.erase(parts.find(second_html, second_html.size()), second_html.size());
            EXPECT_EQ(whole, parts) << joined;
        }
    }
}

// The steps written out as the sink writes them: tags with their attributes, text escaped but
// in `style` and `script`, elements left open closed at the end.
std::string written(const std::vector<PlainStep>& steps) {
    std::string out;
    // Names of the elements still open, innermost last. Close steps are written from this stack,
    // so they must balance the Open steps before them.
    std::vector<std::string> open;
    for (const PlainStep& step : steps) {
        switch (step.kind) {
            case PlainStep::Kind::Open:
            case PlainStep::Kind::Void:
                out += '<' + step.tag.name;
                for (const auto& a : step.tag.attrs) {
                    out += ' ' + a.name + "=\"";
                    base::html::append_escaped_attribute(a.value, out);
                    out += '"';
                }
                out += '>';
                // Void elements are written but not kept as open, because no Close step or closing
                // tag follows them.
                if (step.kind == PlainStep::Kind::Open) open.push_back(step.tag.name);
                break;
            case PlainStep::Kind::Close:
                out += "</" + open.back() + '>';
                open.pop_back();
                break;
            case PlainStep::Kind::Text:
                // HTML serializes the content of these two as it stands; escaping it here would
                // differ from inner_html.
                if (!open.empty() && (open.back() == "style" || open.back() == "script")) {
                    out += step.text;
                } else {
                    base::html::append_escaped_text(step.text, out);
                }
                break;
        }
    }
    for (; !open.empty(); open.pop_back()) out += "</" + open.back() + '>';
    return out;
}

TEST(RawHtml, PlainElementsAreWhatTheParserMakes) {
    EXPECT_TRUE(read_plain_elements("<div></div>\n"));
    EXPECT_TRUE(read_plain_elements("<table><tr><td>\n"));
    // The table has no tbody in its source, yet the parser makes one, so the steps must hold it
    // too. The cell, row and table left open are closed at the end.
    EXPECT_EQ(written(read_plain_elements("<table class=t><tr class=r><th a=b>\n").value()),
              "<table class=\"t\"><tbody><tr class=\"r\"><th a=\"b\">\n</th></tr></tbody></table>");
    // A character reference in an attribute value is enough for a refusal, which leaves the text
    // to the parser.
    EXPECT_FALSE(read_plain_elements("<div title=\"a&amp;b\">x</div>"));
    EXPECT_TRUE(read_plain_elements("<style>p{color:red;}</style>\n"));
    EXPECT_TRUE(read_plain_elements("<pre language=\"haskell\"><code>\n"));
    EXPECT_TRUE(read_plain_elements("<div><a href=\"bar\">*foo*</a></div>\n"));
    // A link may follow a closed link but not stand inside an open one, even with a span between,
    // because the parser would close the outer link first.
    EXPECT_TRUE(read_plain_elements("<a href=\"u\">x</a> <a>y</a>"));
    EXPECT_FALSE(read_plain_elements("<a href=\"u\">x<a>y</a>"));
    EXPECT_FALSE(read_plain_elements("<a><span><a>y"));
    // The parser drops a newline right after the pre tag, so this text is refused, while the
    // accepted pre above has a code tag before its newline.
    EXPECT_FALSE(read_plain_elements("<pre>\nx"));
    EXPECT_FALSE(read_plain_elements("<p><div>x</div>"));
    EXPECT_FALSE(read_plain_elements("text only"));
    // Pieces for the random texts below. Many are refused on purpose, such as comments, svg and
    // references, so that they also turn up in the middle of texts that start out plain.
    const std::string_view tags[] = {"<div>",
                                     "<div class=\"a\" id=b>",
                                     "</div>",
                                     "<p>",
                                     "</p>",
                                     "<span title='x'>",
                                     "</span>",
                                     "<b>",
                                     "</b>",
                                     "<code>",
                                     "</code>",
                                     "<em id=x>",
                                     "</em>",
                                     "<ul>",
                                     "</ul>",
                                     "<li>",
                                     "</li>",
                                     "<ol>",
                                     "<dl>",
                                     "<dt>",
                                     "<dd>",
                                     "</dl>",
                                     "<pre>",
                                     "<pre lang='x'>",
                                     "</pre>",
                                     "<style>",
                                     "<style media=x>",
                                     "</style>",
                                     "<script>",
                                     "</script>",
                                     "<table>",
                                     "<table border=1>",
                                     "<tr>",
                                     "<tr class=r>",
                                     "<td>",
                                     "<th a=b>",
                                     "</td>",
                                     "</table>",
                                     "<table><tr>",
                                     "<table><tr><td>",
                                     "<table><tr><th>",
                                     "<table> <tr>",
                                     "<table><tr class=r>",
                                     "<table class=t><tr class=r><td a=b>",
                                     "<tbody>",
                                     "<caption>",
                                     "<br>",
                                     "<br/>",
                                     "<img src=\"x\">",
                                     "<a href=\"u\">",
                                     "</a>",
                                     "<h1>",
                                     "<textarea>",
                                     "<x-y>",
                                     "<DIV>",
                                     "</DIV>",
                                     "<section>",
                                     "<blockquote>",
                                     "<svg>",
                                     "<math>",
                                     "<div/>",
                                     "<span a='<'>",
                                     "<span a=\"&amp;\">",
                                     "<!-- c -->",
                                     "</ div>"};
    // The empty text is listed more than once, so that tags often stand side by side.
    const std::string_view texts[] = {"",         "",         "",     "a",     " ",    "\n",  "  \n", "x y",
                                      ">",        "&",        "<",    "\r",    "\t",   "\f",  "\0",   "p{color:red;}",
                                      "\xc3\xa9", "\xc2\xa0", "\xff", "'\"=/", "\n\n", "\x01"};
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::uint32_t seed = 21;
    // Unsigned arithmetic wraps, which the generator relies on. The upper 16 bits are used because
    // the low bits of such a generator repeat after short periods.
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 16; };
    int plain = 0;
    int tables = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string html(texts[next() % std::size(texts)]);
        // One to five tags, each followed by a text; the count is drawn once, when the loop
        // starts.
        for (std::uint32_t n = 1 + next() % 5; n > 0; --n) {
            html += tags[next() % std::size(tags)];
            html += texts[next() % std::size(texts)];
        }
        const auto steps = read_plain_elements(html);
        // A refusal is a valid answer and has nothing to compare. The promise is only that
        // accepted texts match the parser.
        if (!steps) continue;
        ++plain;
        // Counts accepted texts that begin with a table, the kind where rows and bodies may have
        // to be added.
        tables += html.starts_with("<table") ? 1 : 0;
        const base::html::Dom dom = base::html::parse_fragment(html, "body");
        const auto top = dom.first_child(dom.root());
        EXPECT_EQ(written(*steps), base::html::inner_html(dom, top)) << html;
    }
    // Without these floors the test would also pass if the reader refused every text.
    EXPECT_GT(plain, 8000);
    EXPECT_GT(tables, 100);
}

// A note's HTML blocks rendered with the shortcuts, as text and as a tree.
TEST(RawHtml, BlocksRenderAlike) {
    std::string md = "<section class=\"s\">\n<p>a <em>b</em></p>\n<ul><li>c</li></ul>\n</section>\n\n";
    // A blank line ends each HTML block, so every div is a block of its own that never sees a
    // closing tag. The output must close it before the paragraph instead of nesting 80 levels
    // deep.
    for (int i = 0; i < 80; ++i) md += "<div>\n\ntext\n\n";
    // The last block holds a closed paragraph and an open one, so it cannot be taken as
    // self-contained lines throughout.
    md += "<p>x</p>\n<p>y\n";
    // Each render gets its own options, as a render writes what it collects into them.
    MdRenderOptions text_options;
    MdRenderOptions dom_options;
    auto text = markdown_to_html(md, text_options);
    auto dom = markdown_to_dom_ext(md, dom_options);
    ASSERT_TRUE(text && dom);
    // The direct text output and the tree that is serialized afterwards must agree byte for byte.
    EXPECT_EQ(*text, serialize_md_dom(std::move(*dom)));
    EXPECT_NE(text->find("<div>\n</div><p>text</p>\n"), std::string::npos) << *text;
    // The newline right after the section tag is gone from the output, while those after the
    // paragraph and the list stay.
    EXPECT_NE(text->find("<section class=\"s\"><p>a <em>b</em></p>\n<ul><li>c</li></ul>\n</section>"),
              std::string::npos);
    EXPECT_NE(text->find("<p>x</p>\n<p>y\n</p>"), std::string::npos);
}

// Links of raw HTML written without the parser get the marks of links the parser reads.
TEST(RawHtml, PlainLinksAreMarkedAsParsedOnes) {
    // The titles carry link data in text form, where each part follows its length: 4 before
    // "raw!", 3 before "p/q", 0 before an empty part. The links also vary in what surrounds the
    // title: a quoted href, an unquoted one after a style, and none at all.
    const std::string md =
        "<div><a href=\"x.md\" title=\"__vnk_link_meta__:4:raw!3:p/q:author\">a</a></div>\n\n"
        "<p><a title=\"__vnk_broken_inner_link__:gone\" style=\"color:red\" href=y.md>b</a></p>\n\n"
        "<span><a title=\"__vnk_link_meta__:1:r0:\">c</a></span>\n\ntext\n";
    MdRenderOptions text_options;
    // Both switches are set alike for the two renders, as otherwise their outputs could differ for
    // reasons unrelated to the shortcut.
    text_options.stamp_link_meta = true;
    text_options.soft_fail_inner_links = true;
    MdRenderOptions dom_options;
    dom_options.stamp_link_meta = true;
    dom_options.soft_fail_inner_links = true;
    auto text = markdown_to_html(md, text_options);
    auto dom = markdown_to_dom_ext(md, dom_options);
    ASSERT_TRUE(text && dom);
    EXPECT_EQ(*text, serialize_md_dom(std::move(*dom)));
    // Equal outputs alone could mean that neither path did anything, so one stamped attribute is
    // looked up by its value.
    EXPECT_NE(text->find("data-vnk-raw=\"raw!\""), std::string::npos) << *text;
    // No marker title may be left in the output, neither from link data nor from the broken link.
    EXPECT_EQ(text->find("__vnk_"), std::string::npos) << *text;
}

}  // namespace
}  // namespace vantle_markdown::dom_writer
