#pragma once
// Navigation read from a rendered navigation note: headings and nested lists of links as a tree,
// and the path of the current page in it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantle_publish_core/domain.hpp"

namespace vantle_publish_core::nav_tree {

struct NavNode {
    std::string text;
    std::optional<std::string> link;
    std::vector<NavNode> children;
    friend bool operator==(const NavNode&, const NavNode&) = default;

    domain::LinkItem to_link_item() const { return {text, link.value_or(std::string{})}; }
};

// The first list of the document and its siblings, headings taking the list that follows them.
std::vector<NavNode> parse_html_to_tree(std::string_view html);
// The link before "?" without trailing "index.html"; with strip also without ".html" and "/", then
// "/" appended (not for "#..."); "/" for nothing.
std::string link_clean(std::string_view link, bool strip);

class NavTree {
public:
    using NodeIndex = std::size_t;
    static constexpr NodeIndex root = 0;

    explicit NavTree(const std::vector<NavNode>& nodes);

    const std::string& text(NodeIndex node) const { return nodes_[node].text; }
    const std::optional<std::string>& link(NodeIndex node) const { return nodes_[node].link; }
    const std::vector<NodeIndex>& children(NodeIndex node) const { return nodes_[node].children; }
    std::size_t size() const { return nodes_.size(); }

    NavNode build_nav_node(NodeIndex node) const;
    // Ancestors below the root, top-most first, then the node itself when asked.
    std::optional<std::vector<NodeIndex>> node_path(NodeIndex node, bool include_self) const;
    // The first node (pre-order) whose cleaned link is the cleaned URL.
    std::optional<std::vector<NodeIndex>> get_link_path(std::string_view url) const;
    // The deepest internal link whose stripped form is a prefix of the URL.
    std::optional<std::vector<NodeIndex>> matched_link_path(std::string_view url) const;

private:
    struct Node {
        std::string text;
        std::optional<std::string> link;
        NodeIndex parent = root;
        std::vector<NodeIndex> children;
    };
    // Node indexes in pre-order, the root left out.
    std::vector<NodeIndex> pre_order() const;

    std::vector<Node> nodes_;
};

}  // namespace vantle_publish_core::nav_tree
