#pragma once
// Oniguruma patterns searched together: one regset search finds the leftmost match of all
// patterns (the first pattern on ties), under retry limits.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"

namespace vantle_publish_core::render::code_highlight {

struct RegexMatch {
    std::size_t pattern = 0;  // index among the patterns that compiled
    // Byte offsets of each group; -1 for a group that took no part.
    std::vector<std::pair<int, int>> groups;
    std::size_t start() const { return static_cast<std::size_t>(groups[0].first); }
    std::size_t end() const { return static_cast<std::size_t>(groups[0].second); }
};

struct RegexLimits {
    unsigned long retry_limit_in_match;
    unsigned long retry_limit_in_search;
};

class RegexSet {
public:
    // Patterns that do not compile are left out; `kept` receives the indexes of those that did.
    static std::unique_ptr<RegexSet> compile(const std::vector<std::string>& sources,
                                             std::vector<std::size_t>* kept, const RegexLimits& limits);
    ~RegexSet();
    RegexSet(const RegexSet&) = delete;
    RegexSet& operator=(const RegexSet&) = delete;

    // The leftmost match starting in [from, to] of the line into `out`; false when nothing matches.
    base::Result<bool> search(std::string_view line, std::size_t from, std::size_t to, RegexMatch& out) const;
    std::size_t size() const;

    struct State;

private:
    explicit RegexSet(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The text as a pattern that matches it literally.
std::string regex_literal(std::string_view text);
// Replaces \1 to \9 by the literal text of those groups.
std::string substitute_back_references(std::string_view regex, const std::vector<std::string>& groups);

}  // namespace vantle_publish_core::render::code_highlight
