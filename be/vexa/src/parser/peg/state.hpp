#pragma once
// The PEG runtime: the state of one parse and the matching primitives that the grammar rules
// are written with. Every primitive returns whether it matched; a failing sequence restores
// the position and drops the matches made inside it.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/proc/thread_stack.hpp"
#include "parser/grammar.hpp"
#include "parser/peg/failure_record.hpp"
#include "parser/peg/memo_table.hpp"

namespace vexa::parser::peg {

// Atomic: no implicit whitespace, normal and atomic rules yield no match. Compound-atomic: no
// implicit whitespace, rules yield matches. Non-atomic: implicit whitespace between items.
enum class Atomicity : std::uint8_t { Atomic, CompoundAtomic, NonAtomic };
enum class Lookahead : std::uint8_t { None, Positive, Negative };

// Room kept free below the deepest rule, for the work of one rule and the failure that ends the parse.
inline constexpr std::size_t stack_reserve = 64 * 1024;

// Thrown when rules nest deeper than the limit, or the parsing thread's stack runs short;
// caught at the grammar entry.
struct DepthExceeded {
    std::size_t position;
};

class ParseState {
public:
    ParseState(std::string_view text, const GrammarOptions& options);

    std::string_view text() const { return text_; }
    std::size_t position() const { return pos_; }

    // A literal, compared byte for byte.
    bool literal(std::string_view s) {
        if (pos_ >= text_.size() || text_[pos_] != s.front()) return false;
        if (text_.substr(pos_).starts_with(s)) {
            pos_ += s.size();
            return true;
        }
        return false;
    }
    // One ASCII byte within the bounds.
    bool ascii_range(char lo, char hi) {
        if (pos_ < text_.size() && text_[pos_] >= lo && text_[pos_] <= hi) {
            ++pos_;
            return true;
        }
        return false;
    }
    // One whole character (a broken UTF-8 sequence counts as one).
    bool any();
    bool start_of_input() const { return pos_ == 0; }
    bool end_of_input() const { return pos_ == text_.size(); }

    // Implicit whitespace: skipped only in non-atomic mode.
    bool skip() {
        if (atomicity_ == Atomicity::NonAtomic) skip_whitespace();
        return true;
    }
    // Explicit WHITESPACE* of a rule body.
    void skip_whitespace() {
        while (pos_ < text_.size() && is_whitespace(text_[pos_])) ++pos_;
    }
    bool whitespace() {
        if (pos_ < text_.size() && is_whitespace(text_[pos_])) {
            ++pos_;
            return true;
        }
        return false;
    }

    template <class F>
    bool sequence(F&& f) {
        const std::size_t pos = pos_;
        const std::size_t yielded = yielded_.size();
        if (f()) return true;
        pos_ = pos;
        drop_yielded(yielded);
        return false;
    }

    template <class F>
    bool optional(F&& f) {
        f();
        return true;
    }

    template <class F>
    bool repeat(F&& f) {
        while (f()) {}
        return true;
    }

    template <class F>
    bool lookahead(bool positive, F&& f) {
        const Lookahead outer = lookahead_;
        if (positive) {
            lookahead_ = outer == Lookahead::Negative ? Lookahead::Negative : Lookahead::Positive;
        } else {
            lookahead_ = outer == Lookahead::Negative ? Lookahead::None : Lookahead::Negative;
        }
        const std::size_t pos = pos_;
        const bool matched = f();
        pos_ = pos;
        lookahead_ = outer;
        return positive ? matched : !matched;
    }

    template <class F>
    bool atomic(Atomicity mode, F&& f) {
        const Atomicity outer = atomicity_;
        atomicity_ = mode;
        const bool matched = f();
        atomicity_ = outer;
        return matched;
    }

    // A rule attempt: yields the rule's match (unless in atomic mode or a look-ahead) and
    // updates the failure record.
    template <class F>
    bool rule(Rule r, F&& f) {
        if (++depth_ > max_depth_ || base::proc::stack_left(stack_) < stack_reserve) throw DepthExceeded{pos_};
        const std::size_t start = pos_;
        const bool at_farthest = record_.set && record_.position == start;
        const std::size_t expected_mark = at_farthest ? record_.expected.mark() : 0;
        const std::size_t unexpected_mark = at_farthest ? record_.unexpected.mark() : 0;
        const std::uint64_t attempts = record_.attempts_at(start);
        const bool yields = lookahead_ == Lookahead::None && atomicity_ != Atomicity::Atomic;
        const std::size_t yielded = yielded_.size();

        const bool matched = f();
        --depth_;
        if (matched) {
            if (lookahead_ == Lookahead::Negative) track(r, start, expected_mark, unexpected_mark, attempts);
            if (yields) close_match(r, start, yielded);
        } else {
            if (lookahead_ != Lookahead::Negative) track(r, start, expected_mark, unexpected_mark, attempts);
            if (yields) drop_yielded(yielded);
        }
        return matched;
    }

