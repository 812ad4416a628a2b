#include "parser/peg/state.hpp"

#include "base/text/utf8.hpp"

namespace vexa::parser::peg {

ParseState::ParseState(std::string_view text, const GrammarOptions& options)
    : text_(text),
      max_depth_(options.max_depth),
      memoise_(options.memoise),
      memo_(options.memoise ? text.size() / 8 : 0) {
    nodes_.reserve(text.size() / 2 + 16);
    child_ids_.reserve(text.size() / 2 + 16);
}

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

void ParseState::track(Rule r, std::size_t start, std::size_t expected_mark,
                       std::size_t unexpected_mark, std::uint64_t attempts_before) {
    // Rules inside an atomic rule are never reported; the atomic rule stands for them.
    if (atomicity_ == Atomicity::Atomic) return;
    // One record made by the attempt at its own start stands for the attempt.
    const std::uint64_t attempts = record_.attempts_at(start);
    if (attempts > attempts_before && attempts - attempts_before == 1) return;

    if (record_.set && start == record_.position) {
        record_.expected.truncate(expected_mark);
        record_.unexpected.truncate(unexpected_mark);
    }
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

void ParseState::close_match(Rule r, std::size_t start, std::size_t yielded) {
    const auto child_begin = static_cast<std::uint32_t>(child_ids_.size());
    const auto child_count = static_cast<std::uint32_t>(yielded_.size() - yielded);
    child_ids_.insert(child_ids_.end(), yielded_.begin() + static_cast<std::ptrdiff_t>(yielded),
                      yielded_.end());
    yielded_.resize(yielded);
    yielded_.push_back(static_cast<std::uint32_t>(nodes_.size()));
    nodes_.push_back(MatchTree::Node{r, start, pos_, child_begin, child_count});
}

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
    const std::uint32_t root = yielded_.empty() ? 0 : yielded_.back();
    return MatchTree(text_, std::move(nodes_), std::move(child_ids_), root);
}

GrammarFailure ParseState::failure() const {
    GrammarFailure failure;
    failure.position = record_.position;
    failure.expected = sorted_rules(record_.expected, pool_);
    failure.unexpected = sorted_rules(record_.unexpected, pool_);
    return failure;
}

}  // namespace vexa::parser::peg
