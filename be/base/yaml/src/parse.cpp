// libyaml's event stream into a node tree, with the checks the tree needs: unique keys,
// known and non-recursive aliases, a depth limit and an alias-expansion budget.
//
// An anchor records where its node landed in the tree rather than a copy of it, so anchors
// nested in one another cost nothing until an alias copies one (and that copy is budgeted).

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/yaml/yaml.hpp"
#include "event_reader.hpp"

namespace base::yaml {
namespace {

using detail::c_text;
using detail::error_at;
using detail::mark_of;

// Where a finished node sits: a child of the collection numbered `parent` (or the root).
struct Place {
    static constexpr std::size_t root = SIZE_MAX;
    enum class Slot { Item, Key, Value };

    std::size_t parent = root;
    std::size_t index = 0;  // in the parent's items or entries
    Slot slot = Slot::Item;
};

struct Anchored {
    Place place;
    const Node* stable = nullptr;  // the node, once it no longer moves
    std::size_t nodes = 0;         // nodes in the subtree
    std::size_t height = 0;        // nesting levels of collections in the subtree
};

// A collection being built.
struct Frame {
    std::size_t serial = 0;  // collections are numbered in the order they open
    Node node;
    std::string anchor;
    std::size_t nodes = 1;
    std::size_t height = 1;
    std::optional<Node> key;  // mappings: the key waiting for its value
    std::unordered_set<std::string> keys;
};

class TreeBuilder {
public:
    explicit TreeBuilder(const Options& options) : options_(options) {}

    std::expected<Node, ParseError> run(std::string_view text) {
        detail::EventReader reader(text);
        std::optional<Node> root;
        for (;;) {
            auto next = reader.next_in_document();
            if (!next) return std::unexpected(std::move(next.error()));
            const yaml_event_t& e = **next;
            switch (e.type) {
                case YAML_STREAM_END_EVENT: return root ? std::move(*root) : Node{};
                case YAML_SCALAR_EVENT: {
                    auto node = scalar(e);
                    if (!node) return std::unexpected(node.error());
                    if (auto r = place(std::move(*node), c_text(e.data.scalar.anchor), 1, 0, root); !r)
                        return std::unexpected(r.error());
                    break;
                }
                case YAML_ALIAS_EVENT:
                    if (auto r = alias(e, root); !r) return std::unexpected(r.error());
                    break;
                case YAML_SEQUENCE_START_EVENT:
                case YAML_MAPPING_START_EVENT: {
                    bool is_map = e.type == YAML_MAPPING_START_EVENT;
                    Mark m = mark_of(e.start_mark);
                    if (stack_.size() + 1 > options_.max_depth)
                        return std::unexpected(error_at("recursion limit exceeded", m));
                    Frame f;
                    f.serial = placed_.size();
                    placed_.emplace_back();
                    f.node.kind = is_map ? Node::Kind::Mapping : Node::Kind::Sequence;
                    f.node.tag = c_text(is_map ? e.data.mapping_start.tag : e.data.sequence_start.tag);
                    f.node.mark = m;
                    f.anchor = c_text(is_map ? e.data.mapping_start.anchor : e.data.sequence_start.anchor);
                    if (!f.anchor.empty()) open_anchors_.insert(f.anchor);
                    ++written_nodes_;
                    stack_.push_back(std::move(f));
                    break;
                }
                case YAML_SEQUENCE_END_EVENT:
                case YAML_MAPPING_END_EVENT: {
                    Frame f = std::move(stack_.back());
                    stack_.pop_back();
                    if (!f.anchor.empty()) open_anchors_.erase(f.anchor);
                    if (auto r = place(std::move(f.node), f.anchor, f.nodes, f.height, root, f.serial); !r)
                        return std::unexpected(r.error());
                    break;
                }
                default: break;  // stream and document bounds: passed over by the reader
            }
        }
    }

private:
    std::expected<Node, ParseError> scalar(const yaml_event_t& e) {
        const auto& s = e.data.scalar;
        Node node;
        node.mark = mark_of(e.start_mark);
        node.tag = c_text(s.tag);
        node.text.assign(reinterpret_cast<const char*>(s.value), s.length);
        ++written_nodes_;
        auto typed = detail::type_scalar(e, node.tag, node.text);
        if (!typed) return std::unexpected(std::move(typed.error()));
        node.kind = typed->kind;
        node.scalar = std::move(typed->value);
        return node;
    }

