#pragma once
// HTML text of a Dom by the HTML standard's fragment serialisation: attributes in list
// order; `&`, no-break space, `<` and `>` escaped in text, `&`, no-break space and `"` in
// attribute values; void elements without end tags; the text of raw-text elements as is.

#include <cstddef>
#include <string>

#include "base/html/dom.hpp"
#include "base/html/escape_scan.hpp"
#include "base/mem/short_copy.hpp"

namespace base::html {

// The children of the node (for the root: the whole tree).
std::string inner_html(const Dom& dom, NodeId node);
// The node with its subtree; the root node is written as its children.
std::string outer_html(const Dom& dom, NodeId node);

void append_inner_html(const Dom& dom, NodeId node, std::string& out);
void append_outer_html(const Dom& dom, NodeId node, std::string& out);

// Whether an element of this HTML name is written without children or end tag.
bool is_void_element(std::string_view local_name);
// Whether the text children of an element of this HTML name are written as they are.
bool is_raw_text_element(std::string_view local_name);

// Text and attribute values escaped as the serialiser writes them.
void append_escaped_text(std::string_view text, std::string& out);
void append_escaped_attribute(std::string_view value, std::string& out);
// The most bytes an attribute value of `size` bytes takes escaped (six for a quote).
constexpr std::size_t max_escaped_attribute_size(std::size_t size) { return 6 * size; }
// Writes `value` escaped as append_escaped_attribute does from `at`, which has room for
// max_escaped_attribute_size(value.size()) bytes; returns the end of what it wrote. Inlined: the
// most values are short, with nothing to escape, and are then looked at and copied without a
// call. The runs without a byte to escape are found a word at a time and copied as words.
[[gnu::always_inline]] inline char* put_escaped_attribute(char* at, std::string_view value) {
    const std::size_t first = escape_scan::next_special<escape_scan::AttributeSpecials>(value, 0);
    at = base::mem::copy_short(at, value.substr(0, first));
    if (first == value.size()) return at;
    return escape_scan::put_escaped_attribute_from(at, value, first);
}

}  // namespace base::html
