/*
 * Keeps the records of one parse while its rules run: the match tree, the farthest failure and the
 * memoised outcomes. A matching rule attempt reaches `close_match`, which turns the ids waiting in
 * `yielded_` into the children of a new node, while `track` decides which rule stands for a
 * failure. `replay` repeats the effects of a memoised attempt without running it. `settle`
 * renumbers nodes after a tag, so the memo, whose yields are node ids, has to go first.
 */
#include "parser/peg/state.hpp"

#include "base/text/utf8.hpp"

namespace vexa::parser::peg {

ParseState::ParseState(std::string_view text, const GrammarOptions& options)
    : text_(text), max_depth_(options.max_depth), memoise_(options.memoise), tree_(text) {}

FailureRecord ParseState::take_spare_record() {
    if (spare_records_.empty()) return FailureRecord{};
    FailureRecord record = std::move(spare_records_.back());
    spare_records_.pop_back();
    return record;
}

bool ParseState::any() {
    if (pos_ >= text_.size()) return false;
    pos_ += base::text::decode_utf8(text_, pos_).length;
    return true;
}

// Entries added at `start` by rules inside this attempt are cut back to the marks and replaced by
// `r`: if the list held x before and the attempt added y and z, it ends as x, r. `rule` passes
// marks of 0 when the record was not at `start` yet, so then everything listed there is replaced.
void ParseState::track(Rule r, std::size_t start, std::size_t expected_mark, std::size_t unexpected_mark,
                       std::uint64_t attempts_before) {
    // Rules inside an atomic rule are never reported; the atomic rule stands for them.
    if (atomicity_ == Atomicity::Atomic) return;
    // One record made by the attempt at its own start stands for the attempt.
    const std::uint64_t attempts = record_.attempts_at(start);
    // The first test keeps the unsigned subtraction from wrapping.
    if (attempts > attempts_before && attempts - attempts_before == 1) return;

    if (record_.set && start == record_.position) {
        record_.expected.truncate(expected_mark);
        record_.unexpected.truncate(unexpected_mark);
    }
    // A failure farther on replaces the earlier ones; one before the recorded position changes
    // nothing.
    if (!record_.set || start > record_.position) {
        record_.expected.clear();
        record_.unexpected.clear();
        record_.set = true;
        record_.position = start;
    }
    if (start == record_.position) {
        (lookahead_ == Lookahead::Negative ? record_.unexpected : record_.expected).push(r);
    }
}

// With ids 4, 7, 8 waiting and `yielded` at 1, ids 7 and 8 become the children and the list ends
// as 4 and the new id.
void ParseState::close_match(Rule r, std::size_t start, std::size_t yielded) {
    auto& child_ids = tree_.child_ids_;
    const auto child_begin = static_cast<std::uint32_t>(child_ids.size());
    const auto child_count = static_cast<std::uint32_t>(yielded_.size() - yielded);
    child_ids.insert(child_ids.end(), yielded_.begin() + static_cast<std::ptrdiff_t>(yielded), yielded_.end());
    yielded_.resize(yielded);
    // The id is the index the node is about to get, so it is taken before the push.
    yielded_.push_back(static_cast<std::uint32_t>(tree_.nodes_.size()));
    tree_.nodes_.push_back(MatchTree::Node{r, start, pos_, child_begin, child_count});
}

void ParseState::forget_memo(bool lists_unmarked) {
    memo_.clear();
    memo_yields_.clear();
    if (!lists_unmarked) return;
    // The record may still refer to segments in the pool, so they are copied out before the pool
    // is cleared.
    record_.flatten(pool_);
    pool_.clear();
}

void ParseState::settle(const Settle& mark) {
    // Every running rule attempt began at or before the tag; once the farthest failure lies
    // beyond the tag's start, none of them can truncate the failure lists back to a mark.
    forget_memo(record_.set && record_.position > mark.position);
    if (yielded_.empty() || yielded_.back() < mark.nodes) return;

    // The tag's match and the matches under it made since it began, numbered again from the
    // tag's first match in breadth-first order; matches made before stay where they are.
    auto& nodes = tree_.nodes_;
    auto& child_ids = tree_.child_ids_;
    constexpr std::uint32_t unset = ~std::uint32_t{0};
    renumbered_.assign(nodes.size() - mark.nodes, unset);
    kept_nodes_.clear();
    kept_child_ids_.clear();
    pending_.clear();
    auto keep = [&](std::uint32_t id) {
        if (id < mark.nodes) return id;
        std::uint32_t& fresh = renumbered_[id - mark.nodes];
        // A match shared through the memo can be reached twice; it is copied once and keeps one
        // number.
        if (fresh == unset) {
            fresh = mark.nodes + static_cast<std::uint32_t>(kept_nodes_.size());
            kept_nodes_.push_back(nodes[id]);
            pending_.push_back(id);
        }
        return fresh;
    };
    const std::uint32_t root = keep(yielded_.back());
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        const MatchTree::Node& old = nodes[pending_[i]];
        const auto child_begin = mark.child_ids + static_cast<std::uint32_t>(kept_child_ids_.size());
        for (std::uint32_t c = 0; c < old.child_count; ++c)
            kept_child_ids_.push_back(keep(child_ids[old.child_begin + c]));
        // `kept_nodes_` and `pending_` grow in step, so index i names the same match in both. The
        // copy is reached by index because `keep` may reallocate the vector.
        kept_nodes_[i].child_begin = child_begin;
    }
    nodes.resize(mark.nodes);
    nodes.insert(nodes.end(), kept_nodes_.begin(), kept_nodes_.end());
    child_ids.resize(mark.child_ids);
    child_ids.insert(child_ids.end(), kept_child_ids_.begin(), kept_child_ids_.end());
    yielded_.back() = root;
}

// Packs four values as digits of one number, so different states get different keys as long as 64
// bits suffice. With 100 rules, position 2, rule 5, NonAtomic and None give 205, then 617, then
// 1851.
std::uint64_t ParseState::memo_key(Rule r) const {
    std::uint64_t key = pos_;
    key = key * rule_count + static_cast<std::uint64_t>(r);
    key = key * 3 + static_cast<std::uint64_t>(atomicity_);
    return key * 3 + static_cast<std::uint64_t>(lookahead_);
}

void ParseState::replay(const Memo& memo) {
    pos_ = memo.end;
    yielded_.insert(yielded_.end(), memo_yields_.begin() + memo.first_yield,
                    memo_yields_.begin() + memo.first_yield + memo.yield_count);
    record_.replay(memo.failures, pool_);
}

MatchTree ParseState::take_tree() && {
    tree_.root_ = yielded_.empty() ? 0 : yielded_.back();
    return std::move(tree_);
}

GrammarFailure ParseState::failure() const {
    GrammarFailure failure;
    failure.position = record_.position;
    failure.expected = sorted_rules(record_.expected, pool_);
    failure.unexpected = sorted_rules(record_.unexpected, pool_);
    return failure;
}

}  // namespace vexa::parser::peg
