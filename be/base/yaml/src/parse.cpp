// libyaml's event stream into a node tree, with the checks the tree needs: unique keys,
// known and non-recursive aliases, a depth limit and an alias-expansion budget.

#include <yaml.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/yaml/yaml.hpp"
#include "core_schema.hpp"

namespace base::yaml {
namespace {

constexpr std::string_view core_tag_prefix = "tag:yaml.org,2002:";

Mark mark_of(const yaml_mark_t& m) { return Mark{m.line + 1, m.column + 1}; }

std::string at(const Mark& m) { return " at line " + std::to_string(m.line) + " column " + std::to_string(m.column); }

ParseError error_at(std::string message, const Mark& m) { return ParseError{std::move(message) + at(m), m}; }

class Parser {
public:
    explicit Parser(std::string_view text) {
        ok_ = yaml_parser_initialize(&parser_) != 0;
        if (ok_)
            yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    ~Parser() {
        if (ok_) yaml_parser_delete(&parser_);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // The next event, or the parser's complaint.
    std::expected<bool, ParseError> next(yaml_event_t& event) {
        if (!ok_) return std::unexpected(ParseError{"cannot initialise the YAML parser", {}});
        if (yaml_parser_parse(&parser_, &event) == 0) return std::unexpected(complaint());
        return true;
    }

private:
    ParseError complaint() const {
        std::string message = parser_.problem ? parser_.problem : "invalid YAML";
        Mark m;
        if (parser_.error == YAML_READER_ERROR) {
            message += " at position " + std::to_string(parser_.problem_offset);
        } else if (parser_.error == YAML_SCANNER_ERROR || parser_.error == YAML_PARSER_ERROR) {
            m = mark_of(parser_.problem_mark);
            message += at(m);
        }
        if (parser_.context) {
            message += ", ";
            message += parser_.context;
            Mark c = mark_of(parser_.context_mark);
            if (c.line != m.line || c.column != m.column) message += at(c);
        }
        return ParseError{std::move(message), m};
    }

    yaml_parser_t parser_{};
    bool ok_ = false;
};

struct EventGuard {
    yaml_event_t event{};
    EventGuard() = default;
    EventGuard(const EventGuard&) = delete;
    EventGuard& operator=(const EventGuard&) = delete;
    ~EventGuard() { yaml_event_delete(&event); }
    void reset() {
        yaml_event_delete(&event);
        event = yaml_event_t{};
    }
};

std::string c_text(const yaml_char_t* s) { return s ? reinterpret_cast<const char*>(s) : std::string(); }

std::string tag_for_error(const std::string& tag) {
    if (tag.starts_with(core_tag_prefix)) return "!!" + tag.substr(core_tag_prefix.size());
    return tag;
}

struct Anchored {
    Node node;
    std::size_t nodes = 0;   // nodes in the subtree
    std::size_t height = 0;  // nesting levels of collections in the subtree
};

// A collection being built.
struct Frame {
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
        Parser parser(text);
        EventGuard guard;
        bool seen_document = false;
        std::optional<Node> root;
        for (;;) {
            guard.reset();
            if (auto r = parser.next(guard.event); !r) return std::unexpected(r.error());
            const yaml_event_t& e = guard.event;
            switch (e.type) {
                case YAML_STREAM_START_EVENT:
                case YAML_DOCUMENT_END_EVENT:
                case YAML_NO_EVENT: break;
                case YAML_STREAM_END_EVENT: return root ? std::move(*root) : Node{};
                case YAML_DOCUMENT_START_EVENT:
                    if (seen_document)
                        return std::unexpected(error_at("more than one document", mark_of(e.start_mark)));
                    seen_document = true;
                    anchors_.clear();
                    break;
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
                    if (auto r = place(std::move(f.node), f.anchor, f.nodes, f.height, root); !r)
                        return std::unexpected(r.error());
                    break;
                }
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
        bool plain = s.style == YAML_PLAIN_SCALAR_STYLE;
        std::optional<detail::Typed> typed;
        if (node.tag.starts_with(core_tag_prefix)) {
            auto suffix = std::string_view(node.tag).substr(core_tag_prefix.size());
            typed = detail::type_tagged(suffix, node.text);
            if (!typed)
                return std::unexpected(error_at(
                    "invalid value for tag " + tag_for_error(node.tag) + ": \"" + node.text + "\"", node.mark));
        } else if (plain && node.tag != "!") {
            typed = detail::type_plain(node.text);
        } else {
            typed = detail::Typed{Node::Kind::String, node.text};
        }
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
        const Anchored& a = it->second;
        expanded_nodes_ += a.nodes;
        if (expanded_nodes_ > options_.alias_base_budget + options_.alias_factor * written_nodes_)
            return std::unexpected(error_at("alias expansion limit exceeded", m));
        if (stack_.size() + a.height > options_.max_depth)
            return std::unexpected(error_at("recursion limit exceeded", m));
        Node copy = a.node;
        return place(std::move(copy), {}, a.nodes, a.height, root);
    }

    // Puts a finished node into its parent (or makes it the root) and records its anchor.
    std::expected<void, ParseError> place(Node node, const std::string& anchor, std::size_t nodes, std::size_t height,
                                          std::optional<Node>& root) {
        if (!anchor.empty()) anchors_[anchor] = Anchored{node, nodes, height};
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
