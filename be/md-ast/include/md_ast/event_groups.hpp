#pragma once
// The attribute groups of a note read straight from its parser events, each with the node that
// takes it, as the attribute-group pass over the note's tree (MdAst::parse_vantle_ext) attaches
// them: for a caller that needs the groups and their hosts but not the tree.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "md_ast/ast.hpp"
#include "md_ast/ext_attrs.hpp"
#include "md_parser/event.hpp"

namespace md_ast::event_groups {

// One group and the node that takes it.
struct HostedGroup {
    ast::ContainerKind host = ast::ContainerKind::ExtSpan;  // ExtSpan: an inline section
    ByteRange host_range;                                   // the host node's range in the tree
    ByteRange text_range;                                   // an inline section's visible text
    ext_attrs::ExtAttrs ext;
};

struct EventGroups {
    std::vector<HostedGroup> groups;       // in no set order
    std::vector<ByteRange> hidden_ranges;  // the group-only paragraphs the pass removes
};

// The groups of the note `source` whose parser events, in order and unchanged, are `events`;
// nothing when the note holds a shape this reading leaves to the tree (a group-only paragraph
// before an inline section or a link), which the caller then builds.
std::optional<EventGroups> read_event_groups(std::string_view source, std::span<const md_parser::Event* const> events);

}  // namespace md_ast::event_groups
