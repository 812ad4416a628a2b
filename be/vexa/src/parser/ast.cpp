/*
 * Compares syntax tree nodes and prints them as nested debug text. The debug overloads call one
 * another down the tree: a body prints its nodes, a node prints its expressions and inner bodies,
 * and an expression prints its value and filters, so recursion depth follows the nesting of the
 * tree. Variants are taken apart by visitors, and small helpers supply the shared punctuation for
 * lists, maps and optional values. Ident is the exception to plain printing and comparing: its
 * constructor examines the path and stores what it finds.
 */
#include "parser/ast.hpp"

#include "base/text/debug_quote.hpp"
#include "base/text/number.hpp"

namespace vexa::parser::ast {

// These defaulted comparisons go member by member, so a field added to a type takes part in
// equality without a change here.
bool FunctionCall::operator==(const FunctionCall&) const = default;
bool MacroCall::operator==(const MacroCall&) const = default;

// Facts about the path are worked out once, at construction. Assigning to value later would leave
// them out of date.
Ident::Ident(std::string path) : value(std::move(path)) {
    // find gives npos when the path has no dot; user.name gives 4.
    first_dot = value.find('.');
    // True when the path has no brackets, quotes, slash or tilde: user.name is plain, while
    // user[0] is not.
    plain = value.find_first_of("[]\"'/~") == std::string::npos;
    publish_context = value == "__publish_context";
}
bool Test::operator==(const Test&) const = default;
bool In::operator==(const In&) const = default;
bool LogicExpr::operator==(const LogicExpr&) const = default;
bool MathExpr::operator==(const MathExpr&) const = default;
bool StringConcat::operator==(const StringConcat&) const = default;
bool Array::operator==(const Array&) const = default;
bool Block::operator==(const Block&) const = default;
bool Forloop::operator==(const Forloop&) const = default;
bool IfBranch::operator==(const IfBranch&) const = default;
bool ElseBranch::operator==(const ElseBranch&) const = default;
bool FilterSection::operator==(const FilterSection&) const = default;
bool MacroDefinition::operator==(const MacroDefinition&) const = default;

// Writes the concatenation back in template form: a string x followed by an identifier y gives 'x'
// ~ y. Operands of other kinds, such as numbers or calls, come out as unknown, so the result may
// not match the source.
std::string StringConcat::to_template_string() const {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& value = values[i];
        if (i > 0) out += " ~ ";
        if (const auto* s = std::get_if<String>(&value.v)) {
            out += "'" + s->value + "'";
        } else if (const auto* ident = std::get_if<Ident>(&value.v)) {
            out += ident->value;
        } else {
            out += "unknown";
        }
    }
    return out;
}

namespace {

std::string quoted(std::string_view text) { return base::text::debug_quote(text); }

// The call to debug depends on T, so argument-dependent lookup can find overloads from the item's
// own namespace when the template is instantiated. That is how it prints types whose overloads are
// defined further down.
template <class T>
std::string list(const std::vector<T>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += debug(items[i]);
    }
    return out + "]";
}

// Entries appear in the map's own iteration order, which makes the output depend on the container
// behind Args.
std::string args(const Args& map) {
    std::string out = "{";
    bool first = true;
    for (const auto& [name, value] : map) {
        if (!first) out += ", ";
        first = false;
        out += quoted(name) + ": " + debug(value);
    }
    return out + "}";
}

// Some and None keep a missing text apart from an empty one.
std::string optional_text(const std::optional<std::string>& text) {
    return text ? "Some(" + quoted(*text) + ")" : "None";
}

