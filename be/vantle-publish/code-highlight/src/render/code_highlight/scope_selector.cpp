/*
 * Parses scope selectors and tests them against a stack of scopes. Text becomes tokens, and a
 * recursive descent reader turns these into nodes that refer to each other by index. Operands are
 * stored before the node that uses them, so the root is the last node and evaluation starts there.
 * A stack can be tested whole, or scope by scope through counters that advance updates; both ways
 * share evaluate and give the same answer.
 */
#include "vantle_publish_core/render/code_highlight/scope_selector.hpp"

#include <optional>

namespace vantle_publish_core::render::code_highlight {

namespace {

// The hyphen is missing here because it may continue a name but not start one, where it means
// "not".
bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == ':';
}

// Tokens: "L:" and "R:", names ([\w.:][\w.:-]*), and the single characters , | - ( ).
std::vector<std::string_view> tokens_of(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Tested before names, since "L" and ":" are both name characters. "L:source.js -comment"
        // gives "L:", "source.js", "-" and "comment", while "a-b" stays one name.
        if ((c == 'L' || c == 'R') && i + 1 < text.size() && text[i + 1] == ':') {
            out.push_back(text.substr(i, 2));
            i += 2;
        } else if (word_char(c)) {
            std::size_t end = i + 1;
            while (end < text.size() && (word_char(text[end]) || text[end] == '-')) {
                ++end;
            }
            out.push_back(text.substr(i, end - i));
            i = end;
        } else if (c == ',' || c == '|' || c == '-' || c == '(' || c == ')') {
            out.push_back(text.substr(i, 1));
            ++i;
        } else {
            // Spaces and unknown characters separate tokens and are otherwise dropped.
            ++i;
        }
    }
    return out;
}

bool is_name(std::string_view token) { return !token.empty() && word_char(token.front()); }

// A scope of the stack matches a selector name equal to it or to one of its dotted prefixes.
bool scope_matches(std::string_view scope, std::string_view name) {
    // "string" matches "string" and "string.quoted" but not "strings".
    return scope.starts_with(name) && (scope.size() == name.size() || scope[name.size()] == '.');
}

}  // namespace

// Call write_to before parsing, because add stores nodes through that pointer. The selector must
// stay in place until its parse is finished.
class ScopeSelector::Reader {
public:
    explicit Reader(std::vector<std::string_view> tokens) : tokens_(std::move(tokens)) {}

    void write_to(ScopeSelector& out) { out_ = &out; }
    bool at_end() const { return pos_ >= tokens_.size(); }
    // Gives an empty token at the end, so the parsing methods can compare without checking for the
    // end first.
    std::string_view peek() const { return at_end() ? std::string_view() : tokens_[pos_]; }
    void skip() { ++pos_; }

    // name+ | "-" operand | "(" any ")"
    std::optional<std::size_t> operand(std::size_t depth) {
        if (depth > max_depth) {
            return std::nullopt;
        }
        const std::string_view t = peek();
        if (t == "-") {
            skip();
            auto inner = operand(depth + 1);
            if (!inner) {
                return std::nullopt;
            }
            return add(Node{.kind = Kind::Not, .path = {}, .operands = {*inner}});
        }
        if (t == "(") {
            skip();
            auto inner = any(depth + 1);
            // A missing ")" is accepted, and the group then ends with the text.
            if (peek() == ")") {
                skip();
            }
            return inner;
        }
        if (is_name(t)) {
            Node node;
            // Names in a row form one path node, so "source string" asks for both in that order.
            while (is_name(peek())) {
                node.path.emplace_back(peek());
                skip();
            }
            return add(std::move(node));
        }
        return std::nullopt;
    }

    // operand*, all of them
    std::optional<std::size_t> all(std::size_t depth) {
        // Stops at the first token that starts no operand and leaves it to the caller. With no
        // operands the node counts as true in evaluate.
        Node node{.kind = Kind::All, .path = {}, .operands = {}};
        while (auto o = operand(depth)) {
            node.operands.push_back(*o);
        }
        return add(std::move(node));
    }

