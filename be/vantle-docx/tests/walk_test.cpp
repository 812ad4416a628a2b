// Notes walked into documents, read back run by run.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "base/image/image.hpp"
#include "base/text/base64.hpp"
#include "md_parser/testing/deep_notes.hpp"
#include "support/export.hpp"
#include "support/temp_dir.hpp"

namespace {

using docx_test::export_note;
using docx_test::select;
using docx_test::text_of;

// A run as "text" followed by its properties in a short form: "b i s u c=RRGGBB sz=N code".
std::string run_form(pugi::xml_node r) {
    std::string out = "'" + text_of(r) + "'";
    if (r.child("w:br")) out += "<br>";
    if (r.child("w:drawing")) out += "<pic>";
    if (auto ref = r.child("w:footnoteReference")) out += std::string("<fn") + ref.attribute("w:id").value() + ">";
    auto p = r.child("w:rPr");
    if (p.child("w:b") && p.child("w:bCs")) out += " b";
    if (p.child("w:i") && p.child("w:iCs")) out += " i";
    if (p.child("w:strike")) out += " s";
    if (p.child("w:u")) out += std::string(" u=") + p.child("w:u").attribute("w:val").value();
    if (p.child("w:color")) out += std::string(" c=") + p.child("w:color").attribute("w:val").value();
    if (p.child("w:sz")) out += std::string(" sz=") + p.child("w:sz").attribute("w:val").value();
    // The code look is the character style "Code" (its properties are checked with the styles).
    if (auto style = p.child("w:rStyle")) {
        if (std::string_view(style.attribute("w:val").value()) == "Code")
            out += " code";
        else
            out += std::string(" style=") + style.attribute("w:val").value();
    }
    if (p.child("w:rFonts")) {
        auto f = p.child("w:rFonts");
        out += std::string(" font=") + f.attribute("w:ascii").value();
        EXPECT_STREQ(f.attribute("w:hAnsi").value(), f.attribute("w:ascii").value());
        EXPECT_STREQ(f.attribute("w:cs").value(), f.attribute("w:ascii").value());
    }
    if (p.child("w:shd")) out += std::string(" fill=") + p.child("w:shd").attribute("w:fill").value();
    return out;
}

// Body paragraphs, each as its runs joined by " | " (hyperlink runs in "<a ...>").
std::vector<std::string> paragraph_forms(const pugi::xml_document& doc) {
    std::vector<std::string> out;
    for (auto p : docx_test::body_paragraphs(doc)) {
        std::string line;
        for (auto child : p.children()) {
            std::string piece;
            if (std::string_view(child.name()) == "w:r")
                piece = run_form(child);
            else if (std::string_view(child.name()) == "w:hyperlink")
                for (auto r : child.children("w:r")) piece += "<a " + run_form(r) + ">";
            else
                continue;
            if (!line.empty()) line += " | ";
            line += piece;
        }
        out.push_back(line);
    }
    return out;
}

TEST(DocxWalk, RunsOfInlines) {
    struct Case {
        const char* note;
        std::vector<std::string> paragraphs;
    } cases[] = {
        {"**bold _both_**\n", {"'bold ' b | 'both' b i"}},
        {"~~x~~ ^y^ ~z~\n", {"'x' s | ' ' | 'y' | ' ' | 'z'"}},
        {"**a `a b` c**\n", {"'a ' b | '\u00A0a b\u00A0' b code | ' c' b"}},
        {"``a`b``\n", {"'\u00A0`a`b`\u00A0' code"}},
        {"a  \nb\nc\n", {"'a' | ''<br> | 'b' | ' ' | 'c'"}},
        {"**a\\\nb**\n", {"'a' b | ''<br> | 'b' b"}},
        {"[**x**](notes/a.md)\n", {"<a 'x' u=single c=0563C1 style=Hyperlink>"}},
        {"[](https://e.test/p)\n", {"<a 'https://e.test/p' u=single c=0563C1 style=Hyperlink>"}},
        {"![cat](missing-cat.png)\n", {"'[image: cat (missing-cat.png)]'"}},
        {"![](missing-cat.png)\n", {"'[image: missing-cat.png]'"}},
        {"*see ![cat](missing-cat.png)*\n", {"'see ' i | '[image: cat (missing-cat.png)]' i"}},
        {"**see[^n]**\n", {"'see' b | '[^n]'"}},
        {"[ToC]\n\n{{vantle::toc}}\n\nsee [toc]\n", {"'see [toc]'"}},
        {"a {{vantle::toc}} b {{vantle::x\n", {"'a  b {{vantle::x'"}},
        {"<b>x</b> y\n", {"'<b>' | 'x' | '</b>' | ' y'"}},
        {"***\n", {"'\u2500'"}},
        {"{style=\"color: #FF0000\"}#red# *{style=\"text-decoration: underline\"}#u#*\n",
         {"'red' c=FF0000 | ' ' | 'u' i u=single"}},
    };
    for (const auto& c : cases) {
        auto package = export_note(c.note);
        auto doc = package.xml("word/document.xml");
        EXPECT_EQ(paragraph_forms(*doc), c.paragraphs) << c.note;
    }
}

TEST(DocxWalk, BlocksAndHeadings) {
    auto package =
        export_note("### {tc} Title\n\n> one\n>\n> two\n\n<div>\n</div>\n\n# {color=red} Red\n\nTerm\n: Definition\n");
    auto doc = package.xml("word/document.xml");
    auto paragraphs = docx_test::body_paragraphs(*doc);
    ASSERT_EQ(paragraphs.size(), 7u);
    EXPECT_STREQ(paragraphs[0].child("w:pPr").child("w:pStyle").attribute("w:val").value(), "Heading3");
    EXPECT_STREQ(paragraphs[0].child("w:pPr").child("w:jc").attribute("w:val").value(), "center");
    EXPECT_EQ(text_of(paragraphs[0]), "Title");
    EXPECT_EQ(text_of(paragraphs[1]), "one");
    EXPECT_FALSE(paragraphs[1].child("w:pPr"));
    EXPECT_EQ(text_of(paragraphs[2]), "two");
    EXPECT_EQ(select(paragraphs[3], "w:r").size(), 1u);
    EXPECT_EQ(text_of(paragraphs[3]), "");
    EXPECT_EQ(run_form(paragraphs[4].child("w:r")), "'Red' c=FF0000");
    EXPECT_EQ(text_of(paragraphs[5]), "Term");
    EXPECT_EQ(text_of(paragraphs[6]), "Definition");
}

TEST(DocxWalk, Footnotes) {
    auto package = export_note(
        "a[^n] b[^n] c[^code] d[^self] e[^a] f[^x]\n\n[^n]: Note *text*.\n\n[^code]:\n    let x;\n\n"
        "[^self]: Back to [^self] here.\n\n[^a]: first\n\n[^a]: second\n\n[^x]: To [^y]\n\n[^y]: back [^x]\n");
    auto doc = package.xml("word/document.xml");
    auto notes = package.xml("word/footnotes.xml");
    std::vector<std::string> refs;
    for (auto r : select(*doc, "//w:r[w:footnoteReference]")) refs.push_back(run_form(r));
    EXPECT_EQ(refs, (std::vector<std::string>{"''<fn1> style=FootnoteReference", "''<fn2> style=FootnoteReference",
                                              "''<fn3> style=FootnoteReference", "''<fn4> style=FootnoteReference",
                                              "''<fn5> style=FootnoteReference", "''<fn6> style=FootnoteReference"}));
    auto footnotes = select(*notes, "/w:footnotes/w:footnote[@w:id > 0]");
    ASSERT_EQ(footnotes.size(), 7u);
    std::vector<std::string> texts;
    for (auto f : footnotes) texts.push_back(text_of(f));
    // A definition that comes back to itself through another one ends there with the label's text.
    EXPECT_EQ(texts, (std::vector<std::string>{"1 Note text.", "2 Note text.", "3 let x;", "4 Back to [^self] here.",
                                               "5 first", "6 To ", "7 back [^x]"}));
    EXPECT_EQ(select(footnotes[5], ".//w:footnoteReference[@w:id = 7]").size(), 1u);
    auto first = footnotes[0].child("w:p");
    EXPECT_STREQ(first.child("w:pPr").child("w:pStyle").attribute("w:val").value(), "FootnoteText");
    std::vector<std::string> runs;
    for (auto r : first.children("w:r")) runs.push_back(run_form(r));
    EXPECT_EQ(runs,
              (std::vector<std::string>{"'1' c=666666 sz=19 style=FootnoteReference", "' ' c=666666 sz=19",
                                        "'Note ' c=666666 sz=19", "'text' i c=666666 sz=19", "'.' c=666666 sz=19"}));
    EXPECT_EQ(select(footnotes[2], "w:p").size(), 1u);
    EXPECT_EQ(run_form(footnotes[2].child("w:p").last_child()), "'let x;' c=666666 sz=19");
    auto again = export_note("x[^n]\n\n[^n]: y\n");
    EXPECT_EQ(select(*again.xml("word/footnotes.xml"), "/w:footnotes/w:footnote[@w:id = 1]").size(), 1u);
}

TEST(DocxWalk, ListsAndNumbering) {
    auto package = export_note(
        "1. a\n2. b\n\n---\n\n5. c\n   1. d\n   - e\n\n- [x] **done**\n- f\n\n  g\n\n- h\n\n  ```\n  code\n  ```\n"
        "  - i\n");
    auto doc = package.xml("word/document.xml");
    std::vector<std::string> items;
    for (auto p : docx_test::body_paragraphs(*doc)) {
        auto num = p.child("w:pPr").child("w:numPr");
        if (!num) {
            items.push_back("-");
            continue;
        }
        items.push_back(std::string(num.child("w:numId").attribute("w:val").value()) + "/" +
                        num.child("w:ilvl").attribute("w:val").value() + " " + text_of(p));
    }
    EXPECT_EQ(items, (std::vector<std::string>{"3/0 a", "3/0 b", "-", "4/0 c", "4/1 d", "2/1 e", "2/0 [x] done",
                                               "2/0 fg", "2/0 h", "2/1 i", "-"}));
    auto task = doc->select_node("//w:p[w:pPr/w:numPr][6]").node();
    EXPECT_EQ(run_form(task.child("w:r")), "'[x] '");
    EXPECT_EQ(run_form(task.child("w:r").next_sibling("w:r")), "'done' b");
    auto numbering = package.xml("word/numbering.xml");
    auto nums = select(*numbering, "/w:numbering/w:num");
    ASSERT_EQ(nums.size(), 3u);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(nums[i].attribute("w:numId").as_int(), i + 2);
        EXPECT_STREQ(nums[i].child("w:abstractNumId").attribute("w:val").value(), "3");
        auto overrides = select(nums[i], "w:lvlOverride");
        ASSERT_EQ(overrides.size(), 9u);
        for (int l = 0; l < 9; ++l) {
            EXPECT_EQ(overrides[l].attribute("w:ilvl").as_int(), l);
            EXPECT_STREQ(overrides[l].child("w:startOverride").attribute("w:val").value(), "1");
        }
    }
    EXPECT_EQ(select(*doc, "//w:tbl").size(), 1u);
}

