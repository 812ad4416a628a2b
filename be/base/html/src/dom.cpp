/*
 * Keeps an HTML tree as nodes in one growing array, linked to parent, siblings, first and last
 * child by index. Slot 0 is a blank node, so that id 0 can mean no node, and the root follows it.
 * Nodes are created unlinked; the insert methods check a move with can_link and hand it to
 * link_before, which first detaches the node from its old place. A detached node keeps its slot
 * and its subtree. Attribute lists stay in attribute_less order without duplicates, which set_attr
 * relies on. Moving or copying from another tree rebuilds the nodes under new ids.
 */
#include "base/html/dom.hpp"

#include <algorithm>
#include <utility>

#include "ascii_blank.hpp"
#include "base/html/attr_list.hpp"

namespace base::html {

namespace {

std::string_view namespace_text(AttrNamespace ns) {
    switch (ns) {
        case AttrNamespace::None: return "";
        case AttrNamespace::XLink: return "http://www.w3.org/1999/xlink";
        case AttrNamespace::Xml: return "http://www.w3.org/XML/1998/namespace";
        case AttrNamespace::Xmlns: return "http://www.w3.org/2000/xmlns/";
    }
    return "";
}

}  // namespace

std::string_view Attribute::prefix() const {
    switch (ns) {
        case AttrNamespace::None: return "";
        case AttrNamespace::XLink: return "xlink";
        case AttrNamespace::Xml: return "xml";
        // The `xmlns` attribute itself is written bare, while `xlink` in the same namespace
        // becomes `xmlns:xlink`.
        case AttrNamespace::Xmlns: return name == "xmlns" ? "" : "xmlns";
    }
    return "";
}

std::string Attribute::qualified_name() const {
    const std::string_view p = prefix();
    if (p.empty()) return name;
    std::string out;
    out.reserve(p.size() + 1 + name.size());
    out.append(p).push_back(':');
    out.append(name);
    return out;
}

// Orders by prefix (none first), then namespace, then name; the value takes no part. Two
// attributes of which neither is less therefore have the same namespace and name, and set_attr and
// create_element treat them as one.
bool attribute_less(const Attribute& a, const Attribute& b) {
    if (a.ns == AttrNamespace::None && b.ns == AttrNamespace::None) return a.name < b.name;
    const std::string_view pa = a.prefix();
    const std::string_view pb = b.prefix();
    if (pa.empty() != pb.empty()) return pa.empty();
    if (pa != pb) return pa < pb;
    // Reached with equal prefixes but different namespaces, as for a plain attribute and the bare
    // `xmlns`: both have no prefix, and the empty namespace text sorts the plain one first.
    if (a.ns != b.ns) return namespace_text(a.ns) < namespace_text(b.ns);
    return a.name < b.name;
}

Dom::Dom(NodeKind root_kind) {
    nodes_.reserve(16);
    nodes_.emplace_back();
    Node root;
    root.kind = root_kind;
    nodes_.push_back(std::move(root));
}

Dom Dom::document() { return Dom(NodeKind::Document); }
Dom Dom::fragment() { return Dom(NodeKind::Fragment); }

// The namespace counts too: an SVG `title` is not an HTML `title`.
bool Dom::is_html_element(NodeId id, std::string_view local) const {
    const Node& n = at(id);
    return n.kind == NodeKind::Element && n.ns == Namespace::Html && n.name == local;
}

// Sees only attributes without a namespace. The returned view points into the list, so a change to
// the list can leave it dangling.
std::optional<std::string_view> find_attr(std::span<const Attribute> list, std::string_view name) {
    for (const Attribute& a : list) {
        if (a.ns == AttrNamespace::None && a.name == name) return std::string_view(a.value);
    }
    return std::nullopt;
}

// Needs a list already in attribute_less order, as the position comes from a binary search. An
// equal attribute only has its value replaced; a new one goes in at its sorted place, so the order
// holds.
void set_attr(std::vector<Attribute>& list, Attribute attribute) {
    auto it = std::lower_bound(list.begin(), list.end(), attribute, attribute_less);
    if (it != list.end() && !attribute_less(attribute, *it))
        it->value = std::move(attribute.value);
    else
        list.insert(it, std::move(attribute));
}

bool remove_attr(std::vector<Attribute>& list, std::string_view name) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const Attribute& a) { return a.ns == AttrNamespace::None && a.name == name; });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

std::optional<std::string_view> Dom::attr(NodeId id, std::string_view name) const {
    return find_attr(at(id).attrs, name);
}

bool Dom::has_class(NodeId id, std::string_view token) const {
    const auto value = attr(id, "class");
    // A token that holds white space finds no match either, since the class list is split at white
    // space.
    if (!value || token.empty()) return false;
    return detail::any_token(*value, [&](std::string_view t) { return t == token; });
}

