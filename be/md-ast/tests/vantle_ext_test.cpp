/*
 * Tests the attribute pass on whole notes and its helper functions on small inputs. The note tests
 * parse with the note extensions, run the pass, then compare a tree dump, the returned report or
 * the ranges kept on a node. The helper tests call merging, marker building and pair reading
 * directly, with hand-picked byte offsets.
 */
#include "vantle_ext.hpp"

#include <gtest/gtest.h>

#include "tree_dump.hpp"

namespace md_ast::vantle_ext {
namespace {

using ast::MdAst;
using testing::dump;

// Gives the tree as it stands before the pass; each test calls `parse_vantle_ext` itself.
MdAst parse(std::string_view text) { return MdAst::new_with_options(text, md_parser::Options::note_extensions()); }

struct PassCase {
    std::string_view markdown;
    std::string tree;  // after the pass
    std::size_t attached;
    std::vector<ext_attrs::SkippedGroup> skipped;
    // Byte ranges with the end excluded. "{.wide}" followed by a line break is hidden as 0 to 8,
    // seven bytes of group and one for the break. A group in the same paragraph as its text hides
    // nothing.
    std::vector<ByteRange> hidden;
};

TEST(AttributePass, TreesAndReports) {
    // The cases cover groups that attach to a link, a span, a heading or a block, and groups that
    // must stay plain text: in code, in HTML, at the start of a list item, or with nothing after
    // them. In "[a](x){w=80%}" the link takes 6 bytes and the group 7, hence the skipped range 6
    // to 13. In the case with "{.a}" and "{.b}", the first group takes the next paragraph, so the
    // second remains as that paragraph's text.
    const PassCase cases[] = {
        {"say {.red}#important# now\n",
         "Paragraph[Paragraph[T'say ' ExtSpan+.red[M:Brace M:Class M:Brace M:SectionMark T'important' M:SectionMark] "
         "T' now']]",
         1,
         {},
         {}},
        {"[a](x) {.c} after\n", "Paragraph[Paragraph[Link+.c[T'a'] M:Brace M:Class M:Brace T' after']]", 1, {}, {}},
        {"[a](x){w=80%} after\n", "Paragraph[Paragraph[Link[T'a'] T'{w=80%} after']]", 0, {{6, 13, false}}, {}},
        {"{.note}\ntext\n", "Paragraph[Paragraph+.note[M:Brace M:Class M:Brace T'text']]", 1, {}, {}},
        {"{.wide}\n\n| a |\n|---|\n| 1 |\n",
         "Paragraph[M:Brace M:Class M:Brace Table+.wide[TableHead[TableCell[T'a']] TableRow[TableCell[T'1']]]]",
         1,
         {},
         {{0, 8}}},
        {"text\n\n{.lost}\n", "Paragraph[Paragraph[T'text'] Paragraph[T'{.lost}']]", 0, {{6, 13, true}}, {}},
        {"# {#idea} Heading\n", "Paragraph[Heading+#idea[M:Brace M:Tag M:Brace T'Heading']]", 1, {}, {}},
        {"{.a}\n\n{.b}\n\nthird\n",
         "Paragraph[M:Brace M:Class M:Brace Paragraph+.a[T'{.b}'] Paragraph[T'third']]",
         1,
         {},
         {{0, 5}}},
        {"`{.a}#x#` and\n\n```\n{.a}#x#\n```\n",
         "Paragraph[Paragraph[Code T' and'] CodeBlock[T'{.a}#x#\n']]",
         0,
         {},
         {}},
        {"<div>{.a}#x#</div>\n", "Paragraph[HtmlBlock[Html]]", 0, {}, {}},
        {"- {.a} item\n", "Paragraph[List[Item[T'{.a} item']]]", 0, {}, {}},
        {"[a](x){.b}#c#\n",
         "Paragraph[Paragraph[Link[T'a'] ExtSpan+.b[M:Brace M:Class M:Brace M:SectionMark T'c' M:SectionMark]]]",
         1,
         {},
         {}},
        {"{.a %}\ntext\n", "Paragraph[Paragraph[T'{.a %}' SoftBreak T'text']]", 0, {}, {}},
        {"a &amp; b {.x}#y#\n",
         "Paragraph[Paragraph[T'a &amp; b ' ExtSpan+.x[M:Brace M:Class M:Brace M:SectionMark T'y' M:SectionMark]]]",
         1,
         {},
         {}},
    };
    for (const auto& c : cases) {
        MdAst a = parse(c.markdown);
        auto report = a.parse_vantle_ext();
        EXPECT_EQ(dump(a), c.tree) << c.markdown;
        EXPECT_EQ(report.attached, c.attached) << c.markdown;
        EXPECT_EQ(report.skipped, c.skipped) << c.markdown;
        // The count is a field of its own beside the list, so the two are checked against each
        // other.
        EXPECT_EQ(report.skipped_count, c.skipped.size()) << c.markdown;
        EXPECT_EQ(report.hidden_ranges, c.hidden) << c.markdown;
        // The hidden ranges are kept both in the report and on the tree, and must agree.
        EXPECT_EQ(a.hidden_ranges, c.hidden) << c.markdown;
        EXPECT_TRUE(a.ext_parsed);
    }
}

TEST(AttributePass, GroupRangesAndMarkerRanges) {
    const std::string text = "[a](x) {k=\"v\" .c}\n";
    MdAst a = parse(text);
    a.parse_vantle_ext();
    ast::NodeId para = a.tree.first_child(a.tree.root());
    ast::NodeId link = a.tree.first_child(para);
    const auto* ext = a.tree[link].ext();
    ASSERT_TRUE(ext);
    // The group range covers the braces only, while the consumed range also takes in the space
    // between link and group.
    EXPECT_EQ(a.text_at(ext->group_range), "{k=\"v\" .c}");
    EXPECT_EQ(a.text_at(ext->consumed_range), " {k=\"v\" .c}");
    EXPECT_EQ(ext->attrs.at("k"), "v");
    std::vector<std::string> pieces;
    // The markers are siblings after the link, not its children, and other siblings are passed
    // over.
    for (ast::NodeId s = a.tree.next_sibling(link); s != ast::kNoNode; s = a.tree.next_sibling(s))
        if (a.tree[s].is_marker()) pieces.emplace_back(a.text_at(a.tree[s].range()));
    // The value's marker includes its quotes, though the stored attribute is the bare v. The blank
    // between the items has no marker.
    EXPECT_EQ(pieces, (std::vector<std::string>{"{", "k", "=", "\"v\"", ".c", "}"}));
}

TEST(AttributePass, ParagraphGroupConsumesTheLineBreak) {
    MdAst a = parse("{.note}\ntext\n");
    a.parse_vantle_ext();
    const auto* ext = a.tree[a.tree.first_child(a.tree.root())].ext();
    ASSERT_TRUE(ext);
    // Taking the line break with the group is why no SoftBreak is left before the paragraph's
    // text.
    EXPECT_EQ(a.text_at(ext->consumed_range), "{.note}\n");
    EXPECT_EQ(a.text_at(ext->group_range), "{.note}");
}

TEST(AttributePass, RunsOnce) {
    MdAst a = parse("{.wide}\n\npara\n");
    auto first = a.parse_vantle_ext();
    std::string after_first = dump(a);
    auto second = a.parse_vantle_ext();
    EXPECT_EQ(first.attached, 1u);
    // A second call attaches nothing and leaves the tree alone, yet still reports the hidden
    // ranges of the first.
    EXPECT_EQ(second.attached, 0u);
    EXPECT_TRUE(second.skipped.empty());
    EXPECT_EQ(second.hidden_ranges, first.hidden_ranges);
    EXPECT_EQ(dump(a), after_first);
}

TEST(AttributePass, MergingKeepsTheFirstRanges) {
    ast::AstNode n(ast::Container{}, {0, 1});
    attach_or_merge_ext(n, ext_attrs::normalize_ext_pairs({{".a", {}}, {"k", "1"}}, 2, 5));
    attach_or_merge_ext(n, ext_attrs::normalize_ext_pairs({{".a", {}}, {"#t", {}}, {"k", "2"}}, 9, 12));
    ASSERT_TRUE(n.ext());
    // Merging appends classes without removing duplicates, lets the later value of a key win, and
    // keeps the group range of the first group.
    EXPECT_EQ(n.ext()->classes, (ext_attrs::WordList{"a", "a"}));
    EXPECT_EQ(n.ext()->tags, (ext_attrs::WordList{"t"}));
    EXPECT_EQ(n.ext()->attrs.at("k"), "2");
    EXPECT_EQ(n.ext()->group_range, (ByteRange{2, 5}));
}

TEST(AttributePass, MarkersOfAGroup) {
    // Bytes 1 to 8 cut "{#t .c}" out of the text, without the x and y around it.
    auto markers = brace_attr_markers("x{#t .c}y", 1, 8);
    std::vector<ast::MarkerKind> kinds;
    for (const auto& m : markers) kinds.push_back(m.marker()->kind);
    using K = ast::MarkerKind;
    EXPECT_EQ(kinds, (std::vector<K>{K::Brace, K::Tag, K::Class, K::Brace}));
    // A group that cannot be read still gets one marker over its whole range.
    auto whole = brace_attr_markers("{%}", 0, 3);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].range(), (ByteRange{0, 3}));
    // Byte 1 lies inside the two-byte "é", so the range is refused, as is the reversed range
    // below.
    EXPECT_TRUE(brace_attr_markers("é", 1, 2).empty());
    EXPECT_TRUE(brace_attr_markers("abc", 2, 1).empty());
}

TEST(AttributePass, PairsFromInner) {
    EXPECT_EQ(pairs_from_inner(".a k=v"),
              (std::optional<std::vector<ext_attrs::ExtPair>>{{{".a", std::nullopt}, {"k", "v"}}}));
    // A trailing comma is not part of the item list, and leftover text means no pairs at all.
    EXPECT_FALSE(pairs_from_inner(".a,"));
}

}  // namespace
}  // namespace md_ast::vantle_ext
