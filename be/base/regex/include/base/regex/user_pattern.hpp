#pragma once
// Regular expressions that users type into find and replace: PCRE2's backtracking syntax
// (look-arounds, back-references, inline flags such as "(?msi)"), over UTF-8 with Unicode classes,
// word boundaries and case folding, compiled to machine code where the platform allows. A match
// that would take more than 10,000,000 steps, 64 MiB of backtracking memory or 8 MiB of the
// compiled code's stack fails with "regular expression is too costly for this text" instead of
// running on; a hostile pattern cannot hang or exhaust the process.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "base/err/error.hpp"
#include "base/regex/matches.hpp"

namespace base::regex {

class UserPattern {
public:
    // Fails with PCRE2's words, as "missing closing parenthesis".
    static Result<UserPattern> compile(std::string_view pattern);

    UserPattern(UserPattern&&) noexcept;
    UserPattern& operator=(UserPattern&&) noexcept;
    ~UserPattern();

    // The matches of `text`, which must outlive the finder; the text is checked once ("text is not
    // valid UTF-8"). A finder serves the thread that made it; the pattern serves any number of threads
    // at once.
    Result<FindFrom> finder(std::string_view text) const;
    // `finder` for a text the caller has already found valid with base::text::is_valid_utf8, which
    // is not checked again (a search reads each file once and checks it before it searches it). Any
    // other text is undefined behaviour.
    FindFrom finder_of_checked(std::string_view text) const;

    // The match that spans all of `text`, preferring it to shorter ones; none when there is none.
    Result<std::optional<Groups>> match_whole(std::string_view text) const;

    // Capturing groups, the whole match not counted.
    std::size_t group_count() const;
    std::optional<std::size_t> group_index(std::string_view name) const;
    // `group_index` as a function, valid while the pattern lives.
    GroupIndex group_names() const;

private:
    struct Impl;
    explicit UserPattern(std::shared_ptr<const Impl> impl);
    std::shared_ptr<const Impl> impl_;
};

}  // namespace base::regex
