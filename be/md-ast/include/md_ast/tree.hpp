#pragma once
// An arena tree: nodes live in one growing list, addressed by ids, linked to their parent,
// siblings and children. A detached node keeps its slot but is unreachable from the root.
// The list grows in chunks that double in size (base::mem::ChunkedStore), so nodes never move
// once made; small chunks are reused by the next tree the thread builds, and the large chunks of a
// long note's tree come in huge pages instead of being faulted in 4 KiB at a time.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/mem/chunked_store.hpp"

namespace md_ast::ast {

// 1 is the root; 0 is never a node.
using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0;

template <class T>
class ArenaTree {
public:
    explicit ArenaTree(T root) { create(std::move(root)); }
    ArenaTree(ArenaTree&&) noexcept = default;
    ArenaTree& operator=(ArenaTree&&) noexcept = default;

    NodeId root() const noexcept { return 1; }
    // Number of slots, detached nodes included.
    std::size_t capacity() const noexcept { return slots_.size(); }

    T& operator[](NodeId id) { return slot(id).value; }
    const T& operator[](NodeId id) const { return slot(id).value; }

    NodeId parent(NodeId id) const { return slot(id).parent; }
    NodeId prev_sibling(NodeId id) const { return slot(id).prev; }
    NodeId next_sibling(NodeId id) const { return slot(id).next; }
    NodeId first_child(NodeId id) const { return slot(id).first; }
    NodeId last_child(NodeId id) const { return slot(id).last; }

    // A node outside the tree, to be linked in later; made from the arguments of T's constructor.
    template <class... Args>
    NodeId create(Args&&... args) {
        slots_.emplace_back(std::in_place, std::forward<Args>(args)...);
        return static_cast<NodeId>(slots_.size());
    }
    template <class... Args>
    NodeId append(NodeId parent, Args&&... args) {
        NodeId id = create(std::forward<Args>(args)...);
        link_last(parent, id);
        return id;
    }
    NodeId prepend(NodeId parent, T&& value) {
        NodeId id = create(std::move(value));
        NodeId first = slot(parent).first;
        if (first == kNoNode)
            link_last(parent, id);
        else
            link_before(first, id);
        return id;
    }
    NodeId insert_before(NodeId sibling, T&& value) {
        NodeId id = create(std::move(value));
        link_before(sibling, id);
        return id;
    }
    NodeId insert_after(NodeId sibling, T&& value) {
        NodeId id = create(std::move(value));
        NodeId next = slot(sibling).next;
        if (next != kNoNode) {
            link_before(next, id);
        } else {
            link_last(slot(sibling).parent, id);
        }
        return id;
    }

    // Unlinks the node with its subtree.
    void detach(NodeId id) {
        Slot& s = slot(id);
        if (s.prev != kNoNode)
            slot(s.prev).next = s.next;
        else if (s.parent != kNoNode)
            slot(s.parent).first = s.next;
        if (s.next != kNoNode)
            slot(s.next).prev = s.prev;
        else if (s.parent != kNoNode)
            slot(s.parent).last = s.prev;
        s.parent = s.prev = s.next = kNoNode;
    }

    // Pre-order walk below and including `top`: visit(id, opening) is called with true when a
    // node opens and with false when it closes.
    template <class F>
    void traverse(NodeId top, F&& visit) const {
        NodeId id = top;
        while (true) {
            visit(id, true);
            if (NodeId child = slot(id).first; child != kNoNode) {
                id = child;
                continue;
            }
            while (true) {
                visit(id, false);
                if (id == top) return;
                if (NodeId next = slot(id).next; next != kNoNode) {
                    id = next;
                    break;
                }
                id = slot(id).parent;
            }
        }
    }

    // The ids of `top` and its descendants in pre-order.
    std::vector<NodeId> descendants(NodeId top) const {
        std::vector<NodeId> out;
        traverse(top, [&](NodeId id, bool opening) {
            if (opening) out.push_back(id);
        });
        return out;
    }

    std::size_t subtree_size(NodeId top) const {
        std::size_t n = 0;
        traverse(top, [&](NodeId, bool opening) { n += opening ? 1 : 0; });
        return n;
    }

private:
    struct Slot {
        template <class... Args>
        explicit Slot(std::in_place_t, Args&&... args) : value(std::forward<Args>(args)...) {}
        T value;
        NodeId parent = kNoNode, prev = kNoNode, next = kNoNode, first = kNoNode, last = kNoNode;
    };

    Slot& slot(NodeId id) { return slots_[id - 1]; }
    const Slot& slot(NodeId id) const { return slots_[id - 1]; }

    void link_last(NodeId parent, NodeId id) {
        Slot& p = slot(parent);
        Slot& s = slot(id);
        s.parent = parent;
        s.prev = p.last;
        s.next = kNoNode;
        if (p.last != kNoNode)
            slot(p.last).next = id;
        else
            p.first = id;
        p.last = id;
    }
    void link_before(NodeId sibling, NodeId id) {
        Slot& sib = slot(sibling);
        Slot& s = slot(id);
        s.parent = sib.parent;
        s.next = sibling;
        s.prev = sib.prev;
        if (sib.prev != kNoNode)
            slot(sib.prev).next = id;
        else if (sib.parent != kNoNode)
            slot(sib.parent).first = id;
        sib.prev = id;
    }

    // node id - 1. The first chunk holds 4096 nodes, the tree of a note of a few thousand
    // elements: a lookup there takes no chunk search.
    base::mem::ChunkedStore<Slot, 12> slots_;
};

}  // namespace md_ast::ast
