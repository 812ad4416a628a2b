// Highlighted code blocks: lookup words, theme colours, and the table they end up in.

#include "vantle_docx/code_highlight.hpp"

#include <gtest/gtest.h>

#include "support/export.hpp"

namespace {

using docx_test::select;
using docx_test::text_of;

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
    EXPECT_TRUE(block->line(1).empty());
    std::string joined;
    for (const auto& span : block->line(2)) {
        EXPECT_FALSE(span.text.empty());
        EXPECT_EQ(span.text.find('\n'), std::string::npos);
        joined += span.text;
    }
    EXPECT_EQ(joined, "    return 'a'  # c");
    auto find = [&](std::size_t line,
                    std::string_view text) -> std::optional<vantle_docx::code_highlight::HighlightedSpan> {
        for (auto& span : block->line(line))
            if (span.text == text) return std::move(span);
        return std::nullopt;
    };
    const auto def = find(0, "def");
    ASSERT_TRUE(def.has_value());
    EXPECT_EQ(def->color, "A71D5D");
    EXPECT_TRUE(def->bold);
    bool comment_italic = false;
    for (const auto& span : block->line(2))
        if (span.text.find('c') != std::string::npos && span.italic && span.color == "969896") comment_italic = true;
    EXPECT_TRUE(comment_italic);
    for (const char* none : {"", "  ", "nosuchlanguage", "text", "plaintext"})
        EXPECT_FALSE(vantle_docx::code_highlight::highlight_block(none, "x").has_value()) << none;
    EXPECT_FALSE(vantle_docx::code_highlight::highlight_block(std::nullopt, "x").has_value());
}

TEST(DocxCodeHighlight, SpansAreSlicesOfTheCode) {
    const std::string code = "ab\r\n\ncd\ref";
    vantle_docx::code_highlight::HighlightedBlock block(code);
    const std::string elsewhere = "ab";
    EXPECT_FALSE(block.add_span(elsewhere, std::nullopt, false, false));
    EXPECT_FALSE(block.add_span(std::string_view(code).substr(0, 3), std::nullopt, false, false));
    EXPECT_TRUE(block.add_span(std::string_view(code).substr(0, 1), 0x112233, false, false));
    EXPECT_TRUE(block.add_span(std::string_view(code).substr(1, 1), 0x112233, false, false));
    EXPECT_FALSE(block.add_span(std::string_view(code).substr(0, 1), 0x112233, false, false));
    block.end_line();
    block.end_line();
    EXPECT_FALSE(block.add_span(std::string_view(code).substr(6, 1), std::nullopt, false, false));
    EXPECT_TRUE(block.add_span(std::string_view(code).substr(5, 1), std::nullopt, true, false));
    EXPECT_TRUE(block.add_span(std::string_view(code).substr(6, 1), std::nullopt, false, true));
    EXPECT_TRUE(block.add_span(std::string_view(code).substr(8, 2), std::nullopt, false, true));
    block.end_line();
    ASSERT_EQ(block.line_count(), 3u);
    ASSERT_EQ(block.line(0).size(), 1u);
    EXPECT_EQ(block.line(0)[0].text, "ab");
    EXPECT_EQ(block.line(0)[0].color, "112233");
    EXPECT_TRUE(block.line(1).empty());
    const auto last = block.line(2);
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].text, "c");
    EXPECT_TRUE(last[0].bold);
    // A carriage return dropped between two pieces of one look leaves them one span.
    EXPECT_EQ(last[1].text, "def");
    EXPECT_TRUE(last[1].italic);
    EXPECT_FALSE(last[1].color.has_value());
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
            EXPECT_FALSE(r.child("w:rPr").child("w:sz"));
            EXPECT_FALSE(text_of(r).empty());
        }
    }
    auto lines = select(tables[0].child("w:tr").child("w:tc"), "w:p");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(text_of(lines[0]), "import os");
    EXPECT_FALSE(lines[1].child("w:r"));
    auto import = doc->select_node("//w:r[w:t='import']/w:rPr").node();
    EXPECT_STREQ(import.child("w:color").attribute("w:val").value(), "A71D5D");
    EXPECT_TRUE(import.child("w:b"));
    EXPECT_EQ(text_of(tables[1]), "let a = 1;");
    EXPECT_TRUE(doc->select_node("//w:tbl[2]//w:r[w:t='let']/w:rPr/w:color"));
}

}  // namespace
