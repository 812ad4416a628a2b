#pragma once
// Attribute groups as stored on tree nodes: tags, classes and an attribute map in which the
// shorthand vocabulary (w, h, tc, new-tab, ...) has become CSS in one "style" entry.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "md_ext_attr/extend_attr.hpp"
#include "md_parser/event.hpp"

namespace md_ast {

// Byte offsets into the note, end exclusive.
using ByteRange = md_parser::Range;

}  // namespace md_ast

namespace md_ast::ext_attrs {

struct ExtAttrs {
    std::vector<std::string> tags;     // without "#", in written order
    std::vector<std::string> classes;  // without "."
    std::map<std::string, std::string> attrs;
    ByteRange group_range;     // the group's own text (for an inline section, the whole section)
    ByteRange consumed_range;  // what applying the group removed from its host

    friend bool operator==(const ExtAttrs&, const ExtAttrs&) = default;
};

// One raw item: a key and an optional value.
using ExtPair = std::pair<std::string, std::optional<std::string>>;

// Items to attributes; start..end becomes both ranges. Unknown bare words are logged and dropped.
ExtAttrs normalize_ext_pairs(const std::vector<ExtPair>& pairs, std::size_t start, std::size_t end);
// The same for items as the group grammar reads them, without owned copies of their texts.
ExtAttrs normalize_ext_items(const std::vector<md_ext_attr::extend_attr::Item>& items, std::size_t start,
                             std::size_t end);
// The same into `out`, an empty ExtAttrs, for a caller that keeps it where it is made.
void normalize_ext_items_into(ExtAttrs& out, const std::vector<md_ext_attr::extend_attr::Item>& items,
                              std::size_t start, std::size_t end);

// A group that was found but not applied.
struct SkippedGroup {
    std::size_t start = 0;
    std::size_t end = 0;
    bool block = false;  // true: a paragraph holding only a group with no block to take it
    friend bool operator==(const SkippedGroup&, const SkippedGroup&) = default;
};

// What the attribute-group pass did.
struct ParseExtReport {
    std::vector<SkippedGroup> skipped;
    std::vector<ByteRange> hidden_ranges;  // removed group-only paragraphs, in removal order
    std::size_t attached = 0;
    std::size_t skipped_count = 0;
};

// What pruning by tags removed.
struct PruneReport {
    std::vector<std::string> matched_tags;
    std::size_t removed_roots = 0;
    std::size_t removed_nodes = 0;
};

}  // namespace md_ast::ext_attrs
