/*
 * Reads the lists of an HTML page into nested navigation entries and finds the entry, with its
 * ancestors, that belongs to a URL. Parsing yields NavNode trees in which a heading becomes the
 * parent of the list after it. NavTree then lays such trees out in one array in pre-order, linked
 * by indexes, with an artificial root at index 0 that paths leave out. Links are looked up either
 * by equality after light cleaning or by the deepest path that starts the URL. Nested levels are
 * handled with explicit stacks instead of recursion.
 */
#include "vantle_publish_core/nav_tree.hpp"

#include <algorithm>
#include <utility>

#include "base/html/dom.hpp"
#include "base/html/parse.hpp"
#include "base/html/selector.hpp"
#include "base/log/log.hpp"
#include "base/text/white_space.hpp"

namespace vantle_publish_core::nav_tree {
namespace {

using base::html::Dom;
using base::html::NodeId;

constexpr std::string_view kTarget = "vantle_publish_core::nav_tree";

bool is_heading(const Dom& dom, NodeId id) {
    for (std::string_view h : {"h1", "h2", "h3", "h4", "h5", "h6"}) {
        if (dom.is_html_element(id, h)) return true;
    }
    return false;
}

bool is_list(const Dom& dom, NodeId id) { return dom.is_html_element(id, "ul") || dom.is_html_element(id, "ol"); }

std::string trimmed_text(const Dom& dom, NodeId id) { return std::string(base::text::trim(dom.text_content(id))); }

std::optional<std::string> href(const Dom& dom, NodeId id) {
    auto v = dom.attr(id, "href");
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// One list item without its nested lists.
NavNode read_item(const Dom& dom, NodeId li) {
    NavNode node;
    bool link_seen = false;
    for (NodeId c = dom.first_child(li); c != base::html::no_node; c = dom.next_sibling(c)) {
        if (dom.is_text(c)) {
            if (auto t = base::text::trim(dom.text(c)); !t.empty()) node.text = std::string(t);
        } else if (!link_seen && dom.is_html_element(c, "a")) {
            // Only the first link among the item's direct children counts. Its text is used when
            // no text came before it: "Intro" followed by a link "Guide" keeps "Intro" and takes
            // just the address.
            link_seen = true;
            node.link = href(dom, c);
            if (base::text::trim(node.text).empty()) node.text = trimmed_text(dom, c);
        }
    }
    node.text = std::string(base::text::trim(node.text));
    return node;
}

// Entries of a list and of every list nested in it, read with an explicit stack: each item
// records its parent, and the trees are put together from the deepest entries up.
std::vector<NavNode> read_list(const Dom& dom, NodeId list) {
    // No item can have this index, so it marks the entries without a parent item.
    constexpr std::size_t kTop = static_cast<std::size_t>(-1);
    std::vector<NavNode> items;
    std::vector<std::size_t> parents;
    std::vector<std::pair<NodeId, std::size_t>> pending{{list, kTop}};
    while (!pending.empty()) {
        const auto [l, parent] = pending.back();
        pending.pop_back();
        std::vector<std::pair<NodeId, std::size_t>> nested;
        for (NodeId li = dom.first_child(l); li != base::html::no_node; li = dom.next_sibling(li)) {
            if (!dom.is_html_element(li, "li")) continue;
            // The item's index is fixed before its nested lists are queued, as their entries name
            // it as parent.
            const std::size_t index = items.size();
            items.push_back(read_item(dom, li));
            parents.push_back(parent);
            for (NodeId c = dom.first_child(li); c != base::html::no_node; c = dom.next_sibling(c)) {
                if (is_list(dom, c)) nested.emplace_back(c, index);
            }
        }
        // Lists of one list are read in document order: the first ends on top.
        pending.insert(pending.end(), nested.rbegin(), nested.rend());
    }
    // With A holding B and B holding C, the indexes are 0, 1 and 2: B takes C first, then A takes
    // B already complete.
    std::vector<std::vector<std::size_t>> children(items.size());
    std::vector<std::size_t> top;
    for (std::size_t i = 0; i < items.size(); ++i) (parents[i] == kTop ? top : children[parents[i]]).push_back(i);
    // Children are made after their parents, so walking backwards finishes every subtree first.
    for (std::size_t i = items.size(); i-- > 0;) {
        for (std::size_t c : children[i]) items[i].children.push_back(std::move(items[c]));
    }
    std::vector<NavNode> out;
    for (std::size_t i : top) out.push_back(std::move(items[i]));
    return out;
}

// Counts slashes plus one, so "/guide/" has three pieces; the number serves only to compare
// depths.
std::size_t piece_count(std::string_view key) {
    return static_cast<std::size_t>(std::count(key.begin(), key.end(), '/')) + 1;
}

}  // namespace

std::vector<NavNode> parse_html_to_tree(std::string_view html) {
    static const base::html::Selector lists = base::html::Selector::fixed("ul, ol");
    static const base::html::Selector anchor = base::html::Selector::fixed("a.heading-anchor");
    const Dom dom = base::html::parse_document(html);
    base::log::trace(kTarget, "parse_html_to_tree: {}", html);
    std::vector<NavNode> out;
    const NodeId first = lists.select_first(dom, dom.root());
    if (first == base::html::no_node) return out;
    std::optional<NavNode> heading;
    // Only the siblings of the first list are looked at; lists elsewhere in the page are not read.
    for (NodeId c = dom.first_child(dom.parent(first)); c != base::html::no_node; c = dom.next_sibling(c)) {
        // Text and comments between a heading and its list are passed over and do not part them.
        if (!dom.is_element(c)) continue;
        if (is_heading(dom, c)) {
            NavNode h;
            h.text = trimmed_text(dom, c);
            if (NodeId a = anchor.select_first(dom, c); a != base::html::no_node) h.link = href(dom, a);
            heading = std::move(h);
        } else if (is_list(dom, c)) {
            auto entries = read_list(dom, c);
            // A heading takes only the next list, so entries of a second list after it go to the
            // top level. A heading followed by another heading or by some other element gives no
            // entry.
            if (heading) {
                heading->children = std::move(entries);
                out.push_back(std::move(*heading));
                heading.reset();
            } else {
                for (auto& e : entries) out.push_back(std::move(e));
            }
        } else {
            heading.reset();
        }
    }
    return out;
}

// Cuts the query and a trailing "index.html"; with strip it also drops ".html" and ends the path
// in one slash. "/guide/intro.html?x=1" becomes "/guide/intro.html", or "/guide/intro/" with
// strip.
std::string link_clean(std::string_view link, bool strip) {
    std::string_view s = link.substr(0, link.find('?'));
    while (s.ends_with("index.html")) s.remove_suffix(10);
    if (!strip) return std::string(s);
    while (s.ends_with(".html")) s.remove_suffix(5);
    while (s.ends_with('/')) s.remove_suffix(1);
    std::string out(s);
    // The closing slash makes a prefix test stop at whole path pieces: "/guide/" starts
    // "/guide/intro" but not "/guidebook".
    if (!out.starts_with('#')) out += '/';
    return out.empty() ? "/" : out;
}

NavTree::NavTree(const std::vector<NavNode>& nodes) {
    // The root must be added first: it takes index 0, and pre_order() starts at 1 to leave it out.
    nodes_.push_back({"ROOT", std::nullopt, root, {}});
    std::vector<std::pair<const NavNode*, NodeIndex>> pending;
    // Pushed in reverse, so the first node is popped first. For A with child B, followed by C, the
    // indexes are A 1, B 2 and C 3.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) pending.emplace_back(&*it, root);
    while (!pending.empty()) {
        const auto [node, parent] = pending.back();
        pending.pop_back();
        // Relations are kept as indexes because the array may move in memory as it grows.
        const NodeIndex index = nodes_.size();
        nodes_.push_back({node->text, node->link, parent, {}});
        nodes_[parent].children.push_back(index);
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.emplace_back(&*it, index);
    }
}

std::vector<NavTree::NodeIndex> NavTree::pre_order() const {
    // Nodes were added in pre-order.
    std::vector<NodeIndex> out;
    for (NodeIndex i = 1; i < nodes_.size(); ++i) out.push_back(i);
    return out;
}

NavNode NavTree::build_nav_node(NodeIndex node) const {
    NavNode out{nodes_[node].text, nodes_[node].link, {}};
    std::vector<std::pair<NodeIndex, NavNode*>> pending{{node, &out}};
    while (!pending.empty()) {
        auto [index, target] = pending.back();
        pending.pop_back();
        target->children.reserve(nodes_[index].children.size());
        for (NodeIndex c : nodes_[index].children) target->children.push_back({nodes_[c].text, nodes_[c].link, {}});
        // Pointers to the children are taken only once all of them are in place; adding another
        // afterwards could move them and leave the pointers dangling.
        for (std::size_t k = 0; k < nodes_[index].children.size(); ++k) {
            pending.emplace_back(nodes_[index].children[k], &target->children[k]);
        }
    }
    return out;
}

// Gives the indexes from the top level down. For B under A the path is A, B, or just A without the
// node itself. A top-level node without itself gives an empty path, while the root or an index out
// of range gives none.
std::optional<std::vector<NavTree::NodeIndex>> NavTree::node_path(NodeIndex node, bool include_self) const {
    if (node == root || node >= nodes_.size()) return std::nullopt;
    std::vector<NodeIndex> path;
    if (include_self) path.push_back(node);
    for (NodeIndex p = nodes_[node].parent; p != root; p = nodes_[p].parent) path.push_back(p);
    std::reverse(path.begin(), path.end());
    return path;
}

std::optional<std::vector<NavTree::NodeIndex>> NavTree::get_link_path(std::string_view url) const {
    const std::string target = link_clean(url, false);
    // A bare "index.html" cleans to nothing and is answered with no match, instead of matching
    // links that clean to nothing too.
    if (target.empty()) return std::nullopt;
    // When several entries have the same link, the first in pre-order wins.
    for (NodeIndex i : pre_order()) {
        if (nodes_[i].link && link_clean(*nodes_[i].link, false) == target) return node_path(i, true);
    }
    return std::nullopt;
}

std::optional<std::vector<NavTree::NodeIndex>> NavTree::matched_link_path(std::string_view url) const {
    std::vector<std::pair<std::string, NodeIndex>> candidates;
    for (NodeIndex i : pre_order()) {
        if (!nodes_[i].link) continue;
        const std::string_view t = base::text::trim(*nodes_[i].link);
        // Fragments and addresses with a host of their own are left out, as they name no path
        // within the site.
        if (t.empty() || t.starts_with('#') || t.starts_with("//") || t.starts_with("http:") ||
            t.starts_with("https:")) {
            continue;
        }
        std::string key = link_clean(*nodes_[i].link, true);
        // "/" would be a prefix of every rooted URL and so match where nothing else does.
        if (key.empty() || key == "/") continue;
        candidates.emplace_back(std::move(key), i);
    }
    // Deeper keys come first, so "/guide/setup/linux" finds "/guide/setup/" with four pieces
    // before "/guide/" with three. The stable sort keeps entries with equal keys in pre-order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        const std::size_t pa = piece_count(a.first), pb = piece_count(b.first);
        if (pa != pb) return pa > pb;
        return a.first < b.first;
    });
    // The list of keys is put together only when trace output is on.
    if (base::log::enabled({base::log::Level::Trace, kTarget, std::source_location::current()})) {
        std::string keys;
        for (const auto& [key, node] : candidates) keys += (keys.empty() ? "" : ", ") + key;
        base::log::trace(kTarget, "flatten links: [{}]", keys);
    }
    for (const auto& [key, node] : candidates) {
        if (url.starts_with(key)) return node_path(node, true);
    }
    return std::nullopt;
}

}  // namespace vantle_publish_core::nav_tree