std::string Dom::text_content(NodeId id) const {
    std::string out;
    append_text_content(id, out);
    return out;
}

// A text node gives its own text; for other nodes the text nodes below are joined in document
// order, and the text of comments and processing instructions is left out.
void Dom::append_text_content(NodeId id, std::string& out) const {
    if (at(id).kind == NodeKind::Text) {
        out += at(id).text;
        return;
    }
    for (NodeId n = first_child(id); n != no_node; n = next_in_order(n, id)) {
        if (nodes_[n].kind == NodeKind::Text) out += nodes_[n].text;
    }
}

NodeId Dom::prev_element_sibling(NodeId id) const {
    NodeId n = prev_sibling(id);
    while (n != no_node && nodes_[n].kind != NodeKind::Element) n = nodes_[n].prev;
    return n;
}

NodeId Dom::next_element_sibling(NodeId id) const {
    NodeId n = next_sibling(id);
    while (n != no_node && nodes_[n].kind != NodeKind::Element) n = nodes_[n].next;
    return n;
}

bool Dom::is_inclusive_ancestor(NodeId ancestor, NodeId id) const {
    if (!contains(ancestor)) return false;
    for (NodeId n = id; n != no_node; n = at(n).parent) {
        if (n == ancestor) return true;
    }
    return false;
}

// Preorder step: the first child, else the next sibling of the nearest node on the way up that has
// one. The climb stops at `scope`, so its own siblings are not visited. In `<div><p>x</p>y</div>`
// with the div as scope, x climbs to p and goes on to y; y climbs to the div and ends the walk.
NodeId Dom::next_in_order(NodeId id, NodeId scope) const {
    const Node& n = at(id);
    if (n.first_child != no_node) return n.first_child;
    for (NodeId cur = id; cur != no_node && cur != scope; cur = nodes_[cur].parent) {
        if (nodes_[cur].next != no_node) return nodes_[cur].next;
    }
    return no_node;
}

// May move the whole array as it grows, so a Node reference taken before a call must not be used
// after it; ids stay valid.
NodeId Dom::push(Node node) {
    nodes_.push_back(std::move(node));
    return static_cast<NodeId>(nodes_.size() - 1);
}

NodeId Dom::create_element(std::string_view local_name, Namespace ns) {
    Node n;
    n.kind = NodeKind::Element;
    n.ns = ns;
    n.name = local_name;
    return push(std::move(n));
}

NodeId Dom::create_element(std::string_view local_name, std::vector<Attribute> attrs, Namespace ns) {
    // The stable sort keeps equal attributes in the order given, and unique then keeps the first:
    // b=1, a=2, b=3 becomes a=2, b=1. This is the opposite of set_attr, where the later value
    // wins.
    std::stable_sort(attrs.begin(), attrs.end(), attribute_less);
    attrs.erase(std::unique(attrs.begin(), attrs.end(),
                            [](const Attribute& a, const Attribute& b) {
                                return !attribute_less(a, b) && !attribute_less(b, a);
                            }),
                attrs.end());
    const NodeId id = create_element(local_name, ns);
    nodes_[id].attrs = std::move(attrs);
    return id;
}

NodeId Dom::create_text(std::string text) {
    Node n;
    n.kind = NodeKind::Text;
    n.text = std::move(text);
    return push(std::move(n));
}

NodeId Dom::create_comment(std::string text) {
    Node n;
    n.kind = NodeKind::Comment;
    n.text = std::move(text);
    return push(std::move(n));
}

NodeId Dom::create_doctype(std::string name) {
    Node n;
    n.kind = NodeKind::Doctype;
    n.name = std::move(name);
    return push(std::move(n));
}

NodeId Dom::create_processing_instruction(std::string target, std::string data) {
    Node n;
    n.kind = NodeKind::ProcessingInstruction;
    n.name = std::move(target);
    n.text = std::move(data);
    return push(std::move(n));
}

// Refuses the links that would break the tree: an unknown id, the root as a child, a node in
// itself, or a node under one of its own descendants, which would close a cycle.
bool Dom::can_link(NodeId parent, NodeId child) const {
    if (!contains(parent) || !contains(child) || child == root_node || child == parent) return false;
    // Only a node with children can be an ancestor of another: fresh nodes link at once.
    if (nodes_[child].first_child == no_node) return true;
    return !is_inclusive_ancestor(child, parent);
}

