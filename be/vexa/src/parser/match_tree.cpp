#include <fmt/format.h>

#include "vexa/parser/grammar.hpp"

namespace vexa::parser {

Rule RuleMatch::rule() const { return tree_->nodes_[index_].rule; }

std::size_t RuleMatch::start() const { return tree_->nodes_[index_].start; }

std::size_t RuleMatch::end() const { return tree_->nodes_[index_].end; }

std::string_view RuleMatch::as_str() const {
    const auto& node = tree_->nodes_[index_];
    return tree_->text_.substr(node.start, node.end - node.start);
}

RuleMatch::Children RuleMatch::children() const {
    const auto& node = tree_->nodes_[index_];
    return Children(tree_, tree_->child_ids_.data() + node.child_begin, node.child_count);
}

std::string RuleMatch::debug() const {
    return fmt::format("Pair {{ rule: {}, span: Span {{ str: {:?}, start: {}, end: {} }} }}", rule_name(rule()),
                       as_str(), start(), end());
}

}  // namespace vexa::parser
