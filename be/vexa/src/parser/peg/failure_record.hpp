#pragma once
// The farthest-failure record of a parse: the farthest position at which a rule attempt was
// recorded, with the rules expected there and the rules that matched there inside a negative
// look-ahead.
//
// The lists may take a whole list recorded elsewhere in one step: a memoised rule result
// replays its records by reference. Rules are only ever removed from the end of a list, back
// to a length it had before, so a list taken whole is always removed whole.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "parser/rule.hpp"

namespace vexa::parser::peg {

// A frozen list: `count` segments from `begin` in the pool, `length` rules in all.
struct FrozenList {
    std::uint32_t begin = 0;
    std::uint32_t count = 0;
    std::uint64_t length = 0;
};

struct Segment {
    Rule rule;          // when `nested` is empty
    FrozenList nested;  // a list taken whole
    std::uint64_t end;  // length of the list up to and including this segment (saturating)
};

// Frozen lists of one parse; they live as long as the parse.
using SegmentPool = std::vector<Segment>;

class RuleList {
public:
    // Number of segments; a position in the list that `truncate` can return to.
    std::size_t mark() const { return segments_.size(); }
    std::uint64_t length() const { return segments_.empty() ? 0 : segments_.back().end; }

    void push(Rule rule);
    void append(const FrozenList& list, const SegmentPool& pool);
    void truncate(std::size_t mark) {
        if (mark < segments_.size()) segments_.resize(mark);
    }
    void clear() { segments_.clear(); }

    // Moves the list into the pool; the list is left empty with its capacity.
    FrozenList freeze(SegmentPool& pool);
    // Copies the rules of the lists taken whole into the list itself, once each, keeping the
    // length, so that the pool may go; marks taken before are void.
    void flatten(const SegmentPool& pool);
    // Every rule in the list, nested lists included.
    void collect(const SegmentPool& pool, std::bitset<rule_count>& out) const;

private:
    std::vector<Segment> segments_;
};

// What a stretch of parsing recorded, replayable onto another record.
struct FrozenFailures {
    bool set = false;
    std::size_t position = 0;
    FrozenList expected;
    FrozenList unexpected;
};

struct FailureRecord {
    bool set = false;  // nothing recorded yet
    std::size_t position = 0;
    RuleList expected;
    RuleList unexpected;

    // How many rules are recorded at `pos`.
    std::uint64_t attempts_at(std::size_t pos) const;
    // The record moved into the pool; the record is left empty.
    FrozenFailures freeze(SegmentPool& pool);
    // Applies what a stretch of parsing recorded when run from an empty record: its records
    // replace older ones when farther, join them at the same position, are ignored when nearer.
    void replay(const FrozenFailures& frozen, const SegmentPool& pool);
    void flatten(const SegmentPool& pool) {
        expected.flatten(pool);
        unexpected.flatten(pool);
    }
};

std::vector<Rule> sorted_rules(const RuleList& list, const SegmentPool& pool);

}  // namespace vexa::parser::peg
