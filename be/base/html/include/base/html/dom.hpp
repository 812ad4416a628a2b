#pragma once
// An HTML document tree in one arena: nodes addressed by stable ids, elements with
// attribute lists kept in qualified-name order, mutation and moves between trees.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base::html {

// 1 is the root; 0 is never a node. An id stays valid for the life of its Dom: a node
// that is detached leaves its place in the tree but stays in the arena.
using NodeId = std::uint32_t;
inline constexpr NodeId no_node = 0;
inline constexpr NodeId root_node = 1;

enum class NodeKind : std::uint8_t {
    None,  // what an id outside the arena reads as
    Document,
    Fragment,
    Element,
    Text,
    Comment,
    Doctype,
    ProcessingInstruction,
};

enum class Namespace : std::uint8_t { Html, Svg, MathMl };

// Namespaces an attribute can have in HTML content.
enum class AttrNamespace : std::uint8_t { None, XLink, Xml, Xmlns };

struct Attribute {
    AttrNamespace ns = AttrNamespace::None;
    std::string name;  // local name
    std::string value;

    // "xlink", "xml", "xmlns", or empty for no prefix.
    std::string_view prefix() const;
    // The name as the serialiser writes it: "href", "xlink:href", "xmlns:x".
    std::string qualified_name() const;
};

// The attribute order: no prefix before any prefix, then prefix, namespace text, local name,
// byte by byte.
bool attribute_less(const Attribute& a, const Attribute& b);

class Dom {
public:
    // An empty fragment.
    Dom() : Dom(NodeKind::Fragment) {}
    // An empty tree whose root is a document node.
    static Dom document();
    // An empty tree whose root is a document-fragment node.
    static Dom fragment();

    Dom(const Dom&) = default;
    Dom& operator=(const Dom&) = default;
    Dom(Dom&&) noexcept = default;
    Dom& operator=(Dom&&) noexcept = default;

    NodeId root() const { return root_node; }
    // Number of ids in use (the largest valid id).
    std::size_t size() const { return nodes_.size() - 1; }
    bool contains(NodeId id) const { return id != no_node && id < nodes_.size(); }

    // Reading. Ids outside the arena read as an empty node of kind None.
    NodeKind kind(NodeId id) const { return at(id).kind; }
    bool is_element(NodeId id) const { return kind(id) == NodeKind::Element; }
    bool is_text(NodeId id) const { return kind(id) == NodeKind::Text; }
    // Element local name ("div"), doctype name, processing-instruction target; else empty.
    std::string_view name(NodeId id) const { return at(id).name; }
    Namespace ns(NodeId id) const { return at(id).ns; }
    bool is_html_element(NodeId id, std::string_view local) const;
    // Text and comment data, processing-instruction data; else empty.
    std::string_view text(NodeId id) const { return at(id).text; }
    std::span<const Attribute> attrs(NodeId id) const { return at(id).attrs; }
    // The value of the attribute with no namespace and this name.
    std::optional<std::string_view> attr(NodeId id, std::string_view name) const;
    bool has_attr(NodeId id, std::string_view name) const { return attr(id, name).has_value(); }
    // Whether the blank-separated tokens of `class` include this one.
    bool has_class(NodeId id, std::string_view token) const;
    // Every text node below the node, in document order, with nothing between them.
    std::string text_content(NodeId id) const;
    void append_text_content(NodeId id, std::string& out) const;

    NodeId parent(NodeId id) const { return at(id).parent; }
    NodeId first_child(NodeId id) const { return at(id).first_child; }
    NodeId last_child(NodeId id) const { return at(id).last_child; }
    NodeId prev_sibling(NodeId id) const { return at(id).prev; }
    NodeId next_sibling(NodeId id) const { return at(id).next; }
    // The nearest element among the previous / next siblings, or no_node.
    NodeId prev_element_sibling(NodeId id) const;
    NodeId next_element_sibling(NodeId id) const;
    // Whether `ancestor` is `id` itself or one of its ancestors.
    bool is_inclusive_ancestor(NodeId ancestor, NodeId id) const;
    // Node after `id` in document order, staying within `scope` (whose own id ends the walk).
    NodeId next_in_order(NodeId id, NodeId scope) const;

    class ChildRange;
    class DescendantRange;
    ChildRange children(NodeId id) const;
    // Pre-order below the node, the node itself excluded.
    DescendantRange descendants(NodeId id) const;

    // Creating detached nodes.
    NodeId create_element(std::string_view local_name, Namespace ns = Namespace::Html);
    // Attributes are sorted into the list order; of equal names the first one stays.
    NodeId create_element(std::string_view local_name, std::vector<Attribute> attrs, Namespace ns = Namespace::Html);
    NodeId create_text(std::string text);
    NodeId create_comment(std::string text);
    NodeId create_doctype(std::string name);
    NodeId create_processing_instruction(std::string target, std::string data);

