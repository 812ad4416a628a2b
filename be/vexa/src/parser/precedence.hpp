#pragma once
// Precedence climbing over a flat chain of operands and operators (operand, operator, operand,
// ...): operators of a higher level bind tighter, operators of one level fold from the left.

#include <array>
#include <cstddef>
#include <span>

#include "base/err/error.hpp"
#include "parser/grammar.hpp"

namespace vexa::parser::precedence {

struct Operator {
    Rule rule;
    int level;  // 1 is the loosest
};

inline constexpr std::array<Operator, 5> MATH_CLIMBER{
    {{Rule::op_plus, 1}, {Rule::op_minus, 1}, {Rule::op_times, 2}, {Rule::op_slash, 2}, {Rule::op_modulo, 2}}};
inline constexpr std::array<Operator, 6> COMPARISON_EXPR_CLIMBER{
    {{Rule::op_lt, 1}, {Rule::op_lte, 1}, {Rule::op_gt, 1}, {Rule::op_gte, 1}, {Rule::op_eq, 1}, {Rule::op_ineq, 1}}};
inline constexpr std::array<Operator, 2> LOGIC_EXPR_CLIMBER{{{Rule::op_or, 1}, {Rule::op_and, 2}}};

// `read(RuleMatch) -> Result<T>` reads one operand; `build(T lhs, RuleMatch op, T rhs) ->
// Result<T>` joins two. Operands are read left to right, so the first failing one is reported.
template <class T, class Read, class Build>
class Fold {
public:
    Fold(std::span<const Operator> table, RuleMatch::Children items, Read& read, Build& build)
        : table_(table), items_(items), read_(read), build_(build) {}

    base::Result<T> run() {
        auto lhs = read_(items_[next_++]);
        if (!lhs) return lhs;
        return climb(std::move(*lhs), 1);
    }

private:
    int level(RuleMatch op) const {
        for (const auto& entry : table_) {
            if (entry.rule == op.rule()) return entry.level;
        }
        return 0;
    }

    base::Result<T> climb(T lhs, int min_level) {
        while (next_ < items_.size()) {
            const int op_level = level(items_[next_]);
            if (op_level == 0 || op_level < min_level) break;
            const RuleMatch op = items_[next_++];
            if (next_ >= items_.size()) return std::unexpected(base::Error("internal error: entered unreachable code"));
            auto rhs = read_(items_[next_++]);
            if (!rhs) return rhs;
            while (next_ < items_.size() && level(items_[next_]) > op_level) {
                rhs = climb(std::move(*rhs), level(items_[next_]));
                if (!rhs) return rhs;
            }
            auto joined = build_(std::move(lhs), op, std::move(*rhs));
            if (!joined) return joined;
            lhs = std::move(*joined);
        }
        return lhs;
    }

    std::span<const Operator> table_;
    RuleMatch::Children items_;
    Read& read_;
    Build& build_;
    std::size_t next_ = 0;
};

template <class T, class Read, class Build>
base::Result<T> fold(std::span<const Operator> table, RuleMatch::Children items, Read read, Build build) {
    return Fold<T, Read, Build>(table, items, read, build).run();
}

}  // namespace vexa::parser::precedence
