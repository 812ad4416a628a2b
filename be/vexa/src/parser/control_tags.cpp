// Walkers of the tags with a structure of their own: if chains, for loops, set and macros.

#include "parser/walkers.hpp"

namespace vexa::parser::walk {
namespace {

using namespace ast;
using base::Result;

// The condition of an if or elif tag.
Result<Expr> tag_condition(RuleMatch tag) {
    // The tag's delimiters are stepped over and the walk ends at the first logic_expr. A tag
    // without a condition, or with some other child, yields an error instead of a branch with an
    // empty condition.
    for (RuleMatch child : tag.children()) {
        if (child.rule() == Rule::logic_expr) return parse_logic_expr(child);
        if (child.rule() != Rule::tag_start && child.rule() != Rule::tag_end) return unreachable();
    }
    return unreachable();
}

// A body arrives under a different rule depending on the construct around it, so an if chain
// inside a macro, block, loop or filter section has to accept all of these. A body rule missing
// here would fall through to the error branch of parse_if.
bool is_body_item(Rule r) {
    return r == Rule::content || r == Rule::macro_content || r == Rule::block_content || r == Rule::for_content ||
           r == Rule::filter_section_content;
}

// Accepts literals only: an int, float, boolean or string. Any other rule is refused with an error
// that quotes the source text. The optional in the result matches the argument map, where nullopt
// stands for an argument without a default.
Result<std::optional<Expr>> parse_macro_default(RuleMatch literal) {
    // A Result needs some initial state; every case that reaches the check after the switch has
    // replaced this error.
    Result<ExprVal> value = unreachable();
    switch (literal.rule()) {
        case Rule::int_: value = parse_int(literal.as_str()); break;
        case Rule::float_: value = parse_float(literal.as_str()); break;
        case Rule::boolean: value = ExprVal(Bool{parse_bool(literal.as_str())}); break;
        case Rule::string: {
            auto text = replace_string_markers(literal.as_str());
            if (!text) return std::unexpected(text.error());
            value = ExprVal(String{std::move(*text)});
            break;
        }
        default:
            return unreachable("Got " + rule_text(literal) + " in parse_macro_arg: " + std::string(literal.as_str()));
    }
    if (!value) return std::unexpected(value.error());
    return std::optional<Expr>(Expr(std::move(*value)));
}

// A child that is not the name is taken as the default, so an argument written as a bare name is
// stored with nullopt. The bool carries no information; callers look only at the error.
Result<bool> parse_macro_arg(RuleMatch arg, std::map<std::string, std::optional<Expr>>& args) {
    std::string name;
    std::optional<Expr> default_value;
    for (RuleMatch child : arg.children()) {
        if (child.rule() == Rule::ident) {
            name = std::string(child.as_str());
            continue;
        }
        auto value = parse_macro_default(child);
        if (!value) return std::unexpected(value.error());
        default_value = std::move(*value);
    }
    // A repeated argument name replaces the earlier entry, default included.
    args.insert_or_assign(std::move(name), std::move(default_value));
    return true;
}

}  // namespace

// Folds the flat list of tags and bodies into branches. `pending` is the branch whose condition is
// known but whose body is still growing in `current`; the next elif, else or endif closes it. For
// if a, x, elif b, y, else, z, endif the result is the branches (a, x) and (b, y) with the else
// body z.
Result<Node> parse_if(RuleMatch chain) {
    If result;
    std::optional<IfBranch> pending;
    Body current;
    std::optional<WS> else_ws;
    WS end_ws;
    for (RuleMatch child : chain.children()) {
        const Rule r = child.rule();
        if (r == Rule::if_tag || r == Rule::elif_tag) {
            if (r == Rule::elif_tag) {
                // The else tag clears `pending`, so an elif that comes after an else ends here.
                if (!pending) return unreachable();
                pending->body = std::move(current);
                result.branches.push_back(std::move(*pending));
                // `current` was moved from, and assigning an empty body puts it back into a known
                // state before the next branch appends to it.
                current = {};
            }
            auto condition = tag_condition(child);
            if (!condition) return std::unexpected(condition.error());
            pending = IfBranch{tag_ws(child), std::move(*condition), {}};
        } else if (r == Rule::else_tag) {
            if (!pending) return unreachable();
            pending->body = std::move(current);
            result.branches.push_back(std::move(*pending));
            // With no branch open, a second else or a later elif is refused, and the nodes that
            // follow collect in `current` for the else body.
            pending.reset();
            current = {};
            else_ws = tag_ws(child);
        } else if (is_body_item(r)) {
            auto nodes = parse_content(child);
            if (!nodes) return std::unexpected(nodes.error());
            // Nodes are appended, not assigned, because several body items may follow one tag.
            for (auto& n : *nodes) current.push_back(std::move(n));
        } else if (r == Rule::endif_tag) {
            end_ws = tag_ws(child);
            // Whether an else tag was seen decides who owns the nodes gathered last: the else
            // section or the branch still open.
            if (else_ws) {
                result.else_branch = ElseBranch{*else_ws, std::move(current)};
            } else {
                if (!pending) return unreachable();
                pending->body = std::move(current);
                result.branches.push_back(std::move(*pending));
            }
        } else {
            return unreachable("unreachable rule in parse_if: " + rule_text(child));
        }
    }
    return Node(node::If{std::move(result), end_ws});
}

// Collects names, container and bodies first and builds the loop at the end, when it is known
// whether one or two names were given. The ast::Forloop is then boxed by the conversion to
// node::Forloop.
Result<Node> parse_forloop(RuleMatch loop) {
    WS start_ws;
    WS end_ws;
    std::vector<std::string> names;
    std::optional<Expr> container;
    Body body;
    std::optional<Body> else_body;
    for (RuleMatch child : loop.children()) {
        switch (child.rule()) {
            case Rule::for_tag:
                start_ws = tag_ws(child);
                for (RuleMatch part : child.children()) {
                    switch (part.rule()) {
                        case Rule::tag_start:
                        case Rule::tag_end: break;
                        case Rule::ident: names.emplace_back(part.as_str()); break;
                        case Rule::basic_expr_filter:
                        case Rule::array_filter: {
                            auto value = part.rule() == Rule::basic_expr_filter ? parse_basic_expr_with_filters(part)
                                                                                : parse_array_with_filters(part);
                            if (!value) return std::unexpected(value.error());
                            // The container is either an expression or an array literal, each with
                            // its own filters; both end up as one Expr.
                            container = std::move(*value);
                            break;
                        }
                        default: return unreachable();
                    }
                }
                break;
            case Rule::for_content: {
                auto nodes = parse_content(child);
                if (!nodes) return std::unexpected(nodes.error());
                // Once an else tag has been met, content goes to the else body. An else without
                // content still leaves an engaged, empty optional, which differs from a loop
                // without else.
                Body& target = else_body ? *else_body : body;
                for (auto& n : *nodes) target.push_back(std::move(n));
                break;
            }
            case Rule::else_tag:
                else_body.emplace();  // a further else section starts over
                break;
            case Rule::endfor_tag: end_ws = tag_ws(child); break;
            default: return unreachable("unexpected " + rule_text(child) + " rule in parse_forloop");
        }
    }
    if (!container || names.empty() || names.size() > 2) return unreachable();
    // The last name is the value and, with two names, the first is the key: names k, v give key k
    // and value v, while a lone v leaves the key unset.
    Forloop forloop{std::nullopt, names.back(), std::move(*container), std::move(body), std::move(else_body)};
    if (names.size() == 2) forloop.key = names.front();
    return Node(node::Forloop{start_ws, std::move(forloop), end_ws});
}

// `global` comes from the caller, since both kinds of set tag share this walk, and is copied into
// the node unchanged.
Result<Node> parse_set_tag(RuleMatch tag, bool global) {
    std::string name;
    std::optional<Expr> value;
    for (RuleMatch child : tag.children()) {
        switch (child.rule()) {
            case Rule::tag_start:
            case Rule::tag_end: break;
            case Rule::ident: name = std::string(child.as_str()); break;
            case Rule::logic_expr:
            case Rule::array_filter: {
                auto parsed =
                    child.rule() == Rule::logic_expr ? parse_logic_expr(child) : parse_array_with_filters(child);
                if (!parsed) return std::unexpected(parsed.error());
                value = std::move(*parsed);
                break;
            }
            default: return unreachable("unexpected " + rule_text(child) + " rule in parse_set_tag");
        }
    }
    if (!value) return unreachable();
    return Node(node::Set{tag_ws(tag), Set{std::move(name), std::move(*value), global}});
}

// Fills one node in place: the opening tag gives name and arguments, the content gives the body,
// the closing tag the second whitespace setting.
Result<Node> parse_macro_definition(RuleMatch definition) {
    node::MacroDefinition node{{}, {}, {}};
    for (RuleMatch child : definition.children()) {
        switch (child.rule()) {
            case Rule::macro_tag:
                node.start = tag_ws(child);
                for (RuleMatch part : child.children()) {
                    // Name and arguments sit one level down in the wrapper; the tag's other
                    // children are passed over without an error.
                    if (part.rule() != Rule::macro_fn_wrapper) continue;
                    for (RuleMatch item : part.children()) {
                        if (item.rule() == Rule::ident) {
                            node.definition.name = std::string(item.as_str());
                        } else if (item.rule() == Rule::macro_def_arg) {
                            auto ok = parse_macro_arg(item, node.definition.args);
                            if (!ok) return std::unexpected(ok.error());
                        } else {
                            return unreachable();
                        }
                    }
                }
                break;
            case Rule::macro_content: {
                auto nodes = parse_content(child);
                if (!nodes) return std::unexpected(nodes.error());
                for (auto& n : *nodes) node.definition.body.push_back(std::move(n));
                break;
            }
            case Rule::endmacro_tag: node.end = tag_ws(child); break;
            default: return unreachable("unexpected " + rule_text(child) + " rule in parse_macro_definition");
        }
    }
    return Node(std::move(node));
}

}  // namespace vexa::parser::walk
