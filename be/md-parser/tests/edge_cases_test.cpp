// Edge cases of tables, footnotes, task lists, smart punctuation and character references,
// checked as rendered HTML.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "md_parser/html_writer.hpp"
#include "md_parser/testing/example_file.hpp"

namespace md_parser {
namespace {

struct Case {
    const char* markdown;
    Options options;
    const char* html;
};

TEST(EdgeCases, RenderAsCommonMarkAndGfmDo) {
    const Options gfm = Option::Tables | Option::Footnotes | Option::TaskLists;
    const Options smart(Option::SmartPunctuation);
    const std::vector<Case> cases{
        // An escaped backslash at the end of the header row is cell text, not a line continuation.
        {"foo|bar\\\\\n---|---\nfoo|bar\n", gfm,
         "<table><thead><tr><th>foo</th><th>bar\\</th></tr></thead>"
         "<tbody><tr><td>foo</td><td>bar</td></tr></tbody></table>"},
        {"foo|bar\\\n---|---\n", gfm, "<p>foo|bar<br />\n---|---</p>"},
        // A delimiter row without cells opens no table.
        {"Not enough table\n|\n|\n", gfm, "<p>Not enough table\n|\n|</p>"},
        // A footnote reference after "!" leaves the "!" as text.
        {"![^1]\n\n[^1]: foo\n", gfm,
         "<p>!<sup class=\"footnote-reference\"><a href=\"#1\">1</a></sup></p>"
         "<div class=\"footnote-definition\" id=\"1\"><sup class=\"footnote-definition-label\">1</sup>"
         "<p>foo</p></div>"},
        // A full reference or an inline link wins over the footnote.
        {"[^foo][baz]\n\n[^foo]: note\n\n[baz]: /url\n", gfm,
         "<p><a href=\"/url\">^foo</a></p>"
         "<div class=\"footnote-definition\" id=\"foo\"><sup class=\"footnote-definition-label\">1</sup>"
         "<p>note</p></div>"},
        {"[^foo][baz]\n\n[baz]: /url\n", gfm, "<p><a href=\"/url\">^foo</a></p>"},
        {"[^foo](/url)\n\n[^foo]: note\n", gfm,
         "<p><a href=\"/url\">^foo</a></p>"
         "<div class=\"footnote-definition\" id=\"foo\"><sup class=\"footnote-definition-label\">1</sup>"
         "<p>note</p></div>"},
        {"[^foo][nobaz]\n\n[^foo]: note\n", gfm,
         "<p><sup class=\"footnote-reference\"><a href=\"#foo\">1</a></sup>[nobaz]</p>"
         "<div class=\"footnote-definition\" id=\"foo\"><sup class=\"footnote-definition-label\">1</sup>"
         "<p>note</p></div>"},
        // A task-list box alone on the item's line: the item began with a blank line.
        {"- [x]\t\t\n\\\n-\n", gfm,
         "<ul><li><input disabled=\"\" type=\"checkbox\" checked=\"\"/></li></ul><h2>\\</h2>"},
        {"- [x]  \n  foo\n", gfm, "<ul><li><input disabled=\"\" type=\"checkbox\" checked=\"\"/>\nfoo</li></ul>"},
        {"- [ ] \n\n  foo\n", gfm, "<ul><li><input disabled=\"\" type=\"checkbox\"/></li></ul><p>foo</p>"},
        {"- [ ] \n", Options(), "<ul><li>[ ]</li></ul>"},
        // A single quote right after "]" or ")" closes.
        {"[a]'s b'\n", smart, "<p>[a]\u2019s b\u2019</p>"},
        {"(a)'s b'\n", smart, "<p>(a)\u2019s b\u2019</p>"},
        {"x 'y' [z]\"w\"\n", smart, "<p>x \u2018y\u2019 [z]\u201Cw\u201D</p>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testing::normalize_html(md_parser::render_html(c.markdown, c.options)),
                  testing::normalize_html(c.html))
            << ::testing::PrintToString(std::string(c.markdown));
    }
}

// A named reference is known only by its whole name: names that begin or extend a known one, the
// table's first and last names and names differing in case.
TEST(EdgeCases, NamedReferencesMatchWholeNames) {
    const std::vector<Case> cases{
        {"&not; &notin; &noti; &notinx; &no;\n", Options(), "<p>\u00AC \u2209 &amp;noti; &amp;notinx; &amp;no;</p>"},
        {"&lt; &ltcc; &ltc; &l;\n", Options(), "<p>&lt; \u2AA6 &amp;ltc; &amp;l;</p>"},
        {"&AElig; &zwnj; &zwj; &zwnjx; &AEli;\n", Options(), "<p>\u00C6 \u200C \u200D &amp;zwnjx; &amp;AEli;</p>"},
        {"&AMP; &Amp; &amp;\n", Options(), "<p>&amp; &amp;Amp; &amp;</p>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testing::normalize_html(md_parser::render_html(c.markdown, c.options)),
                  testing::normalize_html(c.html))
            << ::testing::PrintToString(std::string(c.markdown));
    }
}

// A link label holds at most 999 bytes, at least one of them not white space.
TEST(EdgeCases, LinkLabelsHaveBoundedLength) {
    const std::string longest(999, 'a');
    EXPECT_EQ(
        testing::normalize_html(md_parser::render_html("[" + longest + "]\n\n[" + longest + "]: /u\n", Options())),
        testing::normalize_html("<p><a href=\"/u\">" + longest + "</a></p>"));
    const std::string too_long(1000, 'a');
    EXPECT_EQ(
        testing::normalize_html(md_parser::render_html("[" + too_long + "]\n\n[" + too_long + "]: /u\n", Options())),
        testing::normalize_html("<p>[" + too_long + "]</p><p>[" + too_long + "]: /u</p>"));
    EXPECT_EQ(testing::normalize_html(md_parser::render_html("[x\\]y\t]\n\n[x\\]Y ]: /u\n", Options())),
              testing::normalize_html("<p><a href=\"/u\">x]y\t</a></p>"));
    EXPECT_EQ(testing::normalize_html(md_parser::render_html("[ \t]\n\n[ \t]: /u\n", Options())),
              testing::normalize_html("<p>[ ]</p><p>[ ]: /u</p>"));
}

// A row short of cells is filled up with empty ones, so the rows of a text's tables hold at most
// 65,536 cells and one more per byte of the text: a wide table of one-byte rows would otherwise
// make a thousand cells of each two bytes. The row that finds no room ends its table and begins a
// paragraph; a table whose rows stand in the text keeps them all.
TEST(EdgeCases, TablesHoldCellsBoundedByTheText) {
    auto count = [](const std::string& html, const std::string& what) {
        std::size_t n = 0;
        for (auto at = html.find(what); at != std::string::npos; at = html.find(what, at + 1)) ++n;
        return n;
    };
    auto row = [](std::size_t cells, const char* cell) {
        std::string r = "|";
        for (std::size_t i = 0; i < cells; ++i) r += std::string(cell) + "|";
        return r + "\n";
    };
    const Options gfm = Option::Tables;

    // Rows the general pass takes, and rows that begin with a pipe, which the line loop takes itself.
    for (const std::string short_row : {"a", "|a"}) {
        std::string wide = row(1000, "a") + row(1000, "-");
        for (int i = 0; i < 200; ++i) wide += short_row + "\n";
        const std::string html = md_parser::render_html(wide, gfm);
        const std::size_t rows = (65536 + wide.size() - 1000) / 1000;
        EXPECT_EQ(count(html, "<th>"), 1000u) << short_row;
        EXPECT_EQ(count(html, "<td>"), rows * 1000) << short_row;
        EXPECT_EQ(count(html, "</table>"), 1u) << short_row;
        std::string rest = "</table>\n<p>" + short_row;
        for (std::size_t i = rows + 1; i < 200; ++i) rest += "\n" + short_row;
        EXPECT_TRUE(html.ends_with(rest + "</p>\n")) << short_row << ": " << html.substr(html.size() - 100);
    }

    std::string full = row(10, "a") + row(10, "-");
    for (int i = 0; i < 10000; ++i) full += row(10, "b");
    const std::string full_html = md_parser::render_html(full, gfm);
    EXPECT_EQ(count(full_html, "<td>"), 100000u);
    EXPECT_EQ(count(full_html, "<p>"), 0u);
}

// A view of no text may point nowhere; the parser never hands its pointer to the C library then (the
// sanitizer build reported the null pointer the block parser searched for a carriage return).
TEST(EdgeCases, AnEmptyViewWithoutBytesParsesToNothing) {
    EXPECT_EQ(md_parser::render_html(std::string_view(), Options()), "");
    EXPECT_EQ(md_parser::render_html(std::string_view(), Option::Tables | Option::Footnotes), "");
}

}  // namespace
}  // namespace md_parser