TEST(DocxWalk, DeepListsStopAtLevelEight) {
    std::string note;
    for (int depth = 0; depth < 10; ++depth) note += std::string(depth * 2, ' ') + "- l" + std::to_string(depth) + "\n";
    auto doc = export_note(note).xml("word/document.xml");
    std::vector<int> levels;
    for (auto n : select(*doc, "//w:numPr/w:ilvl")) levels.push_back(n.attribute("w:val").as_int());
    EXPECT_EQ(levels, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 8}));
}

// The walk follows blocks and inlines by recursion: a note nested deeper than 128 levels is refused
// with a clear error where it overran the stack, wherever the deep part lies. Footnotes that refer
// to footnotes are followed eight deep, the rest written as their text.
TEST(DocxWalk, NotesNestedTooDeeplyFailClearly) {
    const auto repeat = [](std::string_view s, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    auto deep = md_parser::testing::deeply_nested_notes();
    deep.push_back("x $y$\n\n" + repeat("> ", 200) + "a\n");
    for (const auto& md : deep) {
        auto bytes = vantle_docx::render_markdown_to_docx(md, {}, docx_test::shared_engine());
        ASSERT_FALSE(bytes.has_value()) << md.substr(0, 20);
        EXPECT_EQ(bytes.error().message(), "Markdown nested deeper than 128 levels") << md.substr(0, 20);
    }
    EXPECT_EQ(select(*export_note(repeat(">", 100) + " a\n").xml("word/document.xml"), "//w:p").size(), 1u);

    std::string chain = "x[^0]\n\n";
    for (int i = 0; i < 1000; ++i) chain += "[^" + std::to_string(i) + "]: f" + std::to_string(i) + " [^" + std::to_string(i + 1) + "]\n";
    const auto notes = export_note(chain).xml("word/footnotes.xml");
    std::string texts;
    for (auto t : select(*notes, "//w:t")) texts += t.text().get();
    EXPECT_NE(texts.find("f7"), std::string::npos);
    EXPECT_EQ(texts.find("f8"), std::string::npos);
    EXPECT_NE(texts.find("[^8]"), std::string::npos);
}

TEST(DocxWalk, Tables) {
    auto doc = export_note("| h1 | h2 |\n|:---|---:|\n| a | **b** |\n| c | d |\n").xml("word/document.xml");
    auto tables = select(*doc, "//w:tbl");
    ASSERT_EQ(tables.size(), 1u);
    auto tbl = tables[0];
    EXPECT_STREQ(tbl.child("w:tblPr").child("w:jc").attribute("w:val").value(), "center");
    for (const char* side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
        auto b = tbl.child("w:tblPr").child("w:tblBorders").child(side);
        EXPECT_STREQ(b.attribute("w:val").value(), "single") << side;
        EXPECT_STREQ(b.attribute("w:sz").value(), "4");
        EXPECT_STREQ(b.attribute("w:color").value(), "D0D0D0");
    }
    EXPECT_STREQ(tbl.child("w:tblPr").child("w:tblCellMar").child("w:left").attribute("w:w").value(), "100");
    auto rows = select(tbl, "w:tr");
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (auto tc : select(rows[r], "w:tc")) {
            EXPECT_STREQ(tc.child("w:tcPr").child("w:vAlign").attribute("w:val").value(), "center");
            EXPECT_EQ(bool(tc.child("w:tcPr").child("w:shd")), r == 0);
            EXPECT_FALSE(tc.child("w:p").child("w:pPr").child("w:jc"));
        }
    }
    EXPECT_STREQ(rows[0].child("w:tc").child("w:tcPr").child("w:shd").attribute("w:fill").value(), "F5F5F5");
    EXPECT_EQ(text_of(rows[1]), "ab");
}

