/*
 * Finds the nodes whose groups carry wanted tags, then either lists their source ranges or takes
 * them out of the tree. The matching is done in one walk that yields TagHits, and both the range
 * list and the pruning work from those hits, so a caller that holds them already can skip the
 * walk. A tagged heading brings its section along, not just its own line. Hits are node ids of the
 * tree they were collected from and must be used with that tree.
 */
#include "md_ast/prune.hpp"

#include <algorithm>

namespace md_ast::prune {

using ast::ContainerKind;
using ast::kNoNode;
using ast::NodeId;

namespace {

bool any_wanted(const std::vector<std::string>& tags) {
    return std::any_of(tags.begin(), tags.end(), [](const std::string& t) { return !t.empty(); });
}

bool matches_any(std::string_view tag, const std::vector<std::string>& wanted) {
    return std::any_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return tag_matches(tag, w); });
}

}  // namespace

// A wanted tag ending in "/" is a prefix: "a/" matches "a/b" but not "a", while "a" matches "a"
// alone. An empty one matches nothing, or it would be a prefix of every tag.
bool tag_matches(std::string_view tag, std::string_view wanted) {
    if (wanted.empty()) return false;
    if (wanted.back() == '/') return tag.starts_with(wanted);
    return tag == wanted;
}

bool tagged(const ast::AstNode& node, const std::vector<std::string>& tags) {
    const ext_attrs::ExtAttrs* ext = node.ext();
    return ext != nullptr && std::any_of(ext->tags.begin(), ext->tags.end(),
                                         [&](std::string_view tag) { return matches_any(tag, tags); });
}

TagHits collect_tag_hits(const ast::MdAst& ast, const std::vector<std::string>& tags) {
    TagHits hits;
    if (!any_wanted(tags)) return hits;
    const ast::AstTree& tree = ast.tree;
    std::vector<NodeId> hit_nodes;
    tree.traverse(tree.root(), [&](NodeId id, bool opening) {
        // Containers are met twice, on opening and on closing; only the first counts, so no node
        // is listed twice.
        if (!opening || id == tree.root()) return;
        const ext_attrs::ExtAttrs* ext = tree[id].ext();
        if (!ext) return;
        bool hit = false;
        for (const std::string_view tag : ext->tags) {
            if (!matches_any(tag, tags)) continue;
            hit = true;
            if (std::find(hits.matched_tags.begin(), hits.matched_tags.end(), tag) == hits.matched_tags.end())
                hits.matched_tags.emplace_back(tag);
        }
        if (hit) hit_nodes.push_back(id);
    });
    for (NodeId id : hit_nodes) {
        hits.node_ids.insert(id);
        const ast::Container* heading = tree[id].container();
        if (!heading || heading->kind != ContainerKind::Heading) continue;
        // The section runs over the following siblings up to a heading of the same or a lower
        // level number: a tagged level 2 heading takes in level 3 headings and stops at the next
        // level 2 or 1.
        for (NodeId s = tree.next_sibling(id); s != kNoNode; s = tree.next_sibling(s)) {
            const ast::Container* c = tree[s].container();
            if (c && c->kind == ContainerKind::Heading && c->level <= heading->level) break;
            hits.node_ids.insert(s);
        }
    }
    return hits;
}

std::vector<ByteRange> collect_tag_exclude_ranges(const ast::MdAst& ast, const std::vector<std::string>& tags) {
    return tag_exclude_ranges(ast, collect_tag_hits(ast, tags));
}

std::vector<ByteRange> tag_exclude_ranges(const ast::MdAst& ast, const TagHits& hits) {
    std::vector<ByteRange> ranges;
    for (NodeId id : hits.node_ids) {
        ranges.push_back(ast.tree[id].range());
        // The group may stand outside its node's range, as after a link or in a paragraph of its
        // own before the block, so it needs a range too.
        if (const auto* ext = ast.tree[id].ext()) ranges.push_back(ext->group_range);
    }
    std::sort(ranges.begin(), ranges.end(),
              [](ByteRange a, ByteRange b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    // Drops equal ranges only, which the sort has made neighbours; overlapping and nested ones
    // stay.
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
    return ranges;
}

ext_attrs::PruneReport prune_in_place_by_tags(ast::MdAst& ast, const std::vector<std::string>& tags) {
    if (!any_wanted(tags)) return {};
    return prune_hits_in_place(ast, collect_tag_hits(ast, tags));
}

ext_attrs::PruneReport prune_hits_in_place(ast::MdAst& ast, TagHits hits) {
    ext_attrs::PruneReport report;
    ast::AstTree& tree = ast.tree;
    std::vector<NodeId> roots;
    // Keep only the topmost hits: a hit below another goes with it, and counting both would count
    // its nodes twice.
    for (NodeId id : hits.node_ids) {
        bool inside_hit = false;
        for (NodeId a = tree.parent(id); a != kNoNode && !inside_hit; a = tree.parent(a))
            inside_hit = hits.node_ids.count(a) > 0;
        if (!inside_hit) roots.push_back(id);
    }
    // Sizes are taken for all roots before the first detach, while the tree is still whole.
    for (NodeId root : roots) report.removed_nodes += tree.subtree_size(root);
    report.removed_roots = roots.size();
    for (NodeId root : roots) tree.detach(root);
    report.matched_tags = std::move(hits.matched_tags);
    return report;
}

}  // namespace md_ast::prune
