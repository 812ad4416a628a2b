#pragma once
// Oniguruma patterns searched together for the leftmost match of all patterns (the first pattern
// on ties), under retry limits. Each pattern's last result on a line is kept: a later search on
// the same line from a start at or before that match gives the same answer without matching.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "render/code_highlight/first_bytes.hpp"

namespace vantle_publish_core::render::code_highlight {

struct RegexMatch {
    std::size_t pattern = 0;  // index among the patterns that compiled
    // Byte offsets of each group; -1 for a group that took no part.
    std::vector<std::pair<int, int>> groups;
    std::size_t start() const { return static_cast<std::size_t>(groups[0].first); }
    std::size_t end() const { return static_cast<std::size_t>(groups[0].second); }
};

// A line being searched: its text, the key kept results are filed under, and which bytes occur
// from each place on. Past `exact_line_bytes` the places are counted in blocks, the bytes of a
// block counting from each place in it, so the record stays small for a long line.
class SearchLine {
public:
    void reset(std::string_view text, std::size_t key);
    // Searches from `start` on see the text up to `end` only, under another key; the work is
    // proportional to the part between them.
    void narrow(std::size_t start, std::size_t end, std::size_t key);
    // Back to `whole`, of which the text is the start, after a narrow from `start`.
    void widen(std::string_view whole, std::size_t start, std::size_t key);
    std::string_view text() const { return text_; }
    std::size_t key() const { return key_; }
    // Whether a byte of the set may occur at `from` or later (never false when one does).
    bool any_from(const ByteSet& bytes, std::size_t from) const { return suffix_[from >> shift_].intersects(bytes); }
    // Whether a byte of the set occurs in [from, to).
    bool any_between(const ByteSet& bytes, std::size_t from, std::size_t to) const;

    static constexpr std::size_t exact_line_bytes = 4096;

private:
    // Fills the records of blocks `last` down to `first` from the bytes of `text`, on top of `seen`.
    void fill(std::string_view text, std::size_t first, std::size_t last, ByteSet seen);

    std::string_view text_;
    std::size_t key_ = 0;
    unsigned shift_ = 0;  // a record covers 2^shift_ places
    std::vector<ByteSet> suffix_;
};

struct RegexLimits {
    unsigned long retry_limit_in_match;
    unsigned long retry_limit_in_search;
};

class RegexSet {
public:
    // Patterns that do not compile are left out; `kept` receives the indexes of those that did.
    static std::unique_ptr<RegexSet> compile(const std::vector<std::string>& sources, std::vector<std::size_t>* kept,
                                             const RegexLimits& limits);
    ~RegexSet();
    RegexSet(const RegexSet&) = delete;
    RegexSet& operator=(const RegexSet&) = delete;

    // The leftmost match starting in [from, to] of the line (a match exactly at `from` when both
    // are equal) into `out`; false when nothing matches. Kept results serve searches of the same
    // line key.
    base::Result<bool> search(const SearchLine& line, std::size_t from, std::size_t to, RegexMatch& out);
    // Drops the kept results, for a set that goes on to other text.
    void forget();
    std::size_t size() const;

    struct State;

private:
    explicit RegexSet(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The text as a pattern that matches it literally.
std::string regex_literal(std::string_view text);
// The pattern with every \G replaced by the noncharacter U+FFFF, so that it matches nowhere.
std::string without_anchor(std::string_view regex);
// Replaces \1 to \9 by the literal text of those groups.
std::string substitute_back_references(std::string_view regex, const std::vector<std::string>& groups);

}  // namespace vantle_publish_core::render::code_highlight
