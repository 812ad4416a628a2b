/*
 * Answers queries on a match by looking its index up in the node table of the tree, so a RuleMatch
 * is only a pointer and a number and must not outlive that tree.
 */
#include <string>

#include "base/text/debug_quote.hpp"

#include "parser/grammar.hpp"

namespace vexa::parser {

Rule RuleMatch::rule() const { return tree_->nodes_[index_].rule; }

std::size_t RuleMatch::start() const { return tree_->nodes_[index_].start; }

std::size_t RuleMatch::end() const { return tree_->nodes_[index_].end; }

std::string_view RuleMatch::as_str() const {
    const auto& node = tree_->nodes_[index_];
    return tree_->text_.substr(node.start, node.end - node.start);
}

// The ids of a node's children lie side by side in the shared id table, so a start and a count
// describe them.
RuleMatch::Children RuleMatch::children() const {
    const auto& node = tree_->nodes_[index_];
    return Children(tree_, tree_->child_ids_.data() + node.child_begin, node.child_count);
}

std::string RuleMatch::debug() const {
    std::string out = "Pair { rule: ";
    out.append(rule_name(rule()));
    out += ", span: Span { str: " + base::text::debug_quote(as_str());
    out += ", start: " + std::to_string(start()) + ", end: " + std::to_string(end()) + " } }";
    return out;
}

}  // namespace vexa::parser