// Does no checks: `next` must be a child of `parent` or no_node, and must not be `child`, which
// would end up linked to itself. Callers rule these out beforehand.
void Dom::link_before(NodeId parent, NodeId next, NodeId child) {
    // Must come before the neighbours are read. Appending b again to a parent holding a and b
    // would otherwise find b as the last child and make it its own previous sibling.
    detach(child);
    Node& c = nodes_[child];
    Node& p = nodes_[parent];
    c.parent = parent;
    c.next = next;
    if (next == no_node) {
        c.prev = p.last_child;
        if (p.last_child != no_node)
            nodes_[p.last_child].next = child;
        else
            p.first_child = child;
        p.last_child = child;
    } else {
        Node& nx = nodes_[next];
        c.prev = nx.prev;
        if (nx.prev != no_node)
            nodes_[nx.prev].next = child;
        else
            p.first_child = child;
        nx.prev = child;
    }
}

bool Dom::append_child(NodeId parent, NodeId child) {
    if (!can_link(parent, child)) return false;
    link_before(parent, no_node, child);
    return true;
}

bool Dom::prepend_child(NodeId parent, NodeId child) {
    if (!can_link(parent, child)) return false;
    // Already in place; going on would pass the same node as `child` and `next` to link_before.
    if (nodes_[parent].first_child == child) return true;
    link_before(parent, nodes_[parent].first_child, child);
    return true;
}

bool Dom::insert_before(NodeId reference, NodeId node) {
    const NodeId parent = this->parent(reference);
    if (parent == no_node || node == reference || !can_link(parent, node)) return false;
    link_before(parent, reference, node);
    return true;
}

// Expressed as an insertion before the following sibling; when there is none, no_node makes
// link_before append.
bool Dom::insert_after(NodeId reference, NodeId node) {
    const NodeId parent = this->parent(reference);
    if (parent == no_node || node == reference || !can_link(parent, node)) return false;
    NodeId next = nodes_[reference].next;
    // The node already follows the reference, and linking it before itself would corrupt the
    // sibling chain.
    if (next == node) return true;
    link_before(parent, next, node);
    return true;
}

// Unlinks the node from its parent and siblings only; its children stay attached below it. For a
// node without a parent it does nothing.
void Dom::detach(NodeId id) {
    if (!contains(id)) return;
    Node& n = nodes_[id];
    if (n.parent == no_node) return;
    Node& p = nodes_[n.parent];
    if (n.prev != no_node)
        nodes_[n.prev].next = n.next;
    else
        p.first_child = n.next;
    if (n.next != no_node)
        nodes_[n.next].prev = n.prev;
    else
        p.last_child = n.prev;
    n.parent = n.prev = n.next = no_node;
}

// The children are unlinked, not erased: their ids and subtrees remain usable.
void Dom::remove_children(NodeId id) {
    while (first_child(id) != no_node) detach(first_child(id));
}

// The old node marks the place, so it is detached only after the replacement is in. If the
// insertion is refused, the old node stays where it was.
bool Dom::replace(NodeId old, NodeId replacement) {
    if (old == replacement) return contains(old);
    if (!insert_before(old, replacement)) return false;
    detach(old);
    return true;
}

// The wrapper takes the place of the node, which then becomes its last child, after any children
// the wrapper already had.
bool Dom::wrap(NodeId node, NodeId wrapper) {
    if (node == wrapper || !insert_before(node, wrapper)) return false;
    // Needs no can_link check: the wrapper now stands beside the node, so it cannot be inside it.
    link_before(wrapper, no_node, node);
    return true;
}

// Each first child in turn is put directly before the node, so the children keep their order. The
// node ends up detached and empty.
bool Dom::unwrap(NodeId node) {
    const NodeId parent = this->parent(node);
    if (parent == no_node) return false;
    while (NodeId child = first_child(node)) link_before(parent, node, child);
    detach(node);
    return true;
}

void Dom::set_attr(NodeId id, std::string_view name, std::string value) {
    Attribute a;
    a.name = name;
    a.value = std::move(value);
    set_attr(id, std::move(a));
}

void Dom::set_attr(NodeId id, Attribute attribute) {
    // Nodes of other kinds are silently left alone.
    if (!is_element(id)) return;
    base::html::set_attr(nodes_[id].attrs, std::move(attribute));
}

bool Dom::remove_attr(NodeId id, std::string_view name) {
    if (!is_element(id)) return false;
    return base::html::remove_attr(nodes_[id].attrs, name);
}

void Dom::set_text(NodeId id, std::string text) {
    const NodeKind k = kind(id);
    if (k == NodeKind::Text || k == NodeKind::Comment || k == NodeKind::ProcessingInstruction) {
        nodes_[id].text = std::move(text);
    }
}

// Elements and roots have all their children replaced by one text node, or by nothing when the
// text is empty. Other kinds go to set_text, which leaves a doctype as it is.
void Dom::set_text_content(NodeId id, std::string text) {
    if (!contains(id)) return;
    const NodeKind k = kind(id);
    if (k != NodeKind::Element && k != NodeKind::Document && k != NodeKind::Fragment) {
        set_text(id, std::move(text));
        return;
    }
    remove_children(id);
    if (!text.empty()) link_before(id, no_node, create_text(std::move(text)));
}

