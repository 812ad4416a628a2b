#pragma once
// The template syntax tree: plain owned data, deep-copied with its values.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vexa::parser::ast {

// An owned value on the heap with value semantics (copying copies the value).
template <class T>
class Box {
public:
    Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }
    bool operator==(const Box& other) const { return *ptr_ == *other.ptr_; }

private:
    std::unique_ptr<T> ptr_;
};

// Whether `T` is one of the member types of the variant `V`. Converting constructors are limited
// to those types, so that asking whether a node or value is constructible from something else
// (`std::expected` does) never looks at the constructor's own class again.
template <class T, class V>
inline constexpr bool is_member_of = false;
template <class T, class... Members>
inline constexpr bool is_member_of<T, std::variant<Members...>> = (std::is_same_v<T, Members> || ...);

template <class T, class V>
concept MemberOf = is_member_of<std::remove_cvref_t<T>, V>;

// Whitespace control of one tag: "-" after the opening / before the closing delimiter.
struct WS {
    bool left = false;
    bool right = false;
    bool operator==(const WS&) const = default;
};

enum class MathOperator { Add, Sub, Mul, Div, Modulo };
enum class LogicOperator { Gt, Gte, Lt, Lte, Eq, NotEq, And, Or };

struct Expr;
struct ExprVal;

// Call arguments by name; a nameless first argument is stored under "__".
using Args = std::map<std::string, Expr>;

struct FunctionCall {
    std::string name;
    Args args;
    bool operator==(const FunctionCall&) const;
};

struct MacroCall {
    std::string namespace_;
    std::string name;
    Args args;
    bool operator==(const MacroCall&) const;
};

struct Test {
    std::string ident;
    bool negated = false;
    std::string name;
    std::vector<Expr> args;
    bool operator==(const Test&) const;
};

struct In {
    Box<Expr> lhs;
    Box<Expr> rhs;
    bool negated = false;
    bool operator==(const In&) const;
};

struct LogicExpr {
    Box<Expr> lhs;
    Box<Expr> rhs;
    LogicOperator operator_;
    bool operator==(const LogicExpr&) const;
};

struct MathExpr {
    Box<Expr> lhs;
    Box<Expr> rhs;
    MathOperator operator_;
    bool operator==(const MathExpr&) const;
};

struct StringConcat {
    std::vector<ExprVal> values;
    bool operator==(const StringConcat&) const;

    // The operands as written: 'text' for strings, paths as they are, "unknown" for the rest,
    // joined with " ~ ".
    std::string to_template_string() const;
};

// Members of `ExprVal` that are plain values.
struct String {
    std::string value;
    bool operator==(const String&) const = default;
};
struct Int {
    std::int64_t value;
    bool operator==(const Int&) const = default;
};
struct Float {
    double value;
    bool operator==(const Float&) const = default;
};
struct Bool {
    bool value;
    bool operator==(const Bool&) const = default;
};
// A variable path exactly as written: a.b, a[0], a["k"], with what its look-up needs to know of
// it, found once when it is parsed.
struct Ident {
    std::string value;
    // Where the first "." is (npos without one).
    std::size_t first_dot = std::string::npos;
    // Plain segments between dots only: no square brackets, quotes, slashes or tildes.
    bool plain = true;
    // The name "__publish_context".
    bool publish_context = false;

    explicit Ident(std::string path);
    bool operator==(const Ident& other) const { return value == other.value; }
};
struct Array {
    std::vector<Expr> values;
    bool operator==(const Array&) const;
};

struct ExprVal {
    // In the order String, Int, Float, Bool, Ident, Math, Logic, Test, MacroCall, FunctionCall,
    // Array, StringConcat, In. Tests and macro calls, the largest and the rarest, are held apart:
    // every value is as large as the largest member.
    using Variant = std::variant<String, Int, Float, Bool, Ident, MathExpr, LogicExpr, Box<Test>, Box<MacroCall>,
                                 FunctionCall, Array, StringConcat, In>;
    Variant v;

    template <MemberOf<Variant> T>
    ExprVal(T value) : v(std::move(value)) {}
    bool operator==(const ExprVal&) const = default;
};

struct Expr {
    ExprVal val;
    bool negated = false;
    std::vector<FunctionCall> filters;

    Expr(ExprVal value) : val(std::move(value)) {}
    Expr(ExprVal value, bool negated, std::vector<FunctionCall> filters)
        : val(std::move(value)), negated(negated), filters(std::move(filters)) {}
    bool operator==(const Expr&) const = default;
};