std::string boolean(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string debug(MathOperator op) {
    switch (op) {
        case MathOperator::Add: return "Add";
        case MathOperator::Sub: return "Sub";
        case MathOperator::Mul: return "Mul";
        case MathOperator::Div: return "Div";
        case MathOperator::Modulo: return "Modulo";
    }
    // Reached only for a value outside the enumerators, which prints as empty text.
    return {};
}

std::string debug(LogicOperator op) {
    switch (op) {
        case LogicOperator::Gt: return "Gt";
        case LogicOperator::Gte: return "Gte";
        case LogicOperator::Lt: return "Lt";
        case LogicOperator::Lte: return "Lte";
        case LogicOperator::Eq: return "Eq";
        case LogicOperator::NotEq: return "NotEq";
        case LogicOperator::And: return "And";
        case LogicOperator::Or: return "Or";
    }
    return {};
}

std::string debug(const FunctionCall& call) {
    return "FunctionCall { name: " + quoted(call.name) + ", args: " + args(call.args) + " }";
}

std::string debug(const MacroCall& call) {
    return "MacroCall { namespace: " + quoted(call.namespace_) + ", name: " + quoted(call.name) +
           ", args: " + args(call.args) + " }";
}

// A test's arguments print as a list in order, not as the name-to-value map that function and
// macro calls use.
std::string debug(const Test& test) {
    return "Test { ident: " + quoted(test.ident) + ", negated: " + boolean(test.negated) +
           ", name: " + quoted(test.name) + ", args: " + list(test.args) + " }";
}

// Both operands are dereferenced without a check, so they must be set before the node is printed.
// LogicExpr and MathExpr have the same precondition.
std::string debug(const In& in) {
    return "In { lhs: " + debug(*in.lhs) + ", rhs: " + debug(*in.rhs) + ", negated: " + boolean(in.negated) + " }";
}

std::string debug(const LogicExpr& expr) {
    return "LogicExpr { lhs: " + debug(*expr.lhs) + ", rhs: " + debug(*expr.rhs) +
           ", operator: " + debug(expr.operator_) + " }";
}

std::string debug(const MathExpr& expr) {
    return "MathExpr { lhs: " + debug(*expr.lhs) + ", rhs: " + debug(*expr.rhs) +
           ", operator: " + debug(expr.operator_) + " }";
}

std::string debug(const StringConcat& concat) { return "StringConcat { values: " + list(concat.values) + " }"; }

// The outer tag names the variant's alternative and the inner text is the type's own form, so an
// addition prints as Math(MathExpr { ... }). A new alternative in ExprVal needs an overload in
// this visitor.
std::string debug(const ExprVal& value) {
    struct Visitor {
        std::string operator()(const String& s) const { return "String(" + quoted(s.value) + ")"; }
        std::string operator()(const Int& i) const { return "Int(" + std::to_string(i.value) + ")"; }
        std::string operator()(const Float& f) const { return "Float(" + base::text::float_debug(f.value) + ")"; }
        std::string operator()(const Bool& b) const { return "Bool(" + boolean(b.value) + ")"; }
        std::string operator()(const Ident& i) const { return "Ident(" + quoted(i.value) + ")"; }
        std::string operator()(const MathExpr& m) const { return "Math(" + debug(m) + ")"; }
        std::string operator()(const LogicExpr& l) const { return "Logic(" + debug(l) + ")"; }
        // Box holds its payload indirectly, so tests and macro calls are dereferenced to reach
        // their debug overloads.
        std::string operator()(const Box<Test>& t) const { return "Test(" + debug(*t) + ")"; }
        std::string operator()(const Box<MacroCall>& m) const { return "MacroCall(" + debug(*m) + ")"; }
        std::string operator()(const FunctionCall& f) const { return "FunctionCall(" + debug(f) + ")"; }
        std::string operator()(const Array& a) const { return "Array(" + list(a.values) + ")"; }
        std::string operator()(const StringConcat& s) const { return "StringConcat(" + debug(s) + ")"; }
        std::string operator()(const In& i) const { return "In(" + debug(i) + ")"; }
    };
    return std::visit(Visitor{}, value.v);
}

// This negated flag is separate from the ones in Test and In, so a single expression can show two
// of them.
std::string debug(const Expr& expr) {
    return "Expr { val: " + debug(expr.val) + ", negated: " + boolean(expr.negated) +
           ", filters: " + list(expr.filters) + " }";
}

std::string debug(const WS& ws) { return "WS { left: " + boolean(ws.left) + ", right: " + boolean(ws.right) + " }"; }

namespace {

// The overloads in this unnamed namespace hide the outer ones from ordinary lookup. A call such as
// the one on branch.ws still resolves because its argument type belongs to ast, which brings in
// argument-dependent lookup.
std::string debug(const IfBranch& branch) {
    std::string out = "(";
    out += debug(branch.ws);
    out += ", " + debug(branch.condition);
    out += ", " + debug(branch.body);
    return out + ")";
}

std::string debug(const std::optional<Expr>& value) { return value ? "Some(" + debug(*value) + ")" : "None"; }

// An argument that has no default still gets an entry, with None as its value, so the full
// signature can be read from the output.
std::string debug(const MacroDefinition& definition) {
    std::string defaults = "{";
    bool first = true;
    for (const auto& [name, value] : definition.args) {
        if (!first) defaults += ", ";
        first = false;
        defaults += quoted(name) + ": " + debug(value);
    }
    defaults += "}";
    return "MacroDefinition { name: " + quoted(definition.name) + ", args: " + defaults +
           ", body: " + debug(definition.body) + " }";
}

// Quotes the items directly, where list would call debug on each of them.
std::string strings(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += quoted(items[i]);
    }
    return out + "]";
}

}  // namespace

