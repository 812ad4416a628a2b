// The package as a whole: parts, relationships, styles, numbering definitions, footnotes.

#include <gtest/gtest.h>

#include "support/export.hpp"

namespace {

using docx_test::export_note;
using docx_test::select;

TEST(DocxPackage, EmptyNoteHasEveryPartAndOneEmptyParagraph) {
    for (const char* note : {"", "---\ntitle: x\n---\n"}) {
        auto package = export_note(note);
        EXPECT_EQ(package.order.front(), "[Content_Types].xml");
        for (const char* part : {"_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels", "word/styles.xml",
                                 "word/numbering.xml", "word/footnotes.xml", "word/settings.xml"})
            EXPECT_TRUE(package.files.contains(part)) << part;
        auto doc = package.xml("word/document.xml");
        auto paragraphs = docx_test::body_paragraphs(*doc);
        ASSERT_EQ(paragraphs.size(), 1u) << note;
        EXPECT_FALSE(paragraphs[0].first_child());
        auto notes = package.xml("word/footnotes.xml");
        auto separators = select(*notes, "/w:footnotes/w:footnote");
        ASSERT_EQ(separators.size(), 2u);
        EXPECT_STREQ(separators[0].attribute("w:type").value(), "separator");
        EXPECT_STREQ(separators[0].attribute("w:id").value(), "-1");
        EXPECT_STREQ(separators[1].attribute("w:type").value(), "continuationSeparator");
        EXPECT_STREQ(separators[1].attribute("w:id").value(), "0");
    }
}

TEST(DocxPackage, StylesInOrderWithTheirLooks) {
    auto package = export_note("# x\n");
    auto styles = package.xml("word/styles.xml");
    std::vector<std::string> ids;
    for (auto s : select(*styles, "/w:styles/w:style")) ids.push_back(s.attribute("w:styleId").value());
    EXPECT_EQ(ids, (std::vector<std::string>{"Normal", "Heading1", "Heading2", "Heading3", "Heading4", "Heading5",
                                             "Heading6", "FootnoteReference", "FootnoteText", "Hyperlink", "Code"}));
    struct Case {
        const char* xpath;
        const char* value;
    } cases[] = {
        {"//w:docDefaults/w:rPrDefault/w:rPr/w:sz/@w:val", "24"},
        {"//w:docDefaults/w:pPrDefault/w:pPr/w:spacing/@w:after", "160"},
        {"//w:docDefaults/w:pPrDefault/w:pPr/w:spacing/@w:line", "276"},
        {"//w:style[@w:styleId='Heading1']/w:rPr/w:sz/@w:val", "48"},
        {"//w:style[@w:styleId='Heading1']/w:rPr/w:szCs/@w:val", "48"},
        {"//w:style[@w:styleId='Heading1']/w:pPr/w:spacing/@w:before", "360"},
        {"//w:style[@w:styleId='Heading3']/w:name/@w:val", "Heading 3"},
        {"//w:style[@w:styleId='Heading6']/w:rPr/w:sz/@w:val", "22"},
        {"//w:style[@w:styleId='Heading6']/w:pPr/w:spacing/@w:after", "80"},
        {"//w:style[@w:styleId='Heading2']/w:basedOn/@w:val", "Normal"},
        {"//w:style[@w:styleId='FootnoteText']/w:rPr/w:sz/@w:val", "19"},
        {"//w:style[@w:styleId='FootnoteText']/w:rPr/w:color/@w:val", "666666"},
        {"//w:style[@w:styleId='FootnoteReference']/@w:type", "character"},
        {"//w:style[@w:styleId='FootnoteReference']/w:rPr/w:vertAlign/@w:val", "superscript"},
        {"//w:style[@w:styleId='Hyperlink']/w:rPr/w:color/@w:val", "0563C1"},
        {"//w:style[@w:styleId='Hyperlink']/w:rPr/w:u/@w:val", "single"},
        {"//w:style[@w:styleId='Code']/@w:type", "character"},
        {"//w:style[@w:styleId='Code']/w:rPr/w:rFonts/@w:ascii", "Courier New"},
        {"//w:style[@w:styleId='Code']/w:rPr/w:rFonts/@w:hAnsi", "Courier New"},
        {"//w:style[@w:styleId='Code']/w:rPr/w:rFonts/@w:cs", "Courier New"},
        {"//w:style[@w:styleId='Code']/w:rPr/w:sz/@w:val", "20"},
        {"//w:style[@w:styleId='Code']/w:rPr/w:szCs/@w:val", "20"},
        {"//w:style[@w:styleId='Code']/w:rPr/w:shd/@w:val", "clear"},
        {"//w:style[@w:styleId='Code']/w:rPr/w:shd/@w:color", "auto"},
        {"//w:style[@w:styleId='Code']/w:rPr/w:shd/@w:fill", "F5F5F5"},
    };
    for (const auto& c : cases) EXPECT_STREQ(styles->select_node(c.xpath).attribute().value(), c.value) << c.xpath;
    EXPECT_TRUE(styles->select_node("//w:style[@w:styleId='Heading4']/w:rPr/w:bCs"));
}

TEST(DocxPackage, NumberingDefinitions) {
    auto package = export_note("- a\n");
    auto numbering = package.xml("word/numbering.xml");
    const char* bullets[] = {"\u25CF", "\u25CB", "\u25A0"};
    for (int level = 0; level <= 8; ++level) {
        auto xpath = "//w:abstractNum[@w:abstractNumId='2']/w:lvl[@w:ilvl='" + std::to_string(level) + "']";
        auto bullet = numbering->select_node(xpath.c_str()).node();
        EXPECT_STREQ(bullet.child("w:lvlText").attribute("w:val").value(), bullets[level % 3]) << level;
        EXPECT_STREQ(bullet.child("w:numFmt").attribute("w:val").value(), "bullet");
        auto indent = bullet.child("w:pPr").child("w:ind");
        EXPECT_EQ(indent.attribute("w:left").as_uint(), level == 0 ? 660u : 420u * (level + 1)) << level;
        EXPECT_EQ(indent.attribute("w:hanging").as_uint(), 420u);
        auto decimal = numbering->select_node(
            ("//w:abstractNum[@w:abstractNumId='3']/w:lvl[@w:ilvl='" + std::to_string(level) + "']").c_str());
        EXPECT_EQ(std::string(decimal.node().child("w:lvlText").attribute("w:val").value()),
                  "%" + std::to_string(level + 1) + ".");
    }
    auto nums = select(*numbering, "/w:numbering/w:num");
    ASSERT_EQ(nums.size(), 1u);
    EXPECT_STREQ(nums[0].attribute("w:numId").value(), "2");
    EXPECT_STREQ(nums[0].child("w:abstractNumId").attribute("w:val").value(), "2");
    EXPECT_FALSE(nums[0].child("w:lvlOverride"));
}

TEST(DocxPackage, HighlightsAreNamesOrShading) {
    auto package = export_note(
        "{style=\"background: yellow\"}#a# {style=\"background: #ff0\"}#b# {style=\"background: #zz\"}#c# "
        "{bgcolor=DarkBlue}#d#\n");
    auto doc = package.xml("word/document.xml");
    std::set<std::string> names = {"black",   "blue",       "cyan",     "green",     "magenta",   "red",
                                   "yellow",  "white",      "darkBlue", "darkCyan",  "darkGreen", "darkMagenta",
                                   "darkRed", "darkYellow", "darkGray", "lightGray", "none"};
    std::vector<std::string> seen;
    for (auto h : select(*doc, "//w:highlight")) {
        EXPECT_TRUE(names.contains(h.attribute("w:val").value())) << h.attribute("w:val").value();
        seen.push_back(h.attribute("w:val").value());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"yellow", "darkBlue"}));
    auto b = doc->select_node("//w:r[w:t='b']/w:rPr/w:shd").node();
    EXPECT_STREQ(b.attribute("w:val").value(), "clear");
    EXPECT_STREQ(b.attribute("w:color").value(), "auto");
    EXPECT_STREQ(b.attribute("w:fill").value(), "FFFF00");
    EXPECT_FALSE(doc->select_node("//w:r[w:t='c']/w:rPr"));
}

