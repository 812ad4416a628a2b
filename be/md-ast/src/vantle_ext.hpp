#pragma once
// The attribute-group pass: finds groups in a parsed note (inline sections, groups after links
// and images, groups opening a paragraph or heading), attaches them to nodes, removes their text
// from the text leaves and puts marker nodes over every piece of group syntax.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "md_ast/ast.hpp"
#include "md_ast/ext_attrs.hpp"
#include "md_ext_attr/extend_attr.hpp"

namespace md_ast::vantle_ext {

// A piece of a text leaf being split; offsets relative to the leaf's text.
struct InlineSeg {
    struct Text {
        std::size_t start = 0, end = 0;
    };
    struct Section {
        std::vector<ext_attrs::ExtPair> items;
        std::size_t inner_start = 0, inner_end = 0;
        std::size_t start = 0, end = 0;
    };
    std::variant<Text, Section> piece;
};

// A braced group with non-empty content, preceded by white space: the shape both group
// searches look for. Offsets relative to the searched text.
struct GroupMatch {
    std::size_t cont_start = 0, cont_end = 0;  // between the braces
    std::size_t end = 0;                       // end of the whole match
};

// White space from `pos`, then a group.
std::optional<GroupMatch> match_group_at(std::string_view text, std::size_t pos);
// A group after a link or image: white space, then the group.
std::optional<GroupMatch> match_inline_extras(std::string_view text);
// A group opening a block's text; the white space after it (line ends included) is consumed.
std::optional<GroupMatch> match_block_extras(std::string_view text);

// The items of a group text "{...}" (offsets into it), when they make up all between the braces.
std::optional<std::vector<md_ext_attr::extend_attr::Item>> items_of_group(std::string_view group);
// The same into `items`, for a caller reading many groups into one buffer; whether they make up
// all between the braces.
bool read_items_of_group(std::string_view group, std::vector<md_ext_attr::extend_attr::Item>& items);

// Cuts a text into plain pieces and inline sections, in order.
std::vector<InlineSeg> cut_inline_sections(std::string_view text);

// The items of the text between a group's braces, when they make up the whole text.
std::optional<std::vector<ext_attrs::ExtPair>> pairs_from_inner(std::string_view inner);

// Marker nodes over the pieces of the group source[start..end] (braces included), in source
// order; one Brace marker over the whole range when the group has no token list.
std::vector<ast::AstNode> brace_attr_markers(std::string_view source, std::size_t start, std::size_t end);

// Gives `node` the group, or merges it into the node's group (tags and classes appended,
// attributes replaced by name, the first group's ranges kept).
void attach_or_merge_ext(ast::AstNode& node, ext_attrs::ExtAttrs ext);

// The pass itself over a tree and its source; called through MdAst::parse_vantle_ext.
ext_attrs::ParseExtReport parse_vantle_ext(ast::MdAst& ast, std::string_view source);

}  // namespace md_ast::vantle_ext
