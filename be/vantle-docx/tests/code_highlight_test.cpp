// Highlighted code blocks: lookup words, theme colours, and the table they end up in.

#include "vantle_docx/code_highlight.hpp"

#include <gtest/gtest.h>

#include "support/export.hpp"

namespace {

using docx_test::select;
using docx_test::text_of;
using vantle_docx::code_highlight::HighlightedBlock;
using vantle_docx::code_highlight::HighlightedSpan;

// Reads the block to its end. A line without spans comes back as an empty vector, which still
// counts as a result; an empty `next()` is what ends the loop.
std::vector<std::vector<HighlightedSpan>> lines_of(const HighlightedBlock& block) {
    std::vector<std::vector<HighlightedSpan>> out;
    auto reader = block.lines();
    while (auto spans = reader.next()) out.push_back(std::move(*spans));
    return out;
}

// The lookup takes the first word, ignores case and outer spaces, and maps aliases: "Python
// ignore" gives "python", "zsh" gives "shell", and "c++" stays as it is.
TEST(DocxCodeHighlight, LookupWords) {
    struct Case {
        const char* language;
        const char* token;
    } cases[] = {{"Python ignore", "python"}, {"JS", "javascript"}, {"tsx", "typescript"}, {"zsh", "shell"},
                 {" golang ", "go"},          {"TXT", "text"},      {"c++", "c++"},        {"yml x", "yaml"}};
    for (const auto& c : cases) EXPECT_EQ(vantle_docx::code_highlight::lookup_token(c.language), c.token);
}

TEST(DocxCodeHighlight, BlocksInThemeColours) {
    auto block = vantle_docx::code_highlight::highlight_block("Python ignore", "def f(x):\n\n    return 'a'  # c");
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->background, "F6F8FA");
    ASSERT_EQ(block->line_count(), 3u);
    const auto lines = lines_of(*block);
    ASSERT_EQ(lines.size(), 3u);
    // The blank line of the code keeps its place among the lines, with no spans of its own.
    EXPECT_TRUE(lines[1].empty());
    std::string joined;
    // Put together, the spans must give back the source line, indent included and line break left
    // out, so no character is lost between two colours.
    for (const auto& span : lines[2]) {
        EXPECT_FALSE(span.text.empty());
        EXPECT_EQ(span.text.find('\n'), std::string::npos);
        joined += span.text;
    }
    EXPECT_EQ(joined, "    return 'a'  # c");
    // Matches a span's whole text, so finding "def" also shows that the keyword was not joined
    // with the space after it.
    auto find = [&](std::size_t line, std::string_view text) -> std::optional<HighlightedSpan> {
        for (const auto& span : lines[line])
            if (span.text == text) return span;
        return std::nullopt;
    };
    const auto def = find(0, "def");
    ASSERT_TRUE(def.has_value());
    EXPECT_EQ(def->color, "A71D5D");
    EXPECT_TRUE(def->bold);
    // Looks for the letter in an italic span of the comment colour rather than for "# c", so the
    // test holds whether or not the "#" is a span of its own.
    bool comment_italic = false;
    for (const auto& span : lines[2])
        if (span.text.find('c') != std::string::npos && span.italic && span.color == "969896") comment_italic = true;
    EXPECT_TRUE(comment_italic);
    // An empty, blank, unknown or plain-text language gives no block at all, as does a missing
    // one.
    for (const char* none : {"", "  ", "nosuchlanguage", "text", "plaintext"})
        EXPECT_FALSE(vantle_docx::code_highlight::highlight_block(none, "x").has_value()) << none;
    EXPECT_FALSE(vantle_docx::code_highlight::highlight_block(std::nullopt, "x").has_value());
}

TEST(DocxCodeHighlight, SpansAreSlicesOfTheCode) {
    // By offset: "ab" at 0 and 1, a carriage return at 2, line breaks at 3 and 4, "cd" at 5 and 6,
    // a carriage return at 7, "ef" at 8 and 9.
    const std::string code = "ab\r\n\ncd\ref";
    const std::string_view view = code;
    HighlightedBlock block(code);
    const std::string elsewhere = "ab";
    // The text equals the block's first two letters but lies in another string: a span is known by
    // its place in the code, not by its content.
    EXPECT_FALSE(block.add_span(elsewhere, std::nullopt, false, false));
    // Refused because the slice takes in the carriage return at offset 2. A refused span leaves
    // the block as it was, so offset 0 can still be added below.
    EXPECT_FALSE(block.add_span(view.substr(0, 3), std::nullopt, false, false));
    EXPECT_FALSE(block.add_span(view.substr(0, 0), std::nullopt, false, false));
    EXPECT_TRUE(block.add_span(view.substr(0, 1), 0x112233, false, false));
    // Touches the span before it and has the same look, so the two read back as the one span "ab".
    EXPECT_TRUE(block.add_span(view.substr(1, 1), 0x112233, false, false));
    // Spans go forward only: offset 0 is already covered.
    EXPECT_FALSE(block.add_span(view.substr(0, 1), 0x112233, false, false));
    block.end_line();
    // Ends the empty line between the two breaks, so the next span belongs at offset 5.
    block.end_line();
    // Would pass over the "c" at offset 5, which no span has covered yet; the same slice is taken
    // once "c" is in.
    EXPECT_FALSE(block.add_span(view.substr(6, 1), std::nullopt, false, false));
    EXPECT_TRUE(block.add_span(view.substr(5, 1), std::nullopt, true, false));
    EXPECT_TRUE(block.add_span(view.substr(6, 1), std::nullopt, false, true));
    EXPECT_TRUE(block.add_span(view.substr(8, 2), std::nullopt, false, true));
    block.end_line();
    ASSERT_EQ(block.line_count(), 3u);
    const auto lines = lines_of(block);
    ASSERT_EQ(lines.size(), 3u);
    ASSERT_EQ(lines[0].size(), 1u);
    EXPECT_EQ(lines[0][0].text, "ab");
    EXPECT_EQ(lines[0][0].color, "112233");
    EXPECT_TRUE(lines[1].empty());
    ASSERT_EQ(lines[2].size(), 2u);
    EXPECT_EQ(lines[2][0].text, "c");
    EXPECT_TRUE(lines[2][0].bold);
    // A carriage return dropped between two pieces of one look leaves them one span.
    EXPECT_EQ(lines[2][1].text, "def");
    EXPECT_TRUE(lines[2][1].italic);
    EXPECT_FALSE(lines[2][1].color.has_value());
}

