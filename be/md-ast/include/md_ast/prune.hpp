#pragma once
// Selecting and removing the nodes whose attribute-group tags match wanted tags. A wanted tag
// ending in "/" matches as a prefix (team/ matches team/a); any other matches exactly. A tagged
// heading takes its section (following siblings up to a heading of the same or a higher level).

#include <set>
#include <string>
#include <vector>

#include "md_ast/ast.hpp"
#include "md_ast/ext_attrs.hpp"

namespace md_ast::prune {

struct TagHits {
    std::vector<std::string> matched_tags;  // distinct, in order of first appearance
    std::set<ast::NodeId> node_ids;
};

bool tag_matches(std::string_view tag, std::string_view wanted);
// Whether one of the node's group tags matches one of `tags`.
bool tagged(const ast::AstNode& node, const std::vector<std::string>& tags);

TagHits collect_tag_hits(const ast::MdAst& ast, const std::vector<std::string>& tags);

// Ranges of the hit nodes and of their groups, sorted, without repeats.
std::vector<ByteRange> collect_tag_exclude_ranges(const ast::MdAst& ast, const std::vector<std::string>& tags);
// The same of hits already collected from `ast`, as it is.
std::vector<ByteRange> tag_exclude_ranges(const ast::MdAst& ast, const TagHits& hits);

// Detaches the outermost hit subtrees.
ext_attrs::PruneReport prune_in_place_by_tags(ast::MdAst& ast, const std::vector<std::string>& tags);
// The same of hits already collected from `ast`, as it is.
ext_attrs::PruneReport prune_hits_in_place(ast::MdAst& ast, TagHits hits);

}  // namespace md_ast::prune