// Word processors join tables that follow each other; a paragraph one line high stands between.
TEST(DocxWalk, TablesInARowAreKeptApart) {
    struct Case {
        const char* note;
        std::vector<std::string> body;  // element names with the text of tables
    } cases[] = {
        {"| a |\n|---|\n| b |\n\n```\nx\n```\n", {"tbl ab", "p", "tbl x", "p"}},
        {"| a |\n|---|\n| b |\n\n| c |\n|---|\n| d |\n", {"tbl ab", "p", "tbl cd"}},
        {"```\nx\n```\n\n| a |\n|---|\n| b |\n", {"tbl x", "p", "tbl ab"}},
        {"| a |\n|---|\n| b |\n\ntext\n\n| c |\n|---|\n| d |\n", {"tbl ab", "p text", "tbl cd"}},
    };
    for (const auto& c : cases) {
        auto doc = export_note(c.note).xml("word/document.xml");
        std::vector<std::string> body;
        for (auto element : select(*doc, "/w:document/w:body/*[not(self::w:sectPr)]")) {
            std::string name = std::string(element.name()).substr(2);
            auto text = text_of(element);
            body.push_back(text.empty() || text == "\u00A0" ? name : name + " " + text);
        }
        EXPECT_EQ(body, c.body) << c.note;
    }
    auto doc = export_note("| a |\n|---|\n| b |\n\n| c |\n|---|\n| d |\n").xml("word/document.xml");
    auto gap = doc->select_node("/w:document/w:body/w:p").node();
    EXPECT_STREQ(gap.child("w:pPr").child("w:spacing").attribute("w:lineRule").value(), "exact");
    EXPECT_FALSE(gap.child("w:r"));
}

