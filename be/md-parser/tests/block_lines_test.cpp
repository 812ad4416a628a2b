// Leaf blocks' lines and the blank lines between blocks, as the block pass keeps them: a paragraph
// of one line keeps it in its block, and whether a blank line comes before a block decides
// whether lists are loose. Checked as rendered HTML and as event ranges.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "md_parser/html_writer.hpp"
#include "md_parser/parser.hpp"
#include "md_parser/testing/example_file.hpp"

namespace md_parser {
namespace {

struct LinesCase {
    const char* markdown;
    Options options;
    const char* html;
};

TEST(BlockLines, RenderAsTheirLinesSay) {
    const Options deflists(Option::DefinitionList);
    const Options tables(Option::Tables);
    const std::vector<LinesCase> cases{
        // One-line paragraphs ending in each kind of line ending, and none.
        {"- a\r\n- b\r- c", Options(), "<ul><li>a</li><li>b</li><li>c</li></ul>"},
        {"> x  \n>\n> y\t\n", Options(), "<blockquote><p>x</p><p>y</p></blockquote>"},
        // A paragraph emptied by a reference definition takes the next line as its only one.
        {"[^a]: [a]:   \n===\n", Options(), "<p>===</p>"},
        {"[a]: /u\n  b\n\n[a]\n", Options(), "<p>b</p><p><a href=\"/u\">a</a></p>"},
        // A one-line paragraph becomes a definition list's title.
        {"Term\n\n: def\n", deflists, "<dl><dt>Term</dt><dd><p>def</p></dd></dl>"},
        // A blank line before a definition makes the list loose; one before a title does not.
        {"Term\n: one\n: two\n", deflists, "<dl><dt>Term</dt><dd>one</dd><dd>two</dd></dl>"},
        {"Term\n: one\n\n: two\n", deflists, "<dl><dt>Term</dt><dd><p>one</p></dd><dd><p>two</p></dd></dl>"},
        {"Term\n: one\n\nTerm 2\n: two\n", deflists, "<dl><dt>Term</dt><dd>one</dd><dt>Term 2</dt><dd>two</dd></dl>"},
        // A blank line between items, or between the blocks of one, makes the list loose.
        {"- a\n- b\n", Options(), "<ul><li>a</li><li>b</li></ul>"},
        {"- a\n\n- b\n", Options(), "<ul><li><p>a</p></li><li><p>b</p></li></ul>"},
        {"- a\n\n  b\n- c\n", Options(), "<ul><li><p>a</p><p>b</p></li><li><p>c</p></li></ul>"},
        {"- a\n  > b\n- c\n", Options(), "<ul><li>a<blockquote><p>b</p></blockquote></li><li>c</li></ul>"},
        // A blank first line of an item is no blank line between its blocks.
        {"-\n  a\n- b\n", Options(), "<ul><li>a</li><li>b</li></ul>"},
        // A table whose header was a paragraph's only line takes the paragraph's place.
        {"- a\n\n  | x |\n  |---|\n", tables,
         "<ul><li><p>a</p><table><thead><tr><th>x</th></tr></thead><tbody></tbody></table></li></ul>"},
        {"- a\n  | x |\n  |---|\n", tables,
         "<ul><li>a<table><thead><tr><th>x</th></tr></thead><tbody></tbody></table></li></ul>"},
    };
    for (const LinesCase& c : cases) {
        EXPECT_EQ(testing::normalize_html(md_parser::render_html(c.markdown, c.options)),
                  testing::normalize_html(c.html))
            << ::testing::PrintToString(std::string(c.markdown));
    }
}

// The ranges of a one-line paragraph's events: the block's line ending is in the paragraph's
// range, not in its text's.
TEST(BlockLines, OneLineParagraphsKeepTheirRanges) {
    const std::string text = "para one\r\n\n> quoted\n";
    std::vector<std::pair<std::size_t, std::size_t>> texts;
    std::vector<std::pair<std::size_t, std::size_t>> paragraphs;
    Parser parser(text);
    while (const Event* ev = parser.next_event()) {
        if (ev->kind == EventKind::Text) texts.emplace_back(ev->range.start, ev->range.end);
        if (ev->kind == EventKind::Start && ev->tag.kind == TagKind::Paragraph)
            paragraphs.emplace_back(ev->range.start, ev->range.end);
    }
    EXPECT_EQ(texts, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 8}, {13, 19}}));
    EXPECT_EQ(paragraphs, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 10}, {13, 20}}));
}

}  // namespace
}  // namespace md_parser
