// The parse driver and the walkers of the plain tags.

#include "parser/parser.hpp"

#include "parser/error_message.hpp"
#include "parser/walkers.hpp"

namespace vexa::parser {
namespace walk {
namespace {

using namespace ast;
using base::Result;

// Scans the tag's children for its string and skips the rest; the whitespace flags come from a
// separate scan of the same children in tag_ws.
Result<Node> parse_extends(RuleMatch tag) {
    node::Extends extends{tag_ws(tag), {}};
    for (RuleMatch child : tag.children()) {
        if (child.rule() == Rule::string) {
            auto name = replace_string_markers(child.as_str());
            if (!name) return std::unexpected(name.error());
            extends.name = std::move(*name);
        }
    }
    return Node(std::move(extends));
}

// The string child gives the file and the identifier child the namespace, whichever comes first.
// An error from replace_string_markers ends the walk, and the half-filled node is dropped.
Result<Node> parse_import_macro(RuleMatch tag) {
    node::ImportMacro import{tag_ws(tag), {}, {}};
    for (RuleMatch child : tag.children()) {
        if (child.rule() == Rule::string) {
            auto file = replace_string_markers(child.as_str());
            if (!file) return std::unexpected(file.error());
            import.file = std::move(*file);
        } else if (child.rule() == Rule::ident) {
            import.namespace_ = std::string(child.as_str());
        }
    }
    return Node(std::move(import));
}

// Appends to `names` in source order. The returned true carries nothing; the caller looks only at
// the error. Names found before a failing one stay in the vector and go away with the node that
// parse_include abandons.
Result<bool> parse_string_array(RuleMatch array, std::vector<std::string>& names) {
    for (RuleMatch child : array.children()) {
        if (child.rule() != Rule::string) return unreachable("Got " + child.debug() + " in parse_string_array");
        auto name = replace_string_markers(child.as_str());
        if (!name) return std::unexpected(name.error());
        names.push_back(std::move(*name));
    }
    return true;
}

// A lone string and an array both fill `names`, so the node has one shape: a single string gives a
// list of one, an array of three strings a list of three in source order.
Result<Node> parse_include(RuleMatch tag) {
    node::Include include{tag_ws(tag), {}, false};
    for (RuleMatch child : tag.children()) {
        switch (child.rule()) {
            case Rule::string: {
                auto name = replace_string_markers(child.as_str());
                if (!name) return std::unexpected(name.error());
                include.names.push_back(std::move(*name));
                break;
            }
            case Rule::string_array: {
                auto ok = parse_string_array(child, include.names);
                if (!ok) return std::unexpected(ok.error());
                break;
            }
            case Rule::ignore_missing: include.ignore_missing = true; break;
            default: break;
        }
    }
    return Node(std::move(include));
}

Result<Node> parse_comment_tag(RuleMatch tag) {
    node::Comment comment{tag_ws(tag), {}};
    for (RuleMatch child : tag.children()) {
        if (child.rule() == Rule::comment_text) comment.text = std::string(child.as_str());
    }
    return Node(std::move(comment));
}

// The value comes from either of two child rules, each with its own walker. The delimiters are
// named so that the default branch can report whatever remains as a mismatch between grammar and
// walker.
Result<Node> parse_variable_tag(RuleMatch tag) {
    std::optional<Expr> expr;
    for (RuleMatch child : tag.children()) {
        switch (child.rule()) {
            case Rule::variable_start:
            case Rule::variable_end: break;
            case Rule::logic_expr:
            case Rule::array_filter: {
                auto value =
                    child.rule() == Rule::logic_expr ? parse_logic_expr(child) : parse_array_with_filters(child);
                if (!value) return std::unexpected(value.error());
                expr = std::move(*value);
                break;
            }
            default: return unreachable("unexpected " + rule_text(child) + " rule in parse_variable_tag");
        }
    }
    // Holds when the tag had no children but delimiters; dereferencing the empty optional below
    // would be undefined.
    if (!expr) return unreachable();
    return Node(node::Variable{tag_ws(tag), std::move(*expr)});
}

// Each of the two surrounding tags keeps its own whitespace flags, in `start` and `end`. The text
// between them is copied as matched and not walked for tags.
Result<Node> parse_raw_tag(RuleMatch raw) {
    node::Raw node{{}, {}, {}};
    for (RuleMatch child : raw.children()) {
        switch (child.rule()) {
            case Rule::raw_tag: node.start = tag_ws(child); break;
            case Rule::raw_text: node.text = std::string(child.as_str()); break;
            case Rule::endraw_tag: node.end = tag_ws(child); break;
            default: return unreachable("unexpected " + rule_text(child) + " rule in parse_raw_tag");
        }
    }
    return Node(std::move(node));
}

// Returns at the first child that names the filter, so later children are not looked at. A bare
// identifier becomes a call with no arguments, which gives both spellings the same type. Falling
// out of the loop means that no name was found.
Result<FunctionCall> parse_filter_tag(RuleMatch tag) {
    for (RuleMatch child : tag.children()) {
        switch (child.rule()) {
            case Rule::tag_start:
            case Rule::tag_end: break;
            case Rule::ident: return FunctionCall{std::string(child.as_str()), {}};
            case Rule::fn_call: return parse_fn_call(child);
            default: return unreachable("Got " + child.debug() + " while parsing filter_tag");
        }
    }
    return unreachable();
}

// The body items of a structure, appended to `body`.
Result<bool> append_content(RuleMatch item, Body& body) {
    auto nodes = parse_content(item);
    if (!nodes) return std::unexpected(nodes.error());
    for (auto& n : *nodes) body.push_back(std::move(n));
    return true;
}

// The body goes through append_content and parse_content, which can lead back here for a section
// inside a section. The opening tag is read twice, once for its whitespace flags and once for the
// filter call.
Result<Node> parse_filter_section(RuleMatch section) {
    node::FilterSection node{{}, {}, {}};
    for (RuleMatch child : section.children()) {
        switch (child.rule()) {
            case Rule::filter_tag: {
                node.start = tag_ws(child);
                auto filter = parse_filter_tag(child);
                if (!filter) return std::unexpected(filter.error());
                node.section.filter = std::move(*filter);
                break;
            }
            case Rule::filter_section_content: {
                auto ok = append_content(child, node.section.body);
                if (!ok) return std::unexpected(ok.error());
                break;
            }
            case Rule::endfilter_tag: node.end = tag_ws(child); break;
            default: return unreachable("unexpected " + rule_text(child) + " rule in parse_filter_section");
        }
    }
    return Node(std::move(node));
}

// The body recurses through parse_content as in a filter section. The name comes from the
// identifier in the opening tag.
Result<Node> parse_block(RuleMatch block) {
    node::Block node{{}, {}, {}};
    for (RuleMatch child : block.children()) {
        switch (child.rule()) {
            case Rule::block_tag:
                node.start = tag_ws(child);
                for (RuleMatch part : child.children()) {
                    if (part.rule() == Rule::ident) node.block.name = std::string(part.as_str());
                }
                break;
            case Rule::block_content: {
                auto ok = append_content(child, node.block.body);
                if (!ok) return std::unexpected(ok.error());
                break;
            }
            case Rule::endblock_tag: node.end = tag_ws(child); break;
            default: return unreachable();
        }
    }
    return Node(std::move(node));
}

}  // namespace

// Reads whitespace control from the length of the delimiters: one of three bytes carries the extra
// mark, so a start matched as `{%-` sets `left`, while `{%` leaves it alone. The two sides are
// independent of each other.
ast::WS tag_ws(RuleMatch tag) {
    ast::WS ws;
    for (RuleMatch child : tag.children()) {
        switch (child.rule()) {
            case Rule::tag_start:
            case Rule::variable_start:
            case Rule::comment_start: ws.left = ws.left || child.as_str().size() == 3; break;
            case Rule::tag_end:
            case Rule::variable_end:
            case Rule::comment_end: ws.right = ws.right || child.as_str().size() == 3; break;
            default: break;
        }
    }
    return ws;
}

// Turns the children of a content match into nodes one for one, in source order. Filter sections
// and blocks call back into this function for their bodies, so its depth follows the nesting of
// the template; ensure_stack_room comes before any of that recursion. The first failing child ends
// the walk, and the nodes gathered so far are dropped.
Result<Body> parse_content(RuleMatch content) {
    ensure_stack_room(content);
    Body nodes;
    for (RuleMatch child : content.children()) {
        // A placeholder error, replaced in each case that reaches the check below the switch; the
        // default case returns by itself.
        Result<Node> node = unreachable();
        switch (child.rule()) {
            case Rule::text: node = Node(node::Text{std::string(child.as_str())}); break;
            case Rule::comment_tag: node = parse_comment_tag(child); break;
            case Rule::variable_tag: node = parse_variable_tag(child); break;
            // This node is built without whitespace flags, unlike the break and continue nodes.
            case Rule::super_tag: node = Node(node::Super{}); break;
            case Rule::include_tag: node = parse_include(child); break;
            case Rule::raw: node = parse_raw_tag(child); break;
            case Rule::filter_section: node = parse_filter_section(child); break;
            case Rule::block: node = parse_block(child); break;
            case Rule::break_tag: node = Node(node::Break{tag_ws(child)}); break;
            case Rule::continue_tag: node = Node(node::Continue{tag_ws(child)}); break;
            case Rule::set_tag: node = parse_set_tag(child, false); break;
            case Rule::set_global_tag: node = parse_set_tag(child, true); break;
            case Rule::forloop: node = parse_forloop(child); break;
            case Rule::content_if:
            case Rule::macro_if:
            case Rule::block_if:
            case Rule::for_if:
            case Rule::filter_section_if: node = parse_if(child); break;
            case Rule::macro_definition: node = parse_macro_definition(child); break;
            default: return unreachable("unreachable content rule: " + rule_text(child));
        }
        if (!node) return std::unexpected(node.error());
        nodes.push_back(std::move(*node));
    }
    return nodes;
}

}  // namespace walk

namespace {

// Operator chains fold into left-deep trees, one level per operator. A tag whose expression
// holds more operators than this is refused, so that every tree stays shallow enough to be
// copied, compared and evaluated recursively.
constexpr std::size_t max_operators_per_tag = 1000;

bool is_binary_operator(Rule r) {
    switch (r) {
        case Rule::op_plus:
        case Rule::op_minus:
        case Rule::op_times:
        case Rule::op_slash:
        case Rule::op_modulo:
        case Rule::op_lte:
        case Rule::op_gte:
        case Rule::op_lt:
        case Rule::op_gt:
        case Rule::op_eq:
        case Rule::op_ineq:
        case Rule::op_and:
        case Rule::op_or: return true;
        default: return false;
    }
}

// The rules at which count_operators compares its total with the limit. Totals also add up in
// enclosing matches such as content but are not compared there: two variable tags with 600
// operators each make 1200 for the content around them and are accepted.
bool is_expression_tag(Rule r) {
    switch (r) {
        case Rule::variable_tag:
        case Rule::if_tag:
        case Rule::elif_tag:
        case Rule::set_tag:
        case Rule::set_global_tag:
        case Rule::for_tag:
        case Rule::filter_tag: return true;
        default: return false;
    }
}

// The operators under `m`; the start of the first oversized tag goes to `oversized`. The match
// tree is as deep as the grammar's nesting limit allows, so recursion is bounded.
std::size_t count_operators(RuleMatch m, std::optional<std::size_t>& oversized) {
    // Children are counted before the match itself is judged, and in source order, so the first
    // tag found over the limit is the one recorded.
    std::size_t count = is_binary_operator(m.rule()) ? 1 : 0;
    for (RuleMatch child : m.children()) {
        count += count_operators(child, oversized);
        // Stops at once, so that an enclosing tag cannot overwrite the position; the partial count
        // returned decides nothing.
        if (oversized) return count;
    }
    // Exactly 1000 operators pass, 1001 are refused.
    if (is_expression_tag(m.rule()) && count > max_operators_per_tag) oversized = m.start();
    return count;
}

// Appends the nodes of one item of the template.
base::Result<bool> append_item(RuleMatch item, ast::Body& nodes) {
    // Comments directly under the template and the end of input add no node. Comments inside
    // content do get one, through parse_content.
    switch (item.rule()) {
        case Rule::comment_tag:
        case Rule::EOI: return true;
        case Rule::extends_tag:
        case Rule::import_macro_tag: {
            auto node = item.rule() == Rule::extends_tag ? walk::parse_extends(item) : walk::parse_import_macro(item);
            if (!node) return std::unexpected(node.error());
            nodes.push_back(std::move(*node));
            return true;
        }
        case Rule::content: {
            auto parsed = walk::parse_content(item);
            if (!parsed) return std::unexpected(parsed.error());
            for (auto& node : *parsed) nodes.push_back(std::move(node));
            return true;
        }
        default: return walk::unreachable("unknown tpl rule: " + std::string(rule_name(item.rule())));
    }
}

}  // namespace

// The items are turned into nodes while the grammar runs, so that only one item's matches are
// held at a time. A rejected text wins over an oversized tag anywhere, which wins over a failure
// of the walkers.
base::Result<ast::Body> parse(std::string_view text, const GrammarOptions& options) {
    ast::Body nodes;
    std::optional<std::size_t> oversized;
    std::optional<base::Error> walk_failure;
    // The callback runs before it is known whether the text as a whole is accepted, so it only
    // collects into the three locals above; they are judged once the parse has returned.
    auto grammar = VexaParser::parse_items(
        text,
        [&](RuleMatch item) {
            // Counting comes before walking, so that the recursive walkers are not run on an item
            // with an oversized tag. It goes on after a walker has failed, because an oversized
            // tag in a later item still takes precedence.
            if (!oversized) count_operators(item, oversized);
            // After either failure the remaining items are not walked, yet the grammar runs on,
            // since a rejection further down must be reported instead.
            if (oversized || walk_failure) return;
            if (auto appended = append_item(item, nodes); !appended) walk_failure = std::move(appended.error());
        },
        options);
    if (!grammar) return base::err::fail(parse_error_message(text, grammar.error()));
    if (oversized) {
        return base::err::fail(error_message_at(
            text, *oversized,
            "the expression of this tag has more than " + std::to_string(max_operators_per_tag) + " operators"));
    }
    if (walk_failure) return std::unexpected(std::move(*walk_failure));
    return nodes;
}

}  // namespace vexa::parser