TEST(DocxCodeHighlight, LongSpansAndManyLooks) {
    // Lengths and line breaks past one byte's worth, and look indices past 64.
    std::string code(300, 'x');
    // The x's fill offsets 0 to 299 and the line breaks 300 to 499, which puts "y" at 500.
    code += std::string(200, '\n') + "y";
    for (int i = 0; i < 100; ++i) code += "\nz" + std::to_string(i);
    HighlightedBlock block(code);
    const std::string_view view = code;
    ASSERT_TRUE(block.add_span(view.substr(0, 300), 1, false, false));
    // Only one line is ended for the whole stretch of 200 breaks, so the reader gives 102 lines:
    // the x's, the "y" and the hundred "z" lines.
    block.end_line();
    std::size_t at = 500;
    ASSERT_TRUE(block.add_span(view.substr(at, 1), 2, false, false));
    block.end_line();
    for (int i = 0; i < 100; ++i) {
        const std::size_t length = 1 + std::to_string(i).size();
        // Searches on from the end of the previous span; "z" occurs just once a line, so each
        // search lands on the start of the next one.
        at = code.find('z', at);
        // Every line gets a colour of its own, 100 to 199, which with the two above makes 102
        // looks.
        ASSERT_TRUE(block.add_span(view.substr(at, length), 100 + i, i % 2 == 0, false));
        block.end_line();
        at += length;
    }
    const auto lines = lines_of(block);
    ASSERT_EQ(lines.size(), 102u);
    EXPECT_EQ(lines[0].at(0).text, std::string(300, 'x'));
    // Colours are written as six hex digits with leading zeros, so 1 reads "000001".
    EXPECT_EQ(lines[0][0].color, "000001");
    EXPECT_EQ(lines[1].at(0).text, "y");
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(lines[2 + i].size(), 1u);
        EXPECT_EQ(lines[2 + i][0].text, "z" + std::to_string(i));
        EXPECT_EQ(lines[2 + i][0].bold, i % 2 == 0);
    }
    // The last look is 100 + 99 = 199, which is C7 in hex.
    EXPECT_EQ(lines[101][0].color, "0000C7");
}

TEST(DocxCodeHighlight, HighlightedTablesInTheDocument) {
    auto package = docx_test::export_note("```Python ignore\nimport os\n\nx = 1\n```\n\n```JS\nlet a = 1;\n```\n");
    auto doc = package.xml("word/document.xml");
    auto tables = select(*doc, "//w:tbl");
    ASSERT_EQ(tables.size(), 2u);
    for (auto table : tables) {
        auto cell = table.child("w:tr").child("w:tc");
        EXPECT_STREQ(cell.child("w:tcPr").child("w:shd").attribute("w:fill").value(), "F6F8FA");
        for (auto r : select(cell, ".//w:r")) {
            EXPECT_STREQ(r.child("w:rPr").child("w:rStyle").attribute("w:val").value(), "Code");
            // The size has to come from the "Code" style, so the runs set none themselves.
            EXPECT_FALSE(r.child("w:rPr").child("w:sz"));
            EXPECT_FALSE(text_of(r).empty());
        }
    }
    auto lines = select(tables[0].child("w:tr").child("w:tc"), "w:p");
    // One paragraph for each code line; the blank second line is a paragraph without a run.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(text_of(lines[0]), "import os");
    EXPECT_FALSE(lines[1].child("w:r"));
    // pugixml knows no namespaces and matches "w:r" as a plain name, so the query needs no prefix
    // set up.
    auto import = doc->select_node("//w:r[w:t='import']/w:rPr").node();
    EXPECT_STREQ(import.child("w:color").attribute("w:val").value(), "A71D5D");
    EXPECT_TRUE(import.child("w:b"));
    EXPECT_EQ(text_of(tables[1]), "let a = 1;");
    // The index counts tables under one parent, so this finds the second block only while both
    // tables are siblings.
    EXPECT_TRUE(doc->select_node("//w:tbl[2]//w:r[w:t='let']/w:rPr/w:color"));
}

}  // namespace