struct Node;
using Body = std::vector<Node>;

struct Block {
    std::string name;
    Body body;
    bool operator==(const Block&) const;
};

struct Forloop {
    std::optional<std::string> key;
    std::string value;
    Expr container;
    Body body;
    std::optional<Body> else_body;
    bool operator==(const Forloop&) const;
};

struct IfBranch {
    WS ws;
    Expr condition;
    Body body;
    bool operator==(const IfBranch&) const;
};

struct ElseBranch {
    WS ws;
    Body body;
    bool operator==(const ElseBranch&) const;
};

struct If {
    std::vector<IfBranch> branches;  // never empty
    std::optional<ElseBranch> else_branch;
    bool operator==(const If&) const = default;
};

struct FilterSection {
    FunctionCall filter;
    Body body;
    bool operator==(const FilterSection&) const;
};

struct MacroDefinition {
    std::string name;
    std::map<std::string, std::optional<Expr>> args;  // the default of each argument
    Body body;
    bool operator==(const MacroDefinition&) const;
};

struct Set {
    std::string name;
    Expr value;
    bool global = false;
    bool operator==(const Set&) const = default;
};

// The members of `Node`, each with its payload in order.
namespace node {

struct Super {
    bool operator==(const Super&) const = default;
};
struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
};
struct Variable {
    WS ws;
    Expr expr;
    bool operator==(const Variable&) const = default;
};
struct MacroDefinition {
    WS start;
    ast::MacroDefinition definition;
    WS end;
    bool operator==(const MacroDefinition&) const = default;
};
struct Extends {
    WS ws;
    std::string name;
    bool operator==(const Extends&) const = default;
};
struct Include {
    WS ws;
    std::vector<std::string> names;
    bool ignore_missing = false;
    bool operator==(const Include&) const = default;
};
struct ImportMacro {
    WS ws;
    std::string file;
    std::string namespace_;
    bool operator==(const ImportMacro&) const = default;
};
// Held apart as the loop is.
struct Set {
    WS ws;
    Box<ast::Set> set;
    bool operator==(const Set&) const = default;
};
struct Raw {
    WS start;
    std::string text;
    WS end;
    bool operator==(const Raw&) const = default;
};
struct FilterSection {
    WS start;
    ast::FilterSection section;
    WS end;
    bool operator==(const FilterSection&) const = default;
};
struct Block {
    WS start;
    ast::Block block;
    WS end;
    bool operator==(const Block&) const = default;
};
// The loop is held apart: it is the largest payload, and every node is as large as the largest.
struct Forloop {
    WS start;
    Box<ast::Forloop> forloop;
    WS end;
    bool operator==(const Forloop&) const = default;
};
struct If {
    ast::If chain;
    WS end;
    bool operator==(const If&) const = default;
};
struct Break {
    WS ws;
    bool operator==(const Break&) const = default;
};
struct Continue {
    WS ws;
    bool operator==(const Continue&) const = default;
};
struct Comment {
    WS ws;
    std::string text;
    bool operator==(const Comment&) const = default;
};

}  // namespace node

struct Node {
    // In the order Super, Text, Variable, MacroDefinition, Extends, Include, ImportMacro, Set,
    // Raw, FilterSection, Block, Forloop, If, Break, Continue, Comment.
    using Variant = std::variant<node::Super, node::Text, node::Variable, node::MacroDefinition, node::Extends,
                                 node::Include, node::ImportMacro, node::Set, node::Raw, node::FilterSection,
                                 node::Block, node::Forloop, node::If, node::Break, node::Continue, node::Comment>;
    Variant v;

    template <MemberOf<Variant> T>
    Node(T value) : v(std::move(value)) {}
    bool operator==(const Node&) const = default;
};

// Debug forms: `Int(3)`, `Expr { val: Int(1), negated: false, filters: [] }`, ...
std::string debug(const ExprVal& value);
std::string debug(const Expr& expr);
std::string debug(const FunctionCall& call);
std::string debug(const MacroCall& call);
std::string debug(const Test& test);
std::string debug(const In& in);
std::string debug(const LogicExpr& expr);
std::string debug(const MathExpr& expr);
std::string debug(const StringConcat& concat);
std::string debug(MathOperator op);
std::string debug(LogicOperator op);
std::string debug(const WS& ws);
// Nodes in the same style: `Text("a")`, `Variable(WS { left: false, right: false }, Expr { ... })`.
std::string debug(const Node& node);
std::string debug(const Body& body);

}  // namespace vexa::parser::ast