    // Linking. Each moves a node that is attached elsewhere. They refuse (return false) for
    // ids outside the arena, the root as the moved node, and moves that would put a node
    // inside itself.
    bool append_child(NodeId parent, NodeId child);
    bool prepend_child(NodeId parent, NodeId child);
    bool insert_before(NodeId reference, NodeId node);  // reference must have a parent
    bool insert_after(NodeId reference, NodeId node);
    // Unlinks the node from its parent and siblings; it keeps its own subtree.
    void detach(NodeId id);
    // Detaches every child, first child first.
    void remove_children(NodeId id);
    // `replacement` takes the place of `old`, which is detached.
    bool replace(NodeId old, NodeId replacement);
    // Puts `wrapper` where `node` is and `node` inside it as its last child.
    bool wrap(NodeId node, NodeId wrapper);
    // Moves the children of `node` to its place, then detaches it.
    bool unwrap(NodeId node);

    // Attributes (elements only; no-ops on other nodes).
    // Bisects the list: an existing attribute keeps its place, a new one is inserted in order.
    void set_attr(NodeId id, std::string_view name, std::string value);
    void set_attr(NodeId id, Attribute attribute);
    bool remove_attr(NodeId id, std::string_view name);
    // Data of a text, comment or processing-instruction node.
    void set_text(NodeId id, std::string text);
    // Replaces the children of `id` by one text node (none for an empty text).
    void set_text_content(NodeId id, std::string text);

    // Moves the subtree of `node` out of `source` into this arena, returning the new
    // (detached) id; `node` is detached from `source` and its nodes are left empty.
    // With `source` being this Dom, the node is only detached and keeps its id.
    NodeId adopt(Dom& source, NodeId node);
    // Copies the subtree of `node` of `source` into this arena, returning the new id.
    NodeId import_copy(const Dom& source, NodeId node);
    // Moves every child of `source_parent` of `source` to the end of `parent`'s children,
    // or, with `before` set, to just before `parent` (as its preceding siblings), in order.
    void adopt_children(Dom& source, NodeId source_parent, NodeId parent, bool before = false);

private:
    struct Node {
        NodeKind kind = NodeKind::None;
        Namespace ns = Namespace::Html;
        NodeId parent = no_node;
        NodeId first_child = no_node;
        NodeId last_child = no_node;
        NodeId prev = no_node;
        NodeId next = no_node;
        std::string name;
        std::string text;
        std::vector<Attribute> attrs;
    };

    explicit Dom(NodeKind root_kind);
    const Node& at(NodeId id) const { return id < nodes_.size() ? nodes_[id] : nodes_[0]; }
    NodeId push(Node node);
    bool can_link(NodeId parent, NodeId child) const;
    void link_before(NodeId parent, NodeId next, NodeId child);
    template <class Transfer>
    NodeId transfer_subtree(Transfer&& transfer, NodeId node);

    // nodes_[0] is the inert node that ids outside the arena read as.
    std::vector<Node> nodes_;

    friend class DomBuilder;
};

class Dom::ChildRange {
public:
    class iterator {
    public:
        using value_type = NodeId;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const Dom* dom, NodeId id) : dom_(dom), id_(id) {}
        NodeId operator*() const { return id_; }
        iterator& operator++() {
            id_ = dom_->next_sibling(id_);
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& other) const { return id_ == other.id_; }

    private:
        const Dom* dom_ = nullptr;
        NodeId id_ = no_node;
    };
    ChildRange(const Dom* dom, NodeId parent) : dom_(dom), parent_(parent) {}
    iterator begin() const { return {dom_, dom_->first_child(parent_)}; }
    iterator end() const { return {dom_, no_node}; }

private:
    const Dom* dom_;
    NodeId parent_;
};

class Dom::DescendantRange {
public:
    class iterator {
    public:
        using value_type = NodeId;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const Dom* dom, NodeId id, NodeId scope) : dom_(dom), id_(id), scope_(scope) {}
        NodeId operator*() const { return id_; }
        iterator& operator++() {
            id_ = dom_->next_in_order(id_, scope_);
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& other) const { return id_ == other.id_; }

    private:
        const Dom* dom_ = nullptr;
        NodeId id_ = no_node;
        NodeId scope_ = no_node;
    };
    DescendantRange(const Dom* dom, NodeId scope) : dom_(dom), scope_(scope) {}
    iterator begin() const { return {dom_, dom_->first_child(scope_), scope_}; }
    iterator end() const { return {dom_, no_node, scope_}; }

private:
    const Dom* dom_;
    NodeId scope_;
};

inline Dom::ChildRange Dom::children(NodeId id) const { return {this, id}; }
inline Dom::DescendantRange Dom::descendants(NodeId id) const { return {this, id}; }

}  // namespace base::html