// Nodes with an opening and a closing tag print their start flags first and their end flags last,
// with the content between. A new alternative in Node needs an overload in this visitor.
std::string debug(const Node& node) {
    struct Visitor {
        std::string operator()(const node::Super&) const { return "Super"; }
        std::string operator()(const node::Text& t) const { return "Text(" + quoted(t.text) + ")"; }
        std::string operator()(const node::Variable& v) const {
            return "Variable(" + debug(v.ws) + ", " + debug(v.expr) + ")";
        }
        std::string operator()(const node::MacroDefinition& m) const {
            return "MacroDefinition(" + debug(m.start) + ", " + debug(m.definition) + ", " + debug(m.end) + ")";
        }
        std::string operator()(const node::Extends& e) const {
            return "Extends(" + debug(e.ws) + ", " + quoted(e.name) + ")";
        }
        std::string operator()(const node::Include& i) const {
            return "Include(" + debug(i.ws) + ", " + strings(i.names) + ", " + boolean(i.ignore_missing) + ")";
        }
        std::string operator()(const node::ImportMacro& i) const {
            return "ImportMacro(" + debug(i.ws) + ", " + quoted(i.file) + ", " + quoted(i.namespace_) + ")";
        }
        // Set appears twice in the output, once as the variant's tag and once as the struct inside
        // it. The struct is reached through a pointer that must be set.
        std::string operator()(const node::Set& s) const {
            return "Set(" + debug(s.ws) + ", Set { name: " + quoted(s.set->name) + ", value: " + debug(s.set->value) +
                   ", global: " + boolean(s.set->global) + " })";
        }
        std::string operator()(const node::Raw& r) const {
            return "Raw(" + debug(r.start) + ", " + quoted(r.text) + ", " + debug(r.end) + ")";
        }
        std::string operator()(const node::FilterSection& f) const {
            return "FilterSection(" + debug(f.start) + ", FilterSection { filter: " + debug(f.section.filter) +
                   ", body: " + debug(f.section.body) + " }, " + debug(f.end) + ")";
        }
        std::string operator()(const node::Block& b) const {
            return "Block(" + debug(b.start) + ", Block { name: " + quoted(b.block.name) +
                   ", body: " + debug(b.block.body) + " }, " + debug(b.end) + ")";
        }
        // A loop with no key prints key: None, and one with no else part prints else_body: None.
        // An else body that is present but empty gives Some([]), so the two cases stay distinct.
        std::string operator()(const node::Forloop& f) const {
            const auto& loop = *f.forloop;
            return "Forloop(" + debug(f.start) + ", Forloop { key: " + optional_text(loop.key) +
                   ", value: " + quoted(loop.value) + ", container: " + debug(loop.container) +
                   ", body: " + debug(loop.body) +
                   ", else_body: " + (loop.else_body ? "Some(" + debug(*loop.else_body) + ")" : "None") + " }, " +
                   debug(f.end) + ")";
        }
        // Each branch carries its own whitespace flags, so the node itself adds just those of the
        // closing tag, after the chain.
        std::string operator()(const node::If& i) const {
            std::string branches = "[";
            for (std::size_t n = 0; n < i.chain.branches.size(); ++n) {
                if (n > 0) branches += ", ";
                branches += debug(i.chain.branches[n]);
            }
            branches += "]";
            // An else branch has no condition, so it prints as a pair of flags and body; the inner
            // parentheses mark that pair inside Some.
            const auto& otherwise = i.chain.else_branch;
            return "If(If { branches: " + branches + ", else_branch: " +
                   (otherwise ? "Some((" + debug(otherwise->ws) + ", " + debug(otherwise->body) + "))" : "None") +
                   " }, " + debug(i.end) + ")";
        }
        std::string operator()(const node::Break& b) const { return "Break(" + debug(b.ws) + ")"; }
        std::string operator()(const node::Continue& c) const { return "Continue(" + debug(c.ws) + ")"; }
        std::string operator()(const node::Comment& c) const {
            return "Comment(" + debug(c.ws) + ", " + quoted(c.text) + ")";
        }
    };
    return std::visit(Visitor{}, node.v);
}

// Closes the recursion: list calls debug for each node, and nodes with inner bodies come back
// here. An empty body prints as [].
std::string debug(const Body& body) { return list(body); }

}  // namespace vexa::parser::ast
