#pragma once
// Glob patterns over "/"-separated paths, matched in time linear in the path (a compiled
// automaton, no backtracking), and the expansion of a pattern against the file system.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"

namespace base::glob {

enum class DoubleStar {
    // "**" as a whole segment matches any number of segments ("**/a", "a/**", "a/**/b", "**");
    // elsewhere it is one "*".
    Segment,
    // "**" anywhere matches any run of characters, "/" included; a "/" right after it is part
    // of it (so "**/a" also matches "xa").
    Anywhere,
};

struct Options {
    // "*", "?" and negated classes never match "/".
    bool literal_separator = true;
    // "[abc]", "[a-z]", "[!x]" and "[^x]"; "]" first in a class is literal.
    bool classes = true;
    // "{a,b}" alternatives, which may nest and be empty.
    bool braces = true;
    // A backslash makes the next character literal.
    bool escapes = true;
    DoubleStar double_star = DoubleStar::Segment;
    // Match byte by byte ("?" is one byte) instead of by UTF-8 character.
    bool bytes = false;
};

class Pattern {
public:
    // Fails with "error parsing glob '{}': {}" (unclosed class or group, bad range, dangling
    // backslash, unopened group, groups nested more than 64 deep).
    static Result<Pattern> compile(std::string_view pattern, const Options& options = {});

    // Whether the whole text matches, case-sensitively.
    bool matches(std::string_view text) const;
    const std::string& text() const { return text_; }

    struct Program;

private:
    Pattern(std::string text, std::shared_ptr<const Program> program)
        : text_(std::move(text)), program_(std::move(program)) {}
    std::string text_;
    std::shared_ptr<const Program> program_;
};

// A pattern matching exactly `text`, for `Pattern` and `Walk` alike: "*", "?", "[", "{", "}" and
// "\\" become one-character classes.
std::string literal_pattern(std::string_view text);

// The paths that a pattern names on the file system, found by walking only where the pattern
// leads: components without wildcards are looked up directly, others are matched against the
// entries of each folder (hidden names included, "[...]" classes, no braces or escapes), and a
// "**" component stands for any depth of folders, none included. Paths come depth first, the
// entries of each folder in ascending byte order of their names; a pattern ending in "/" yields
// folders only. Symbolic links are followed, but a folder already being walked is not entered
// again, so link cycles end. A relative pattern yields relative paths.
class Walk {
public:
    // Fails with "error parsing glob '{}': {}", also for a "**" that is not a whole component.
    static Result<Walk> open(std::string_view pattern);

    Walk(Walk&&) noexcept;
    Walk& operator=(Walk&&) noexcept;
    ~Walk();

    // The next path; an error value for a folder whose entries could not be read (the walk
    // goes on after it); nothing once the walk is complete.
    std::optional<Result<std::filesystem::path>> next();

    struct State;

private:
    explicit Walk(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace base::glob