TEST(DocxWalk, CodeBlocks) {
    struct Case {
        const char* note;
        std::size_t tables;
        std::vector<std::string> lines;  // of the first table
    } cases[] = {
        {"```macro/chart {...}\nx\n```\n", 0, {}},
        {"```macros\nx\n```\n", 1, {"x"}},
        {"    macro/chart\n", 1, {"macro/chart"}},
        {"```\n\n\n\n```\n", 1, {""}},
        {"```\n  a  \n\n  b\t\n```\n", 1, {"  a", "", "  b"}},
        {"```\r\na\r\nb\r\n```\r\n", 1, {"a", "b"}},
        {"```nosuchlanguage\nx\n```\n", 1, {"x"}},
        {"```\n\n\na\n\n b\n\n```\n", 1, {"a", "", " b"}},
        {"```\na\u3000\nb\u00A0\n```\n", 1, {"a", "b"}},
        {"> ```\n> a  \n>\n> b\n> ```\n", 1, {"a", "", "b"}},
        {"- x\n\n  ```\n  a\n    b\n  ```\n", 1, {"a", "  b"}},
    };
    for (const auto& c : cases) {
        auto doc = export_note(c.note).xml("word/document.xml");
        auto tables = select(*doc, "//w:tbl");
        ASSERT_EQ(tables.size(), c.tables) << c.note;
        if (tables.empty()) continue;
        auto cell = tables[0].child("w:tr").child("w:tc");
        EXPECT_STREQ(cell.child("w:tcPr").child("w:shd").attribute("w:fill").value(), "F5F5F5");
        EXPECT_STREQ(cell.child("w:tcPr").child("w:tcW").attribute("w:type").value(), "pct");
        EXPECT_STREQ(tables[0].child("w:tblPr").child("w:tblLayout").attribute("w:type").value(), "fixed");
        std::vector<std::string> lines;
        for (auto p : select(cell, "w:p")) {
            EXPECT_STREQ(p.child("w:pPr").child("w:spacing").attribute("w:line").value(), "240");
            lines.push_back(text_of(p));
        }
        EXPECT_EQ(lines, c.lines) << c.note;
        auto spacer = tables[0].next_sibling("w:p");
        EXPECT_STREQ(spacer.child("w:pPr").child("w:spacing").attribute("w:lineRule").value(), "exact");
        EXPECT_EQ(run_form(spacer.child("w:r")), "'\u00A0' sz=2");
    }
}