    // all ("," | "|" all)*, any of them
    std::optional<std::size_t> any(std::size_t depth) {
        if (depth > max_depth) {
            return std::nullopt;
        }
        Node node{.kind = Kind::Any, .path = {}, .operands = {}};
        while (true) {
            // The result of all can be used unchecked, since it returns an index even when it read
            // nothing.
            node.operands.push_back(*all(depth + 1));
            if (peek() == "," || peek() == "|") {
                skip();
                continue;
            }
            break;
        }
        return add(std::move(node));
    }

private:
    // Bounds the recursion. A parenthesis goes two levels down and a "-" one, so 32 nested
    // parentheses still parse and the 33rd gives no operand.
    static constexpr std::size_t max_depth = 64;

    // For "a -b" the nodes are path a at 0, path b at 1, Not at 2 and All at 3, the root.
    std::size_t add(Node node) {
        out_->nodes_.push_back(std::move(node));
        return out_->nodes_.size() - 1;
    }

    std::vector<std::string_view> tokens_;
    std::size_t pos_ = 0;
    ScopeSelector* out_ = nullptr;
};

// A comma outside parentheses starts a new selector with its own priority, while one inside
// separates alternatives of the same selector. Blank text gives an empty list.
std::vector<ScopeSelector> ScopeSelector::parse_list(std::string_view text) {
    std::vector<ScopeSelector> out;
    Reader reader(tokens_of(text));
    while (!reader.at_end()) {
        ScopeSelector selector;
        reader.write_to(selector);
        if (reader.peek() == "L:" || reader.peek() == "R:") {
            selector.priority_ = reader.peek() == "L:" ? Priority::Left : Priority::Right;
            reader.skip();
        }
        reader.all(0);
        out.push_back(std::move(selector));
        // Any other leftover token ends the list; the selectors read so far are returned.
        if (reader.peek() != ",") {
            break;
        }
        reader.skip();
    }
    return out;
}

// The selector's node `index` with each path node's match answered by `path_matches(i)`.
template <class PathMatches>
bool ScopeSelector::evaluate(std::size_t index, const PathMatches& path_matches) const {
    const Node& node = nodes_[index];
    switch (node.kind) {
        case Kind::Path: return path_matches(index);
        case Kind::Not: return !evaluate(node.operands.front(), path_matches);
        case Kind::All:
            for (std::size_t o : node.operands) {
                if (!evaluate(o, path_matches)) {
                    return false;
                }
            }
            return true;
        case Kind::Any:
            for (std::size_t o : node.operands) {
                if (evaluate(o, path_matches)) {
                    return true;
                }
            }
            return false;
    }
    return false;
}

// Looks for the names in order with gaps allowed: "source string" matches source.js, meta.x,
// string.quoted. A scope serves one name of a path at most. Taking the first fit is enough, as it
// leaves the most scopes for the names that follow. A selector without nodes matches nothing.
bool ScopeSelector::matches(const std::vector<std::string_view>& scopes) const {
    return !nodes_.empty() && evaluate(nodes_.size() - 1, [&](std::size_t index) {
        std::size_t next = 0;
        for (const std::string& name : nodes_[index].path) {
            while (next < scopes.size() && !scope_matches(scopes[next], name)) {
                ++next;
            }
            if (next == scopes.size()) {
                return false;
            }
            ++next;
        }
        return true;
    });
}

// A path matches when its names match scopes of the stack in order; taking each name at the first
// scope that matches it, as matches(scopes) does, the state counts the names taken so far.
void ScopeSelector::advance(std::span<std::uint32_t> state, std::string_view scope) const {
    // `state` needs a counter for each node, zero before the first scope, and scopes must come in
    // stack order. For "source string" the counter goes 1, 1, 2 over source.js, meta.x,
    // string.quoted. Counters do not go down, so returning to a shorter stack takes a saved copy
    // of the state.
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const Node& node = nodes_[i];
        if (node.kind == Kind::Path && state[i] < node.path.size() && scope_matches(scope, node.path[state[i]])) {
            ++state[i];
        }
    }
}

// A path holds once its counter has reached the number of its names. Counters of other node kinds
// stay unused.
bool ScopeSelector::matches(std::span<const std::uint32_t> state) const {
    return !nodes_.empty() &&
           evaluate(nodes_.size() - 1, [&](std::size_t index) { return state[index] == nodes_[index].path.size(); });
}

}  // namespace vantle_publish_core::render::code_highlight
