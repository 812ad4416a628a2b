#pragma once
// The farthest-failure record of a parse: the farthest position at which a rule attempt was
// recorded, with the rules expected there and the rules that matched there inside a negative
// look-ahead.
//
// The lists may take a whole list recorded elsewhere in one step: a memoised rule result
// replays its records by reference. Rules are only ever removed from the end of a list, back
// to a length it had before, so a shared list is always removed whole.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vexa/parser/rule.hpp"

namespace vexa::parser::peg {

class RuleList {
public:
    struct Segment;
    using Shared = std::shared_ptr<const std::vector<Segment>>;

    struct Segment {
        Rule rule;         // when `nested` is empty
        Shared nested;     // a list appended whole
        std::uint64_t end; // length of the list up to and including this segment (saturating)
    };

    // Number of segments; a position in the list that `truncate` can return to.
    std::size_t mark() const { return segments_.size(); }
    std::uint64_t length() const { return segments_.empty() ? 0 : segments_.back().end; }

    void push(Rule rule);
    void append(const Shared& list);
    void truncate(std::size_t mark) {
        if (mark < segments_.size()) segments_.resize(mark);
    }
    void clear() { segments_.clear(); }

    // The list as a shared value (empty when it holds nothing); the list is left empty with
    // its capacity.
    Shared freeze();
    // Every rule in the list, nested lists included.
    void collect(std::bitset<rule_count>& out) const;

private:
    std::vector<Segment> segments_;
};

// What a stretch of parsing recorded, replayable onto another record.
struct FrozenFailures {
    bool set = false;
    std::size_t position = 0;
    RuleList::Shared expected;
    RuleList::Shared unexpected;
};

struct FailureRecord {
    bool set = false;  // nothing recorded yet
    std::size_t position = 0;
    RuleList expected;
    RuleList unexpected;

    // How many rules are recorded at `pos`.
    std::uint64_t attempts_at(std::size_t pos) const;
    FrozenFailures freeze();
    // Applies what a stretch of parsing recorded when run from an empty record: its records
    // replace older ones when farther, join them at the same position, are ignored when nearer.
    void replay(const FrozenFailures& frozen);
};

std::vector<Rule> sorted_rules(const RuleList& list);

}  // namespace vexa::parser::peg
