/*
 * Checks the removal of tagged parts from a note's tree. Each test builds a tree with its groups
 * attached, then collects the nodes whose tags match or prunes them, and compares the dump and the
 * report's counts.
 */
#include "md_ast/prune.hpp"

#include <gtest/gtest.h>

#include "tree_dump.hpp"

namespace md_ast::prune {
namespace {

using ast::MdAst;
using testing::dump;

// Pruning looks at the tags attached to nodes, so the attribute-group pass has to run first.
MdAst prepared(std::string_view text) {
    MdAst a = MdAst::new_with_options(text, md_parser::Options::note_extensions());
    a.parse_vantle_ext();
    return a;
}

// A wanted tag ending in a slash matches as a prefix; without the slash it must be equal, case
// included. An empty one matches nothing, not even an empty tag.
TEST(TagMatch, ExactOrPrefix) {
    EXPECT_TRUE(tag_matches("team/a", "team/"));
    EXPECT_TRUE(tag_matches("team/b/c", "team/"));
    EXPECT_FALSE(tag_matches("team/x", "team"));
    EXPECT_TRUE(tag_matches("private", "private"));
    EXPECT_FALSE(tag_matches("Private", "private"));
    EXPECT_FALSE(tag_matches("", ""));
    EXPECT_FALSE(tag_matches("x", ""));
}

TEST(PruneByTags, HeadingsTakeTheirSection) {
    MdAst a = prepared("## {#private} Secret\n\npara\n\n- item\n\n### Sub\n\n## Open\n\nkept\n");
    auto report = prune_in_place_by_tags(a, {"private"});
    EXPECT_EQ(dump(a), "Paragraph[Heading[T'Open'] Paragraph[T'kept']]");
    // The four roots are the tagged heading, the paragraph, the list and the deeper "Sub" heading.
    // "Open" has the same level as the tagged heading and ends the section.
    EXPECT_EQ(report.removed_roots, 4u);
    EXPECT_EQ(report.matched_tags, (std::vector<std::string>{"private"}));

    MdAst b = prepared("## {#private} Secret\n\n# Top\n");
    report = prune_in_place_by_tags(b, {"private"});
    EXPECT_EQ(dump(b), "Paragraph[Heading[T'Top']]");
    EXPECT_EQ(report.removed_roots, 1u);
}

TEST(PruneByTags, NestedHitsCountOnce) {
    MdAst b = prepared("{#private}\n\n> {.x}#inner#\n> - {#private}#item#\n\nafter\n");
    ast::NodeId quote = ast::kNoNode;
    for (ast::NodeId id : b.tree.descendants(b.tree.root()))
        if (b.tree[id].is(ast::ContainerKind::BlockQuote)) quote = id;
    ASSERT_NE(quote, ast::kNoNode);
    // Measured before pruning, while the quote is still whole, to compare with the removed count.
    std::size_t quote_size = b.tree.subtree_size(quote);
    // The quote and the section inside it both match, but the inner one goes with the quote, so
    // only one root is removed.
    EXPECT_EQ(collect_tag_hits(b, {"private"}).node_ids.size(), 2u);
    auto report = prune_in_place_by_tags(b, {"private"});
    EXPECT_EQ(report.removed_roots, 1u);
    EXPECT_EQ(report.removed_nodes, quote_size);
    EXPECT_EQ(dump(b), "Paragraph[M:Brace M:Tag M:Brace Paragraph[T'after']]");
}

TEST(PruneByTags, MatchedTagsInNodeOrder) {
    // Tags with a slash come from groups read elsewhere; put them on the node directly.
    MdAst a = prepared("{#a}\n\npara\n\nkeep\n");
    ast::NodeId para = ast::kNoNode;
    for (ast::NodeId id : a.tree.descendants(a.tree.root()))
        if (a.tree[id].ext()) para = id;
    ASSERT_NE(para, ast::kNoNode);
    a.tree[para].set_ext(ext_attrs::ExtAttrs{{"team/x", "other", "private", "team/x"}, {}, {}, {}, {}});
    auto report = prune_in_place_by_tags(a, {"private", "team/"});
    // The order is that of the node's tags, not of the request, and the repeated "team/x" is
    // reported once.
    EXPECT_EQ(report.matched_tags, (std::vector<std::string>{"team/x", "private"}));
    EXPECT_EQ(report.removed_roots, 1u);
    EXPECT_EQ(report.removed_nodes, 2u);
}

TEST(PruneByTags, EmptyTagListsSelectNothing) {
    MdAst a = prepared("{#private}\n\npara\n");
    std::string before = dump(a);
    auto report = prune_in_place_by_tags(a, {"", ""});
    EXPECT_EQ(report.removed_roots, 0u);
    EXPECT_TRUE(report.matched_tags.empty());
    EXPECT_EQ(dump(a), before);
    EXPECT_TRUE(collect_tag_hits(a, {}).node_ids.empty());
    EXPECT_TRUE(collect_tag_exclude_ranges(a, {""}).empty());
    EXPECT_TRUE(prune_in_place_by_tags(a, {"team"}).matched_tags.empty());
}

TEST(PruneByTags, ExcludeRangesHoldNodesAndGroups) {
    const std::string text = "one\n\n[a](x){#private} b\n";
    MdAst a = prepared(text);
    auto ranges = collect_tag_exclude_ranges(a, {"private"});
    // One hit gives two ranges because the group stands after the link, outside the link node's
    // own range.
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(a.text_at(ranges[0]), "[a](x)");
    EXPECT_EQ(a.text_at(ranges[1]), "{#private}");
}

}  // namespace
}  // namespace md_ast::prune