TEST(DocxPackage, TablesHaveGridsAndTextIsCleaned) {
    auto package = export_note("| a | b |\n|---|---|\n| 1 | 2 |\n\n```\ncode\n```\n\nbell\x07 and \xff.\n");
    auto doc = package.xml("word/document.xml");
    auto tables = select(*doc, "//w:tbl");
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(select(tables[0], "w:tblGrid/w:gridCol").size(), 2u);
    EXPECT_EQ(select(tables[1], "w:tblGrid/w:gridCol").size(), 1u);
    EXPECT_TRUE(doc->select_node("//w:t[.='bell and \xEF\xBF\xBD.']"));
}

TEST(DocxPackage, HyperlinkTargetsAreExternalRelationships) {
    auto package = export_note("[x](https://e.test/?a=1&b=\"2\") [y](#top)\n");
    auto rels = package.xml("word/_rels/document.xml.rels");
    auto doc = package.xml("word/document.xml");
    auto links = select(*doc, "//w:hyperlink");
    ASSERT_EQ(links.size(), 2u);
    std::vector<std::string> targets;
    for (auto link : links) {
        auto id = std::string(link.attribute("r:id").value());
        auto rel = rels->select_node(("//*[@Id='" + id + "']").c_str()).node();
        EXPECT_STREQ(rel.attribute("TargetMode").value(), "External");
        targets.push_back(rel.attribute("Target").value());
    }
    EXPECT_EQ(targets, (std::vector<std::string>{"https://e.test/?a=1&b=\"2\"", "#top"}));
}

}  // namespace
