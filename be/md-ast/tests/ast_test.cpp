/*
 * Checks how a note's text becomes a tree of nodes, and how the arena tree underneath keeps its
 * links. Most tests build a tree through parse, which turns the note extensions on, then compare
 * its dump or step down to one node with nth_child and read its payload or range. The
 * attribute-group pass is not run here, so the trees are as the build leaves them.
 */
#include "md_ast/ast.hpp"

#include <gtest/gtest.h>

#include "tree_dump.hpp"

namespace md_ast::ast {
namespace {

using testing::dump;

MdAst parse(std::string_view text) { return MdAst::new_with_options(text, md_parser::Options::note_extensions()); }

// Counts from zero along the sibling links, and gives kNoNode when the parent has n children or
// fewer.
NodeId nth_child(const MdAst& a, NodeId parent, int n) {
    NodeId c = a.tree.first_child(parent);
    while (n-- > 0 && c != kNoNode) c = a.tree.next_sibling(c);
    return c;
}

TEST(MdAstBuild, EmptyTextIsARootAlone) {
    MdAst a = parse("");
    EXPECT_EQ(a.tree.first_child(a.tree.root()), kNoNode);
    EXPECT_EQ(a.tree[a.tree.root()].range(), (ByteRange{0, 0}));
    EXPECT_FALSE(a.ext_parsed);
    EXPECT_TRUE(a.hidden_ranges.empty());
}

TEST(MdAstBuild, ShapesOfCommonBlocks) {
    struct Case {
        std::string_view markdown;
        std::string tree;
    };
    // The outer Paragraph in each dump is the root, which is a Paragraph container itself. In the
    // first case the heading's trailing group is already gone from the text leaf, although the
    // attribute-group pass has not run.
    const Case cases[] = {
        {"# Title {#top .big}\n", "Paragraph[Heading[T'Title']]"},
        {"a *b* `c`\n", "Paragraph[Paragraph[T'a ' Emphasis[T'b'] T' ' Code]]"},
        {"[^n]\n\n[^n]: note\n", "Paragraph[Paragraph[FootnoteReference] FootnoteDefinition[Paragraph[T'note']]]"},
        {"- [x] done\n", "Paragraph[List[Item[TaskListMarker T'done']]]"},
        {"---\na: 1\n---\n", "Paragraph[MetadataBlock[T'a: 1\n']]"},
        {"---\n", "Paragraph[Rule]"},
    };
    for (const auto& c : cases) EXPECT_EQ(dump(parse(c.markdown)), c.tree) << c.markdown;
}

TEST(MdAstBuild, PayloadsThatAreKept) {
    MdAst heading = parse("# Title {#top .big}\n");
    const Container* h = heading.tree[nth_child(heading, heading.tree.root(), 0)].container();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->level, 1);

    MdAst fenced = parse("```\nx\n```\n\n    indented\n");
    const Container* f = fenced.tree[nth_child(fenced, fenced.tree.root(), 0)].container();
    const Container* i = fenced.tree[nth_child(fenced, fenced.tree.root(), 1)].container();
    ASSERT_TRUE(f && i);
    ASSERT_TRUE(f->info());
    // A fence with no language still has an info string, an empty one; an indented block has none.
    // That is how the two kinds of code block are told apart.
    EXPECT_EQ(*f->info(), "");
    EXPECT_FALSE(i->info());

    MdAst note = parse("[^n]\n\n[^n]: x\n");
    NodeId para = nth_child(note, note.tree.root(), 0);
    EXPECT_EQ(note.tree[nth_child(note, para, 0)].leaf()->label(), "n");
    EXPECT_EQ(note.tree[nth_child(note, note.tree.root(), 1)].container()->label(), "n");

    MdAst link = parse("[a](http://x.org \"T\")\n");
    const Container* l = link.tree[nth_child(link, nth_child(link, link.tree.root(), 0), 0)].container();
    ASSERT_TRUE(l && l->kind == ContainerKind::Link);
    EXPECT_EQ(l->link().dest_url, "http://x.org");
    EXPECT_EQ(l->link().title, "T");
    EXPECT_EQ(l->link().link_type, md_parser::LinkType::Inline);
}

TEST(MdAstBuild, OrderedAndUnorderedListsDifferOnlyInRanges) {
    MdAst ordered = parse("3. a\n4. b\n");
    MdAst bullet = parse("- a\n- b\n");
    EXPECT_EQ(dump(ordered), dump(bullet));
}

TEST(MdAstBuild, FirstParagraphOfAnItemCoversItsDescendants) {
    const std::string text = "- a *b*\n\n  c\n- d\n";
    MdAst a = parse(text);
    NodeId item = nth_child(a, nth_child(a, a.tree.root(), 0), 0);
    NodeId para = a.tree.first_child(item);
    ASSERT_TRUE(a.tree[para].is(ContainerKind::Paragraph));
    ByteRange r = a.tree[para].range();
    // The visitor is called on entering and on leaving a node; the range checks need only the
    // first of these.
    a.tree.traverse(para, [&](NodeId id, bool opening) {
        if (!opening) return;
        EXPECT_LE(r.start, a.tree[id].range().start);
        EXPECT_GE(r.end, a.tree[id].range().end);
    });
    EXPECT_TRUE(a.text_at(r).starts_with("a *b*"));
}

TEST(MdAstBuild, SetExtOnAMarkerIsIgnored) {
    AstNode m(Marker{MarkerKind::Brace}, {0, 1});
    m.set_ext(ext_attrs::ExtAttrs{});
    EXPECT_EQ(m.ext(), nullptr);
    AstNode p(Container{}, {0, 1});
    p.set_ext(ext_attrs::ExtAttrs{{"t"}, {}, {}, {}, {}});
    ASSERT_TRUE(p.ext());
    p.set_ext(std::nullopt);
    EXPECT_EQ(p.ext(), nullptr);
}

TEST(MdAstBuild, TextAtStaysInsideTheText) {
    MdAst a = parse("é");
    EXPECT_EQ(a.text_at({0, 2}), "é");
    // Offset 1 falls inside the two bytes of the letter, so the start moves back to 0 and the
    // whole letter is returned. In the next check the end, 99, is cut to the text's length.
    EXPECT_EQ(a.text_at({1, 2}), "é");
    EXPECT_EQ(a.text_at({0, 99}), "é");
}

TEST(ArenaTree, InsertDetachAndWalk) {
    ArenaTree<int> t(0);
    NodeId a = t.append(t.root(), 1);
    NodeId c = t.append(t.root(), 3);
    t.insert_before(c, 2);
    t.prepend(t.root(), -1);
    NodeId d = t.insert_after(c, 4);
    t.append(a, 10);
    std::vector<int> seen;
    for (NodeId id : t.descendants(t.root())) seen.push_back(t[id]);
    // Parents come before their children: 10 follows its parent 1 and precedes 1's next sibling,
    // 2.
    EXPECT_EQ(seen, (std::vector<int>{0, -1, 1, 10, 2, 3, 4}));
    t.detach(a);
    t.detach(d);
    seen.clear();
    for (NodeId id : t.descendants(t.root())) seen.push_back(t[id]);
    EXPECT_EQ(seen, (std::vector<int>{0, -1, 2, 3}));
    // Detaching cuts only the link to the parent: the node still has its child 10, so its subtree
    // counts 2.
    EXPECT_EQ(t.subtree_size(a), 2u);
    EXPECT_EQ(t.last_child(t.root()), c);
}

}  // namespace
}  // namespace md_ast::ast
