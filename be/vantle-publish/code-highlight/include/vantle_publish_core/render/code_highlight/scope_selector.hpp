#pragma once
// TextMate scope selectors ("L:source.js -comment, (string | meta.tag) text.html") matched
// against a stack of scope names, outermost first.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_publish_core::render::code_highlight {

class ScopeSelector {
public:
    // Which of two matches at one place wins: an "L:" selector's before the grammar's own rules,
    // an "R:" or plain one after them.
    enum class Priority { Left, Normal, Right };

    // The comma-separated selectors of a text, each with its priority; unusable parts give none.
    static std::vector<ScopeSelector> parse_list(std::string_view text);

    bool matches(const std::vector<std::string_view>& scopes) const;
    Priority priority() const { return priority_; }

    // Matching a stack that grows one scope at a time, in time that does not grow with its depth:
    // a state of `state_size()` counters, all 0 for the empty stack, that `advance` moves on by the
    // scope pushed. A caller that pops scopes keeps the state of each level.
    std::size_t state_size() const { return nodes_.size(); }
    void advance(std::span<std::uint32_t> state, std::string_view scope) const;
    // As matches(scopes) for the stack that the state has seen.
    bool matches(std::span<const std::uint32_t> state) const;

private:
    enum class Kind { Path, Not, All, Any };
    struct Node {
        Kind kind = Kind::Path;
        std::vector<std::string> path;      // Path: scope prefixes in stack order
        std::vector<std::size_t> operands;  // Not: one; All, Any: several
    };
    class Reader;

    template <class PathMatches>
    bool evaluate(std::size_t node, const PathMatches& path_matches) const;

    std::vector<Node> nodes_;  // the root is the last
    Priority priority_ = Priority::Normal;
};

}  // namespace vantle_publish_core::render::code_highlight
