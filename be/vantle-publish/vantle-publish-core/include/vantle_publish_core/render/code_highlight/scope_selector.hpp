#pragma once
// TextMate scope selectors ("L:source.js -comment, (string | meta.tag) text.html") matched
// against a stack of scope names, outermost first.

#include <cstddef>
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

private:
    enum class Kind { Path, Not, All, Any };
    struct Node {
        Kind kind = Kind::Path;
        std::vector<std::string> path;      // Path: scope prefixes in stack order
        std::vector<std::size_t> operands;  // Not: one; All, Any: several
    };
    class Reader;

    bool matches(std::size_t node, const std::vector<std::string_view>& scopes) const;

    std::vector<Node> nodes_;  // the root is the last
    Priority priority_ = Priority::Normal;
};

}  // namespace vantle_publish_core::render::code_highlight
