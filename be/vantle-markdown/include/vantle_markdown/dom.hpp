#pragma once
// Reading and editing a rendered note's document tree, and serialising it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/html/dom.hpp"

namespace vantle_markdown {

using base::html::Dom;
using base::html::NodeId;

// Sets (or replaces in place) an attribute without prefix or namespace; the list stays sorted.
void set_attr(Dom& dom, NodeId element, std::string_view name, std::string value);
// The value of the first attribute of that name without prefix or namespace.
std::optional<std::string_view> element_attr(const Dom& dom, NodeId element, std::string_view name);
// The text nodes below the element, in document order, with nothing between them.
std::string inner_text(const Dom& dom, NodeId element);
// The element `id` when it is `root` or one of its descendants.
std::optional<NodeId> find_element(const Dom& dom, NodeId root, NodeId id);

// The HTML is parsed as a fragment in a body context. An id outside the DOM changes nothing.
void set_inner_html(Dom& dom, NodeId id, std::string html);
void set_outer_html(Dom& dom, NodeId id, std::string html);
void append_inner_html(Dom& dom, NodeId id, std::string html);

// Moves the children of `source_node` into `target`'s tree: under `target_node`, or before it
// with `insert_before`. With `unwrap_first` the first child is replaced by its own children.
void merge_tree(Dom& source, NodeId source_node, Dom& target, NodeId target_node, bool unwrap_first,
                bool insert_before);

// The fragment's HTML without its `<html>` wrapper tags.
std::string fragment_to_html(const Dom& dom);

// The language of a `language-…` class token, or none.
std::optional<std::string> fenced_code_language(const Dom& dom, NodeId element);
// The enclosing `pre` of a code element, else the element itself.
NodeId fenced_block_replace_target(const Dom& dom, NodeId element);

// SipHash-1-3 with zero keys over the text's bytes and one byte 0xFF.
std::uint64_t hash_str(std::string_view text);

}  // namespace vantle_markdown