// The pictures of a document in the order the body shows them, as their PNG bytes.
std::vector<std::string> pictures_in_order(const docx_test::Package& package) {
    auto rels = package.xml("word/_rels/document.xml.rels");
    // Held here: the nodes selected live in it.
    auto document = package.xml("word/document.xml");
    std::vector<std::string> out;
    for (auto blip : select(*document, "//a:blip")) {
        std::string id = blip.attribute("r:embed").value();
        auto rel = rels->select_node(("//*[@Id='" + id + "']").c_str()).node();
        out.push_back(package.files.at("word/" + std::string(rel.attribute("Target").value())));
    }
    return out;
}

TEST(DocxWalk, FormulasRenderAsPicturesInOneBatch) {
    if (const auto& reason = docx_test::engine_unavailable()) GTEST_SKIP() << *reason;
    test_support::TempDir cache;
    docx_test::write_fixture_mitex(cache.path());
    vantle_docx::ast_prepare::DocxExportOptions options;
    options.formula_cache_dir = cache.path();
    auto package = export_note("a $x$ b $ $ c\n\n$$y$$\n\nd $$z+1$$ e $w^2$\n", options);
    auto doc = package.xml("word/document.xml");
    EXPECT_EQ(paragraph_forms(*doc), (std::vector<std::string>{"'a ' | ''<pic> | ' b $ $ c'", "''<pic>", "'d '",
                                                               "''<pic>", "' e ' | ''<pic>"}));
    auto paragraphs = docx_test::body_paragraphs(*doc);
    EXPECT_STREQ(paragraphs[1].child("w:pPr").child("w:jc").attribute("w:val").value(), "center");
    EXPECT_STREQ(paragraphs[3].child("w:pPr").child("w:jc").attribute("w:val").value(), "center");

    // Each picture is its own formula's: the same formula exported alone gives the same PNG.
    auto pictures = pictures_in_order(package);
    ASSERT_EQ(pictures.size(), 4u);
    const char* alone[] = {"$x$", "$$y$$", "$$z+1$$", "$w^2$"};
    for (std::size_t i = 0; i < 4; ++i) {
        auto single = pictures_in_order(export_note(alone[i], options));
        ASSERT_EQ(single.size(), 1u) << alone[i];
        EXPECT_EQ(single[0], pictures[i]) << alone[i];
    }
    // Shown at half the pixel size of the PNG, which is rendered at two pixels per point.
    auto decoded = base::image::probe(pictures[0]);
    ASSERT_TRUE(decoded.has_value());
    auto extent = doc->select_node("//wp:extent").node();
    EXPECT_EQ(extent.attribute("cx").as_ullong(), std::uint64_t{decoded->width / 2} * 9525);
    EXPECT_EQ(extent.attribute("cy").as_ullong(), std::uint64_t{decoded->height / 2} * 9525);
}

