/*
 * Builds Typst syntax trees by hand from plain strings and finished child nodes. Printing a tree
 * only joins its leaf texts, so brackets, commas and blanks have to be put in as leaves here. The
 * function builders mostly gather one argument list and hand it to a shared helper that sets the
 * hash sign in front, so their results belong in markup, while values nested inside arguments are
 * built without the hash. Child nodes are taken by value and moved into the result.
 */
#include "vantle_typst/typst_ast.hpp"

#include "typst_ast/string_literal.hpp"

#include <optional>

namespace vantle_typst::typst_ast {

namespace {

Node leaf(Kind kind, std::string text) { return Node::leaf(kind, std::move(text)); }
Node ident(std::string_view name) { return leaf(Kind::Ident, std::string(name)); }
Node space(std::string text = " ") { return leaf(Kind::Space, std::move(text)); }

// Whether the node's source ends with a newline: its last leaf with text decides.
std::optional<bool> last_text_ends_with_newline(const Node& node) {
    if (!node.inner) {
        // An empty leaf decides nothing, so the search moves on to the sibling before it: a leaf
        // "a\n" followed by an empty leaf still counts as ending in a newline.
        if (node.text.empty()) return std::nullopt;
        return node.text.back() == '\n';
    }
    for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
        if (auto ends = last_text_ends_with_newline(*child)) return ends;
    return std::nullopt;
}

// A node without any text counts as not ending in a newline.
bool ends_with_newline(const Node& node) { return last_text_ends_with_newline(node).value_or(false); }

// `#name` with `args` as its call arguments.
Nodes call(std::string_view name, Nodes args) {
    Nodes out;
    out.push_back(leaf(Kind::Hash, "#"));
    // Args holds the parentheses as well as any content blocks after them, the same shape the
    // parser gives a call, and nothing is added here: the caller must supply the delimiters.
    out.push_back(Node::node(Kind::FuncCall, {ident(name), Node::node(Kind::Args, std::move(args))}));
    return out;
}

}  // namespace

void append(Nodes& into, Nodes more) {
    for (auto& n : more) into.push_back(std::move(n));
}

Node str_literal(std::string_view text) { return leaf(Kind::Str, string_literal(text)); }

// The arguments must bring their own parentheses or content blocks.
Nodes hash_call(std::string_view name, Nodes args) { return call(name, std::move(args)); }

Nodes str_arg_func(std::string_view name, std::string_view text) {
    return call(name, {leaf(Kind::LeftParen, "("), str_literal(text), leaf(Kind::RightParen, ")")});
}

// An empty list is fine and prints as "[]".
Node content_block(Nodes nodes) {
    return Node::node(Kind::ContentBlock, {leaf(Kind::LeftBracket, "["), Node::node(Kind::Markup, std::move(nodes)),
                                           leaf(Kind::RightBracket, "]")});
}

Nodes content_func(std::string_view name, Nodes nodes) {
    Nodes args;
    args.push_back(content_block(std::move(nodes)));
    return call(name, std::move(args));
}

// Puts the brackets on lines of their own: "#name[", the body, then "]". The body starts with the
// newline leaf, so back() has an element even for empty nodes, and that lone newline then serves
// both ends.
Nodes content_func_multiline(std::string_view name, Nodes nodes) {
    Nodes body;
    body.push_back(space("\n"));
    append(body, std::move(nodes));
    if (!ends_with_newline(body.back())) body.push_back(space("\n"));
    return content_func(name, std::move(body));
}

// Empty content gives no nodes at all, where content_func would still print an empty block. The
// alignment is written as a bare identifier, without quoting.
Nodes align_content(std::string_view alignment, Nodes nodes) {
    if (nodes.empty()) return {};
    Nodes args{leaf(Kind::LeftParen, "("), ident(alignment), leaf(Kind::RightParen, ")")};
    args.push_back(content_block(std::move(nodes)));
    return call("align", std::move(args));
}

Nodes fill_content_func(std::string_view name, std::string_view color, Nodes nodes) {
    // The color call is an argument value in code, so it is built directly; call() would put a
    // hash in front of it. The result reads "#name(fill: rgb("..."))[...]".
    Node rgb = Node::node(Kind::FuncCall,
                          {ident("rgb"), Node::node(Kind::Args, {leaf(Kind::LeftParen, "("), str_literal(color),
                                                                 leaf(Kind::RightParen, ")")})});
    Nodes args{leaf(Kind::LeftParen, "("),
               Node::node(Kind::Named, {ident("fill"), leaf(Kind::Colon, ":"), space(), std::move(rgb)}),
               leaf(Kind::RightParen, ")")};
    args.push_back(content_block(std::move(nodes)));
    return call(name, std::move(args));
}

Nodes link(std::string_view destination, Nodes nodes) {
    Nodes args{leaf(Kind::LeftParen, "("), str_literal(destination), leaf(Kind::RightParen, ")")};
    args.push_back(content_block(std::move(nodes)));
    return call("link", std::move(args));
}

// The level is the number of "=" signs, so 3 prints "=== " before the text. It must be at least 1,
// since 0 leaves an empty marker. No line break is added on either side; a heading needs to start
// its line, which is up to the caller.
Node heading(std::uint8_t level, Nodes nodes) {
    return Node::node(Kind::Heading, {leaf(Kind::HeadingMarker, std::string(level, '=')), space(),
                                      Node::node(Kind::Markup, std::move(nodes))});
}

// Like heading, the item brings no line breaks of its own.
Node list_item(Nodes nodes) {
    return Node::node(Kind::ListItem,
                      {leaf(Kind::ListMarker, "-"), space(), Node::node(Kind::Markup, std::move(nodes))});
}

Node enum_item(Nodes nodes) {
    return Node::node(Kind::EnumItem,
                      {leaf(Kind::EnumMarker, "+"), space(), Node::node(Kind::Markup, std::move(nodes))});
}

// The argument name is fixed to "lang"; only the value varies.
Node named_str(std::string_view value) {
    return Node::node(Kind::Named, {ident("lang"), leaf(Kind::Colon, ":"), space(), str_literal(value)});
}

namespace {

Node named(std::string_view name, Node value) {
    return Node::node(Kind::Named, {ident(name), leaf(Kind::Colon, ":"), space(), std::move(value)});
}

}  // namespace

// Passes the code as a string argument instead of between backtick fences, so backticks inside it
// cannot end the block. For code "x" and language "py" this prints "#raw("x", block: true, lang:
// "py")".
Nodes raw_call(std::string_view code, std::optional<std::string_view> lang) {
    Nodes args{leaf(Kind::LeftParen, "("), str_literal(code), leaf(Kind::Comma, ","), space(),
               named("block", leaf(Kind::Bool, "true"))};
    // An empty language is treated like a missing one, and the argument is left out.
    if (lang && !lang->empty()) {
        args.push_back(leaf(Kind::Comma, ","));
        args.push_back(space());
        args.push_back(named_str(*lang));
    }
    args.push_back(leaf(Kind::RightParen, ")"));
    return call("raw", std::move(args));
}

Nodes fenced_code_with_line_numbers(std::string_view code, std::optional<std::string_view> lang, bool line_numbers) {
    if (!line_numbers) return raw_call(code, lang);
    Nodes args{leaf(Kind::LeftParen, "("), str_literal(code)};
    if (lang && !lang->empty()) {
        args.push_back(leaf(Kind::Comma, ","));
        args.push_back(space());
        args.push_back(named_str(*lang));
    }
    args.push_back(leaf(Kind::RightParen, ")"));
    // This is not a Typst built-in, so the printed document needs a definition of it. Unlike
    // raw_call, no "block" argument is passed.
    return call("code_with_line_numbers", std::move(args));
}

// The comma goes before each description, so none is left over at the end: "#term("a", "b", "c")",
// or "#term("a")" without descriptions.
Nodes term_call(std::string_view term, const std::vector<std::string>& descriptions) {
    Nodes args{leaf(Kind::LeftParen, "("), str_literal(term)};
    for (const auto& d : descriptions) {
        args.push_back(leaf(Kind::Comma, ","));
        args.push_back(space());
        args.push_back(str_literal(d));
    }
    args.push_back(leaf(Kind::RightParen, ")"));
    return call("term", std::move(args));
}

Nodes linebreak() {
    Nodes out = parse_markup_exprs("#linebreak()");
    // The newline ends the embedded expression. Without it, a following "(", "[" or ".name" would
    // be read as a continuation of the call.
    out.push_back(space("\n"));
    return out;
}

// A header alone still makes a table; only when both header and rows are missing is the result
// empty.
Nodes table(std::optional<Row> header, std::vector<Row> rows, const std::vector<std::string>& alignments) {
    if (!header && rows.empty()) return {};
    const auto newline = [] { return space("\n"); };
    // Writes commas between cells but none after the last, so the caller decides about a trailing
    // one.
    const auto cells = [&](Nodes& into, Row row) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) {
                into.push_back(leaf(Kind::Comma, ","));
                into.push_back(space());
            }
            into.push_back(content_block(std::move(row[i])));
        }
    };
    Nodes args{leaf(Kind::LeftParen, "("), newline()};
    if (!alignments.empty()) {
        // The column count comes from the alignments, not from the rows. Typst fills cells in
        // order, so rows have to match this count or later cells shift; without alignments Typst
        // falls back to one column.
        args.push_back(named("columns", leaf(Kind::Int, std::to_string(alignments.size()))));
        args.push_back(leaf(Kind::Comma, ","));
        args.push_back(newline());
        Nodes items{leaf(Kind::LeftParen, "(")};
        for (std::size_t i = 0; i < alignments.size(); ++i) {
            if (i) {
                items.push_back(leaf(Kind::Comma, ","));
                items.push_back(space());
            }
            items.push_back(ident(alignments[i]));
        }
        items.push_back(leaf(Kind::RightParen, ")"));
        // "(left)" is just a value in parentheses, while "(left, right)" is an array; the kind
        // matches what the parser would choose.
        args.push_back(
            named("align", Node::node(alignments.size() == 1 ? Kind::Parenthesized : Kind::Array, std::move(items))));
        args.push_back(leaf(Kind::Comma, ","));
        args.push_back(newline());
    }
    if (header) {
        Nodes header_args{leaf(Kind::LeftParen, "(")};
        cells(header_args, std::move(*header));
        header_args.push_back(leaf(Kind::RightParen, ")"));
        Node access = Node::node(Kind::FieldAccess, {ident("table"), leaf(Kind::Dot, "."), ident("header")});
        args.push_back(Node::node(Kind::FuncCall, {std::move(access), Node::node(Kind::Args, std::move(header_args))}));
        args.push_back(leaf(Kind::Comma, ","));
        args.push_back(newline());
    }
    for (auto& row : rows) {
        cells(args, std::move(row));
        args.push_back(leaf(Kind::Comma, ","));
        args.push_back(newline());
    }
    args.push_back(leaf(Kind::RightParen, ")"));
    return call("table", std::move(args));
}

}  // namespace vantle_typst::typst_ast
