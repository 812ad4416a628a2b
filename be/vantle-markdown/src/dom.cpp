/*
 * Edits a DOM in place from HTML strings and answers small questions about its elements. New HTML
 * is parsed as body content into a separate fragment, whose nodes `merge_tree` carries into the
 * target, leaving the fragment's wrapper element behind. The functions that take HTML do nothing
 * when the DOM does not hold the given id.
 */
#include "vantle_markdown/dom.hpp"

#include <vector>

#include "base/hash/siphash.hpp"
#include "base/html/parse.hpp"
#include "base/html/serialize.hpp"
#include "base/text/case.hpp"
#include "base/text/white_space.hpp"

namespace vantle_markdown {
namespace {

// Carries `node` (with its subtree) from `source` under or before `target_node`.
void carry_over(Dom& source, NodeId node, Dom& target, NodeId target_node, bool insert_before) {
    NodeId moved = target.adopt(source, node);
    if (insert_before) {
        target.insert_before(target_node, moved);
    } else {
        target.append_child(target_node, moved);
    }
}

// Parses `html` and moves its content into `dom` (under or before `id`).
void insert_parsed(Dom& dom, NodeId id, std::string_view html, bool before) {
    Dom fragment = base::html::parse_fragment(html, "body");
    merge_tree(fragment, fragment.root(), dom, id, true, before);
}

}  // namespace

void set_attr(Dom& dom, NodeId element, std::string_view name, std::string value) {
    dom.set_attr(element, name, std::move(value));
}

std::optional<std::string_view> element_attr(const Dom& dom, NodeId element, std::string_view name) {
    return dom.attr(element, name);
}

std::string inner_text(const Dom& dom, NodeId element) { return dom.text_content(element); }

std::optional<NodeId> find_element(const Dom& dom, NodeId root, NodeId id) {
    // The root counts as inside itself, so its own id is found when it is an element.
    if (id == base::html::no_node || !dom.contains(id) || !dom.is_element(id)) return std::nullopt;
    if (!dom.is_inclusive_ancestor(root, id)) return std::nullopt;
    return id;
}

void set_inner_html(Dom& dom, NodeId id, std::string html) {
    if (!dom.contains(id)) return;
    Dom fragment = base::html::parse_fragment(html, "body");
    dom.remove_children(id);
    merge_tree(fragment, fragment.root(), dom, id, true, false);
}

void set_outer_html(Dom& dom, NodeId id, std::string html) {
    if (!dom.contains(id)) return;
    // The element marks the place of its replacement, so it is detached only after the new nodes
    // stand before it. Without a parent, `html` goes unused.
    if (dom.parent(id) != base::html::no_node) insert_parsed(dom, id, html, true);
    dom.detach(id);
}

void append_inner_html(Dom& dom, NodeId id, std::string html) {
    if (!dom.contains(id)) return;
    insert_parsed(dom, id, html, false);
}

// Unwrapping reaches one level, and only the first child: for a root holding `html` with `p` and
// `q`, the inner call passes false and carries `p`, then `q`. Each lands last in the target or
// directly before it, so their order holds either way.
void merge_tree(Dom& source, NodeId source_node, Dom& target, NodeId target_node, bool unwrap_first,
                bool insert_before) {
    NodeId child = source.first_child(source_node);
    if (child == base::html::no_node) return;
    NodeId next = source.next_sibling(child);
    if (unwrap_first) {
        merge_tree(source, child, target, target_node, false, insert_before);
    } else {
        carry_over(source, child, target, target_node, insert_before);
    }
    while (next != base::html::no_node) {
        // Read before the move, which takes `next` away from its siblings.
        NodeId after = source.next_sibling(next);
        carry_over(source, next, target, target_node, insert_before);
        next = after;
    }
}

std::string fragment_to_html(const Dom& dom) {
    std::string html = base::html::outer_html(dom, dom.root());
    std::string_view view = html;
    std::size_t from = 0;
    std::size_t to = html.size();
    if (view.starts_with("<html>")) from = 6;
    // For `<html><p>a</p></html>`, 21 bytes, `from` is 6 and `to` becomes 14, leaving the 8 bytes
    // of the paragraph.
    if (view.substr(from).ends_with("</html>")) to -= 7;
    if (from == 0 && to == html.size()) return html;
    return html.substr(from, to - from);
}

std::optional<std::string> fenced_code_language(const Dom& dom, NodeId element) {
    auto cls = dom.attr(element, "class");
    if (!cls) return std::nullopt;
    constexpr std::string_view prefix = "language-";
    for (std::string_view token : base::text::split_white_space(*cls)) {
        // The first word with the prefix decides, and repeated prefixes go too:
        // `language-language-rust` gives `rust`.
        if (token.size() > 8 && token.starts_with(prefix)) {
            while (token.starts_with(prefix)) token.remove_prefix(prefix.size());
            return std::string(token);
        }
    }
    return std::nullopt;
}

// For a `code` directly inside a `pre` this is the `pre`, so that replacing the block leaves no
// empty shell.
NodeId fenced_block_replace_target(const Dom& dom, NodeId element) {
    NodeId parent = dom.parent(element);
    if (parent != base::html::no_node && dom.is_element(parent) &&
        base::text::eq_ignore_ascii_case(dom.name(parent), "pre")) {
        return parent;
    }
    return element;
}

std::uint64_t hash_str(std::string_view text) { return base::hash::siphash13_str(text); }

}  // namespace vantle_markdown