    std::expected<void, ParseError> alias(const yaml_event_t& e, std::optional<Node>& root) {
        std::string name = c_text(e.data.alias.anchor);
        Mark m = mark_of(e.start_mark);
        if (open_anchors_.contains(name)) return std::unexpected(error_at("recursive alias `" + name + "`", m));
        auto it = anchors_.find(name);
        if (it == anchors_.end()) return std::unexpected(error_at("unknown anchor `" + name + "`", m));
        Anchored& a = it->second;
        expanded_nodes_ += a.nodes;
        if (expanded_nodes_ > options_.alias_base_budget + options_.alias_factor * written_nodes_)
            return std::unexpected(error_at("alias expansion limit exceeded", m));
        if (stack_.size() + a.height > options_.max_depth)
            return std::unexpected(error_at("recursion limit exceeded", m));
        Node copy = anchored(a);
        return place(std::move(copy), {}, a.nodes, a.height, root);
    }

    // The finished node an anchor names. An anchor is only aliased once its node is finished,
    // and then its chain of places leads up to a collection still open. A node whose own
    // collection is finished no longer moves (it lives in that collection's storage), so it is
    // looked up once.
    const Node& anchored(Anchored& a) const {
        if (a.stable) return *a.stable;
        std::vector<Place> path{a.place};
        const Frame* frame = nullptr;
        for (;;) {
            const std::size_t serial = path.back().parent;
            auto open = std::lower_bound(stack_.begin(), stack_.end(), serial,
                                         [](const Frame& f, std::size_t s) { return f.serial < s; });
            if (open != stack_.end() && open->serial == serial) {
                frame = &*open;
                break;
            }
            path.push_back(placed_[serial]);
        }
        const Node* node = &frame->node;
        for (auto step = path.rbegin(); step != path.rend(); ++step) {
            if (step->slot == Place::Slot::Item) {
                node = &node->items[step->index];
            } else if (step->slot == Place::Slot::Key && node == &frame->node &&
                       step->index == node->entries.size()) {
                node = &*frame->key;  // a key still waiting for its value
            } else {
                const Entry& e = node->entries[step->index];
                node = step->slot == Place::Slot::Key ? &e.key : &e.value;
            }
        }
        if (path.size() > 1) a.stable = node;
        return *node;
    }

    // Puts a finished node into its parent (or makes it the root) and records its anchor; a
    // collection gives its number so that anchors inside it can be found again.
    std::expected<void, ParseError> place(Node node, const std::string& anchor, std::size_t nodes, std::size_t height,
                                          std::optional<Node>& root, std::optional<std::size_t> serial = {}) {
        Place at;
        if (!stack_.empty()) {
            const Frame& parent = stack_.back();
            at.parent = parent.serial;
            if (parent.node.kind == Node::Kind::Sequence) {
                at.index = parent.node.items.size();
            } else {
                at.index = parent.node.entries.size();
                at.slot = parent.key ? Place::Slot::Value : Place::Slot::Key;
            }
        }
        if (serial) placed_[*serial] = at;
        if (!anchor.empty()) anchors_[anchor] = Anchored{at, nullptr, nodes, height};
        if (stack_.empty()) {
            root = std::move(node);
            return {};
        }
        Frame& parent = stack_.back();
        parent.nodes += nodes;
        parent.height = std::max(parent.height, height + 1);
        if (parent.node.kind == Node::Kind::Sequence) {
            parent.node.items.push_back(std::move(node));
            return {};
        }
        if (!parent.key) {
            if (node.is_scalar() && !parent.keys.insert(node.text).second)
                return std::unexpected(error_at("duplicate field `" + node.text + "`", node.mark));
            parent.key = std::move(node);
            return {};
        }
        parent.node.entries.push_back(Entry{std::move(*parent.key), std::move(node)});
        parent.key.reset();
        return {};
    }

    const Options& options_;
    std::vector<Frame> stack_;
    std::vector<Place> placed_;  // by collection number: where each finished collection sits
    std::map<std::string, Anchored, std::less<>> anchors_;
    std::set<std::string, std::less<>> open_anchors_;
    std::size_t written_nodes_ = 0;
    std::size_t expanded_nodes_ = 0;
};

}  // namespace

std::expected<Node, ParseError> parse_node(std::string_view text, const Options& options) {
    return TreeBuilder(options).run(text);
}

}  // namespace base::yaml
