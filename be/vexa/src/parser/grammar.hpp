#pragma once
// The template grammar: one parse of a whole template text from the rule `template`, giving
// either the tree of rule matches or the failure report that parse-error messages are made of.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/rule.hpp"

namespace vexa::parser {

// What a rejected text yields: the farthest failure position (a byte offset) with the rules
// that were expected there and the rules that matched there inside a negative look-ahead, each
// list sorted by rule index without repeats. `too_deep` marks a parse stopped by the nesting
// limit at `position`; the rule lists are then empty.
struct GrammarFailure {
    std::size_t position = 0;
    std::vector<Rule> expected;
    std::vector<Rule> unexpected;
    bool too_deep = false;

    bool operator==(const GrammarFailure&) const = default;
};

struct GrammarOptions {
    // Rules nested deeper than this end the parse with a `too_deep` failure instead of
    // exhausting the stack. A parenthesis costs one level, a nested call about eight, a nested
    // tag about three; each level takes about 1 KiB of stack.
    std::size_t max_depth = 512;
    // Results of the expression rules that alternatives retry at one position are kept while
    // the tag holding them is parsed, so that nested calls parse in linear time; switching it
    // off gives the same results, only slower.
    bool memoise = true;
};

class MatchTree;
namespace peg {
class ParseState;
}

// One node of the match tree: a rule with the span of text it matched and the matches of the
// non-silent rules inside it, in source order.
class RuleMatch {
public:
    class Children;

    Rule rule() const;
    std::size_t start() const;
    std::size_t end() const;
    std::string_view as_str() const;
    Children children() const;
    // The rule, text and position, for internal failure texts.
    std::string debug() const;

private:
    friend class MatchTree;
    RuleMatch(const MatchTree* tree, std::uint32_t index) : tree_(tree), index_(index) {}
    const MatchTree* tree_;
    std::uint32_t index_;
};

class RuleMatch::Children {
public:
    class iterator {
    public:
        using value_type = RuleMatch;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        iterator(const MatchTree* tree, const std::uint32_t* at) : tree_(tree), at_(at) {}
        RuleMatch operator*() const { return RuleMatch(tree_, *at_); }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) {
            auto old = *this;
            ++at_;
            return old;
        }
        bool operator==(const iterator& other) const { return at_ == other.at_; }

    private:
        const MatchTree* tree_ = nullptr;
        const std::uint32_t* at_ = nullptr;
    };

    iterator begin() const { return {tree_, first_}; }
    iterator end() const { return {tree_, first_ + count_}; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    RuleMatch operator[](std::size_t i) const { return *iterator(tree_, first_ + i); }

private:
    friend class RuleMatch;
    Children(const MatchTree* tree, const std::uint32_t* first, std::size_t count)
        : tree_(tree), first_(first), count_(count) {}
    const MatchTree* tree_;
    const std::uint32_t* first_;
    std::size_t count_;
};

// The matches of one successful parse. It refers to the parsed text, which must outlive it.
class MatchTree {
public:
    struct Node {
        Rule rule;
        std::size_t start;
        std::size_t end;
        std::uint32_t child_begin;
        std::uint32_t child_count;
    };

    MatchTree(std::string_view text, std::vector<Node> nodes, std::vector<std::uint32_t> child_ids, std::uint32_t root)
        : text_(text), nodes_(std::move(nodes)), child_ids_(std::move(child_ids)), root_(root) {}

    // The match of the entry rule.
    RuleMatch root() const { return RuleMatch(this, root_); }
    std::string_view text() const { return text_; }

private:
    friend class RuleMatch;
    friend class peg::ParseState;
    explicit MatchTree(std::string_view text) : text_(text), root_(0) {}
    RuleMatch match(std::uint32_t index) const { return RuleMatch(this, index); }

    std::string_view text_;
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> child_ids_;
    std::uint32_t root_;
};

// Called with each match under the `template` match in source order (comments, the head's
// tags, content, end of input); a match and its children are valid during the call only.
using TemplateItemSink = std::function<void(RuleMatch)>;

class VexaParser {
public:
    // Parses the whole text from the rule `template`.
    static std::expected<MatchTree, GrammarFailure> parse(std::string_view text, const GrammarOptions& options = {});
    // The same parse, handing each item of the template to `sink` as soon as it is final and
    // then forgetting its matches, so that only one item's matches are held at a time. The
    // items a failing parse handed over are void: it ends with the same failure as `parse`.
    static std::expected<void, GrammarFailure> parse_items(std::string_view text, const TemplateItemSink& sink,
                                                           const GrammarOptions& options = {});
};

}  // namespace vexa::parser
