/*
 * Keeps the farthest-failure lists in a form that lets whole lists be shared instead of copied. A
 * RuleList gathers segments, freezing moves them to the end of the pool and hands back a
 * reference, and replaying puts that reference into another record's list as a single segment.
 * Each segment holds the running length, so the length of a list is read from its last segment.
 * References are indexes, so the same pool must be passed throughout.
 */
#include "parser/peg/failure_record.hpp"

#include <limits>

namespace vexa::parser::peg {
namespace {

// Lists that take others whole can double in length at each step, so a length sticks at the
// maximum instead of wrapping round to a small count.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    return a > max - b ? max : a + b;
}

}  // namespace

void RuleList::push(Rule rule) { segments_.push_back(Segment{rule, {}, saturating_add(length(), 1)}); }

void RuleList::append(const FrozenList& list, const SegmentPool& pool) {
    if (list.count == 0) return;
    // A list of one plain rule is copied, which saves a level of nesting.
    if (list.count == 1 && pool[list.begin].nested.count == 0) {
        push(pool[list.begin].rule);
        return;
    }
    segments_.push_back(Segment{Rule::EOI, list, saturating_add(length(), list.length)});
}

FrozenList RuleList::freeze(SegmentPool& pool) {
    if (segments_.empty()) return {};
    FrozenList frozen{static_cast<std::uint32_t>(pool.size()), static_cast<std::uint32_t>(segments_.size()), length()};
    pool.insert(pool.end(), segments_.begin(), segments_.end());
    segments_.clear();
    return frozen;
}

void RuleList::flatten(const SegmentPool& pool) {
    bool nested = false;
    for (const auto& segment : segments_) nested = nested || segment.nested.count != 0;
    if (!nested) return;
    std::bitset<rule_count> present;
    collect(pool, present);
    const std::uint64_t total = length();
    segments_.clear();
    for (std::size_t i = 0; i < rule_count; ++i) {
        if (present.test(i)) push(static_cast<Rule>(i));
    }
    // For example, rule A followed by a nested list of length 5 holding A and B has length 6;
    // flattened, A ends at 1 and B at 6 instead of 2.
    if (!segments_.empty()) segments_.back().end = total;
}

void RuleList::collect(const SegmentPool& pool, std::bitset<rule_count>& out) const {
    // Frozen lists may be reached many times; each is walked once.
    std::vector<bool> seen(pool.size(), false);
    // A work list in place of recursion, so that long chains of nested lists do not use up the
    // call stack.
    std::vector<FrozenList> pending;
    auto visit = [&](const Segment& segment) {
        if (segment.nested.count == 0) {
            out.set(static_cast<std::size_t>(segment.rule));
        } else if (!seen[segment.nested.begin]) {
            seen[segment.nested.begin] = true;
            pending.push_back(segment.nested);
        }
    };
    for (const auto& segment : segments_) visit(segment);
    while (!pending.empty()) {
        const FrozenList list = pending.back();
        pending.pop_back();
        for (std::uint32_t i = 0; i < list.count; ++i) visit(pool[list.begin + i]);
    }
}

std::uint64_t FailureRecord::attempts_at(std::size_t pos) const {
    if (!set || pos != position) return 0;
    return saturating_add(expected.length(), unexpected.length());
}

FrozenFailures FailureRecord::freeze(SegmentPool& pool) {
    FrozenFailures frozen{set, position, expected.freeze(pool), unexpected.freeze(pool)};
    set = false;
    position = 0;
    return frozen;
}

void FailureRecord::replay(const FrozenFailures& frozen, const SegmentPool& pool) {
    if (!frozen.set) return;
    if (!set || frozen.position > position) {
        set = true;
        position = frozen.position;
        expected.clear();
        unexpected.clear();
    } else if (frozen.position < position) {
        return;
    }
    expected.append(frozen.expected, pool);
    unexpected.append(frozen.unexpected, pool);
}

std::vector<Rule> sorted_rules(const RuleList& list, const SegmentPool& pool) {
    std::bitset<rule_count> present;
    list.collect(pool, present);
    std::vector<Rule> rules;
    for (std::size_t i = 0; i < rule_count; ++i) {
        if (present.test(i)) rules.push_back(static_cast<Rule>(i));
    }
    return rules;
}

}  // namespace vexa::parser::peg
