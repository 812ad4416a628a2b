#pragma once
// Regular expressions written by template authors: RE2 syntax, Perl classes (\d, \w, \s, \b and
// their negations) with their Unicode meaning, and no runaway on hostile patterns or texts.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "base/regex/matches.hpp"

namespace base::regex {

class AuthorPattern {
public:
    // Fails with the syntax error when RE2 does not accept `pattern`.
    static Result<AuthorPattern> compile(std::string_view pattern);

    AuthorPattern(AuthorPattern&&) noexcept;
    AuthorPattern& operator=(AuthorPattern&&) noexcept;
    ~AuthorPattern();

    // Whether the pattern matches somewhere in `text`.
    Result<bool> search(std::string_view text) const;
    // The leftmost match starting at or after byte `from` (text before it still counts for
    // ^, \b and \B); nothing when there is none. The views point into `text`.
    Result<std::optional<Groups>> find(std::string_view text, std::size_t from) const;

    // Capturing groups, the whole match not counted.
    std::size_t group_count() const;
    std::optional<std::size_t> group_index(std::string_view name) const;

private:
    struct Impl;
    explicit AuthorPattern(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace base::regex