// Rebuilds the subtree of `node` in this arena, one node at a time in document order;
// `transfer(source_id)` gives the new node's value.
template <class Transfer>
NodeId Dom::transfer_subtree(Transfer&& transfer, NodeId node) {
    // The copy of the top node is returned unlinked; placing it is up to the caller.
    const NodeId top = push(transfer(node));
    // Pairs of (source node, copy); the walk descends through first children and climbs
    // back through parents, so it needs no stack.
    auto source_first_child = [&](NodeId n) { return transfer.source().first_child(n); };
    auto source_next = [&](NodeId n) { return transfer.source().next_sibling(n); };
    auto source_parent = [&](NodeId n) { return transfer.source().parent(n); };
    NodeId src = source_first_child(node);
    NodeId dst_parent = top;
    while (src != no_node) {
        const NodeId copy = push(transfer(src));
        link_before(dst_parent, no_node, copy);
        if (NodeId child = source_first_child(src)) {
            src = child;
            dst_parent = copy;
            continue;
        }
        // Source and copy climb in step, so `dst_parent` stays the copy of the parent of `src`.
        // For p holding b (with text x) and then y: after x, `src` rises to b and `dst_parent` to
        // the copy of p, where y is then linked. Reaching `node` ends the walk before its own
        // siblings are touched.
        while (src != node && source_next(src) == no_node) {
            src = source_parent(src);
            if (src == node) break;
            dst_parent = nodes_[dst_parent].parent;
        }
        if (src == node) break;
        src = source_next(src);
    }
    return top;
}

// Returns the id the node has in this tree, unlinked. Within one tree that is the same id; from
// another tree the subtree gets new ids and the old ones then name blank nodes. A root is refused.
NodeId Dom::adopt(Dom& source, NodeId node) {
    if (!source.contains(node) || node == root_node) return no_node;
    if (&source == this) {
        detach(node);
        return node;
    }
    source.detach(node);
    struct Move {
        Dom& from;
        const Dom& source() const { return from; }
        // Takes the contents but leaves the links of the source node in place, because
        // transfer_subtree still walks through them. The links of the new node are set by
        // link_before.
        Node operator()(NodeId id) {
            Node& s = from.nodes_[id];
            Node out;
            out.kind = s.kind;
            out.ns = s.ns;
            out.name = std::move(s.name);
            out.text = std::move(s.text);
            out.attrs = std::move(s.attrs);
            return out;
        }
    };
    const NodeId top = transfer_subtree(Move{source}, node);
    // The moved nodes stay in the source arena, unlinked and empty.
    std::vector<NodeId> moved{node};
    // The ids are gathered before any node is blanked, because blanking clears the links by which
    // the subtree is reached.
    for (NodeId n : source.descendants(node)) moved.push_back(n);
    for (NodeId n : moved) source.nodes_[n] = Node{};
    return top;
}

NodeId Dom::import_copy(const Dom& source, NodeId node) {
    if (!source.contains(node) || node == root_node) return no_node;
    struct Copy {
        const Dom& from;
        const Dom& source() const { return from; }
        // The links are not copied: they are ids of the source tree and would point at unrelated
        // nodes here.
        Node operator()(NodeId id) const {
            const Node& s = from.nodes_[id];
            Node out;
            out.kind = s.kind;
            out.ns = s.ns;
            out.name = s.name;
            out.text = s.text;
            out.attrs = s.attrs;
            return out;
        }
    };
    // Copying from this arena into itself must not read nodes while the vector grows.
    if (&source == this) {
        // Copies the whole tree, not just the subtree; positions are the same in the copy, so
        // `node` names the same node there.
        const Dom snapshot = *this;
        return transfer_subtree(Copy{snapshot}, node);
    }
    return transfer_subtree(Copy{source}, node);
}

// With `before`, `parent` is not the new parent but the sibling the children are put in front of,
// so it must have a parent itself. Otherwise they are appended to its children. Both ways keep
// their order.
void Dom::adopt_children(Dom& source, NodeId source_parent, NodeId parent, bool before) {
    if (!contains(parent) || (before && this->parent(parent) == no_node)) return;
    while (NodeId child = source.first_child(source_parent)) {
        const NodeId moved = &source == this ? child : adopt(source, child);
        const bool linked = before ? insert_before(parent, moved) : append_child(parent, moved);
        // Within one arena a move into the moved node's own subtree is refused and the node
        // stays where it is; stop there.
        if (!linked && &source == this) return;
    }
}

}  // namespace base::html