TEST(DocxWalk, FormulasStayAsTextWhenTheWorkerCannotStart) {
    vantle_typst::engine::Settings settings;
    settings.node = "/nonexistent/node";
    settings.worker_dir = "/nonexistent";
    vantle_typst::engine::Engine broken(settings);
    auto bytes = vantle_docx::render_markdown_to_docx("a $x^2$ b\n\n$$y$$\n", {}, broken);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().display_chain();
    auto forms = paragraph_forms(*docx_test::read_package(*bytes).xml("word/document.xml"));
    EXPECT_EQ(forms, (std::vector<std::string>{"'a ' | '$x^2$' | ' b'", "'$$y$$'"}));
}

TEST(DocxWalk, PrivateSubtreesArePruned) {
    const char* note = "{#private}\nsecret\n\nopen\n";
    auto kept = [&](const vantle_docx::ast_prepare::DocxExportOptions& options) {
        return text_of(export_note(note, options).xml("word/document.xml")->document_element());
    };
    EXPECT_EQ(kept({}), "open");
    vantle_docx::ast_prepare::DocxExportOptions none;
    none.exclude_tags = {};
    EXPECT_EQ(kept(none), "secretopen");
    none.exclude_tags = {""};
    EXPECT_EQ(kept(none), "secretopen");
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Body elements as their names with their text.
std::vector<std::string> body_forms(const pugi::xml_document& doc) {
    std::vector<std::string> body;
    for (auto element : select(doc, "/w:document/w:body/*[not(self::w:sectPr)]")) {
        auto text = text_of(element);
        body.push_back(std::string(element.name()).substr(2) + (text.empty() ? "" : " " + text));
    }
    return body;
}

// A long note is walked a part at a time, a long top-level table, list or quote a few rows, items
// or blocks at a time; groups standing alone, tagged sections and footnotes defined later work as
// in one tree.
TEST(DocxWalk, LongNotesInParts) {
    const std::string rows = "| a |\n|---|\n" + repeated("| 1 |\n", 3000);
    const std::string items = repeated("- i\n", 3000);
    struct Case {
        std::string note;
        std::vector<std::string> body;
    } cases[] = {
        {"{#private}\n\n" + rows + "\nafter\n", {"p after"}},
        {"{#private}\n\n" + items + "\nafter\n", {"p after"}},
        {"## {#private} S\n\n" + rows + "\n" + items + "\n### T\n\nx\n\n## Open\n\n- shown\n", {"p Open", "p shown"}},
        {"> ## {#private} S\n>\n" + repeated("> hidden\n>\n", 3000) + "> ## U\n>\n> {.x}\n>\n> shown\n\nafter\n",
         {"p U", "p shown", "p after"}},
    };
    for (const auto& c : cases) EXPECT_EQ(body_forms(*export_note(c.note).xml("word/document.xml")), c.body);

    // A group standing alone at the end of a long quote stays as its text.
    auto quote = body_forms(*export_note(repeated("> a\n>\n", 3000) + "> {.x}\n").xml("word/document.xml"));
    ASSERT_EQ(quote.size(), 3001u);
    EXPECT_EQ(quote.back(), "p {.x}");
    // A long table is one table of all its rows.
    auto table = export_note(rows).xml("word/document.xml");
    EXPECT_EQ(select(*table, "//w:tbl").size(), 1u);
    EXPECT_EQ(select(*table, "//w:tr").size(), 3001u);

    // The items of a long ordered list share its numbering; the next list gets its own.
    auto lists = export_note(repeated("1. a\n", 3000) + "\ntext\n\n1. e\n").xml("word/document.xml");
    std::map<std::string, int> numbering;
    for (auto num : select(*lists, "//w:numPr")) ++numbering[num.child("w:numId").attribute("w:val").value()];
    EXPECT_EQ(numbering, (std::map<std::string, int>{{"3", 3000}, {"4", 1}}));

    // References in the last row and the first item find the definition after them; one in a
    // removed section has none.
    auto package = export_note("| a |\n|---|\n" + repeated("| 1 |\n", 3000) + "| b[^n] |\n\n- c[^n] d[^h]\n" + items +
                               "\n[^n]: Note.\n\n## {#private} S\n\n[^h]: Hidden.\n");
    EXPECT_EQ(select(*package.xml("word/document.xml"), "//w:footnoteReference").size(), 2u);
    EXPECT_EQ(select(*package.xml("word/document.xml"), "//w:t[. = ' d']/following::w:t[1][. = '[^h]']").size(), 1u);
    std::vector<std::string> notes;
    // The document outlives the loop: a temporary in the range would end before its body runs.
    const auto footnotes = package.xml("word/footnotes.xml");
    for (auto f : select(*footnotes, "/w:footnotes/w:footnote[@w:id > 0]")) notes.push_back(text_of(f));
    EXPECT_EQ(notes, (std::vector<std::string>{"1 Note.", "2 Note."}));
}

// In a note walked a part at a time.
TEST(DocxWalk, FormulasInTablesListsAndFootnotes) {
    if (const auto& reason = docx_test::engine_unavailable()) GTEST_SKIP() << *reason;
    test_support::TempDir cache;
    docx_test::write_fixture_mitex(cache.path());
    vantle_docx::ast_prepare::DocxExportOptions options;
    options.formula_cache_dir = cache.path();
    auto package = export_note(
        "| $a$ |\n|---|\n" + repeated("| 1 |\n", 3000) + "| $b$ |\n\n- $c$\n\nx[^f]\n\n[^f]: $d$\n", options);
    EXPECT_EQ(select(*package.xml("word/document.xml"), "//w:drawing").size(), 3u);
    EXPECT_EQ(select(*package.xml("word/footnotes.xml"), "//w:drawing").size(), 1u);
    EXPECT_EQ(text_of(package.xml("word/document.xml")->document_element()), repeated("1", 3000) + "x");
}

TEST(DocxWalk, TheFileGoesToTheSinkAsItIsMadeAndItsFailureEndsTheExport) {
    std::string note;
    for (int i = 0; i < 20000; ++i) note += "- item " + std::to_string(i) + " with **some** text\n";
    auto whole = vantle_docx::render_markdown_to_docx(note, {}, docx_test::shared_engine());
    ASSERT_TRUE(whole.has_value()) << whole.error().display_chain();
    std::string streamed;
    std::size_t calls = 0, largest = 0;
    auto done = vantle_docx::write_markdown_to_docx(note, {}, docx_test::shared_engine(),
                                                    [&](std::string_view bytes) -> base::Result<void> {
                                                        streamed += bytes;
                                                        ++calls;
                                                        largest = std::max(largest, bytes.size());
                                                        return {};
                                                    });
    ASSERT_TRUE(done.has_value()) << done.error().display_chain();
    EXPECT_EQ(streamed, *whole);
    EXPECT_GT(calls, 4u);
    EXPECT_LT(largest, whole->size() / 4);

    std::size_t taken = 0;
    auto failed = vantle_docx::write_markdown_to_docx(note, {}, docx_test::shared_engine(),
                                                      [&](std::string_view bytes) -> base::Result<void> {
                                                          if (taken > 0) return base::err::fail("disk full");
                                                          taken += bytes.size();
                                                          return {};
                                                      });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "pack docx");
    EXPECT_NE(failed.error().display_chain().find("disk full"), std::string::npos) << failed.error().display_chain();
    EXPECT_LT(taken, whole->size());
}

}  // namespace
