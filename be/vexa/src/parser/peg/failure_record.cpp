#include "parser/peg/failure_record.hpp"

#include <limits>
#include <unordered_set>

namespace vexa::parser::peg {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    return a > max - b ? max : a + b;
}

}  // namespace

void RuleList::push(Rule rule) {
    segments_.push_back(Segment{rule, nullptr, saturating_add(length(), 1)});
}

void RuleList::append(const Shared& list) {
    if (!list || list->empty()) return;
    if (list->size() == 1 && !list->front().nested) {
        push(list->front().rule);
        return;
    }
    segments_.push_back(Segment{Rule::EOI, list, saturating_add(length(), list->back().end)});
}

RuleList::Shared RuleList::freeze() {
    if (segments_.empty()) return nullptr;
    auto shared = std::make_shared<const std::vector<Segment>>(segments_);
    segments_.clear();
    return shared;
}

void RuleList::collect(std::bitset<rule_count>& out) const {
    // Shared lists may be reached many times; each is walked once.
    std::unordered_set<const std::vector<Segment>*> seen;
    std::vector<const std::vector<Segment>*> pending{&segments_};
    while (!pending.empty()) {
        const auto* list = pending.back();
        pending.pop_back();
        for (const auto& segment : *list) {
            if (!segment.nested) {
                out.set(static_cast<std::size_t>(segment.rule));
            } else if (seen.insert(segment.nested.get()).second) {
                pending.push_back(segment.nested.get());
            }
        }
    }
}

std::uint64_t FailureRecord::attempts_at(std::size_t pos) const {
    if (!set || pos != position) return 0;
    return saturating_add(expected.length(), unexpected.length());
}

FrozenFailures FailureRecord::freeze() {
    FrozenFailures frozen{set, position, expected.freeze(), unexpected.freeze()};
    set = false;
    position = 0;
    return frozen;
}

void FailureRecord::replay(const FrozenFailures& frozen) {
    if (!frozen.set) return;
    if (!set || frozen.position > position) {
        set = true;
        position = frozen.position;
        expected.clear();
        unexpected.clear();
    } else if (frozen.position < position) {
        return;
    }
    expected.append(frozen.expected);
    unexpected.append(frozen.unexpected);
}

std::vector<Rule> sorted_rules(const RuleList& list) {
    std::bitset<rule_count> present;
    list.collect(present);
    std::vector<Rule> rules;
    for (std::size_t i = 0; i < rule_count; ++i) {
        if (present.test(i)) rules.push_back(static_cast<Rule>(i));
    }
    return rules;
}

}  // namespace vexa::parser::peg