    // A rule whose outcome is kept per position and mode; `f` runs the whole rule.
    template <class F>
    bool memoised(Rule r, F&& f) {
        if (!memoise_) return f();
        const std::uint64_t key = memo_key(r);
        if (const Memo* found = memo_.find(key)) {
            replay(*found);
            return found->matched;
        }
        // The rule runs against an empty record so that what it records can be replayed onto
        // any record later; the outer record is kept aside meanwhile.
        FailureRecord outer = std::move(record_);
        record_ = take_spare_record();
        const std::size_t yielded = yielded_.size();
        const bool matched = f();

        Memo memo;
        memo.matched = matched;
        memo.end = pos_;
        memo.first_yield = static_cast<std::uint32_t>(memo_yields_.size());
        memo.yield_count = static_cast<std::uint32_t>(yielded_.size() - yielded);
        memo_yields_.insert(memo_yields_.end(), yielded_.begin() + static_cast<std::ptrdiff_t>(yielded),
                            yielded_.end());
        memo.failures = record_.freeze(pool_);
        spare_records_.push_back(std::move(record_));
        record_ = std::move(outer);
        record_.replay(memo.failures, pool_);
        memo_.insert(key, memo);
        return matched;
    }

    // A tag: once it matched, no rule runs again inside it, so the memoised results are dropped
    // and its match is compacted, freeing the matches of the alternatives that failed in it.
    template <class F>
    bool settled(F&& f) {
        const Settle mark{pos_, static_cast<std::uint32_t>(tree_.nodes_.size()),
                          static_cast<std::uint32_t>(tree_.child_ids_.size())};
        if (!f()) return false;
        settle(mark);
        return true;
    }

    // An item of the template: once it matched it is final, so it goes to the sink (when there
    // is one) and every match and memoised result is dropped.
    bool emit() {
        if (sink_ == nullptr) return true;
        for (std::uint32_t id : yielded_) (*sink_)(tree_.match(id));
        yielded_.clear();
        tree_.nodes_.clear();
        tree_.child_ids_.clear();
        forget_memo(true);
        return true;
    }
    void set_sink(const TemplateItemSink* sink) { sink_ = sink; }

    // The match of the entry rule after a successful parse.
    MatchTree take_tree() &&;
    GrammarFailure failure() const;

private:
    struct Memo {
        bool matched = false;
        std::size_t end = 0;
        std::uint32_t first_yield = 0;
        std::uint32_t yield_count = 0;
        FrozenFailures failures;
    };
    // Where a tag began: its position and the sizes of the match arrays.
    struct Settle {
        std::size_t position;
        std::uint32_t nodes;
        std::uint32_t child_ids;
    };

    void drop_yielded(std::size_t keep) {
        if (yielded_.size() > keep)
            yielded_.erase(yielded_.begin() + static_cast<std::ptrdiff_t>(keep), yielded_.end());
    }
    static bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    void track(Rule r, std::size_t start, std::size_t expected_mark, std::size_t unexpected_mark,
               std::uint64_t attempts_before);
    void close_match(Rule r, std::size_t start, std::size_t yielded);
    std::uint64_t memo_key(Rule r) const;
    void replay(const Memo& memo);
    FailureRecord take_spare_record();
    void settle(const Settle& mark);
    // Drops the memoised results; with `lists_unmarked` (no running rule attempt may truncate
    // the failure lists back to a mark), also the frozen lists, after copying out what the
    // failure record still refers to.
    void forget_memo(bool lists_unmarked);

    std::string_view text_;
    std::size_t pos_ = 0;
    Atomicity atomicity_ = Atomicity::NonAtomic;
    Lookahead lookahead_ = Lookahead::None;
    std::size_t depth_ = 0;
    std::size_t max_depth_;
    base::proc::ThreadStack stack_ = base::proc::thread_stack();
    bool memoise_;

    // Every match made since the last settled tag, also those of attempts that later failed;
    // matches are immutable, so a memoised match is shared by every replay of it.
    MatchTree tree_;
    // Matches yielded and not yet taken by an enclosing rule, in source order.
    std::vector<std::uint32_t> yielded_;
    const TemplateItemSink* sink_ = nullptr;
    // Scratch space of `settle`, kept for its capacity.
    std::vector<MatchTree::Node> kept_nodes_;
    std::vector<std::uint32_t> kept_child_ids_;
    std::vector<std::uint32_t> renumbered_;
    std::vector<std::uint32_t> pending_;

    FailureRecord record_;
    SegmentPool pool_;
    MemoTable<Memo> memo_;
    std::vector<std::uint32_t> memo_yields_;
    // Emptied records whose lists keep their capacity.
    std::vector<FailureRecord> spare_records_;
};

}  // namespace vexa::parser::peg
