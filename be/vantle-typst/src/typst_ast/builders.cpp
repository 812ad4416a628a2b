#include "vantle_typst/typst_ast.hpp"

#include "base/text/white_space.hpp"
#include "vantle_typst/typst_ast/string_literal.hpp"

#include <fmt/format.h>

namespace vantle_typst::typst_ast {

namespace {

Node leaf(Kind kind, std::string text) { return Node::leaf(kind, std::move(text)); }
Node ident(std::string_view name) { return leaf(Kind::Ident, std::string(name)); }
Node space(std::string text = " ") { return leaf(Kind::Space, std::move(text)); }

void append(Nodes& into, Nodes more) {
    for (auto& n : more) into.push_back(std::move(n));
}

// `#name` with `args` as its call arguments.
Nodes call(std::string_view name, Nodes args) {
    Nodes out;
    out.push_back(leaf(Kind::Hash, "#"));
    out.push_back(Node::node(Kind::FuncCall, {ident(name), Node::node(Kind::Args, std::move(args))}));
    return out;
}

}  // namespace

std::string Node::source() const {
    std::string out;
    append_source(out);
    return out;
}

void Node::append_source(std::string& out) const {
    if (!inner) {
        out += text;
        return;
    }
    for (const auto& child : children) child.append_source(out);
}

std::string source_of(const Nodes& nodes) {
    std::string out;
    for (const auto& n : nodes) n.append_source(out);
    return out;
}

Node str_literal(std::string_view text) { return leaf(Kind::Str, string_literal(text)); }

Nodes hash_call(std::string_view name, Nodes args) { return call(name, std::move(args)); }

Nodes str_arg_func(std::string_view name, std::string_view text) {
    return call(name, {leaf(Kind::LeftParen, "("), str_literal(text), leaf(Kind::RightParen, ")")});
}

Node content_block(Nodes nodes) {
    return Node::node(Kind::ContentBlock, {leaf(Kind::LeftBracket, "["), Node::node(Kind::Markup, std::move(nodes)),
                                           leaf(Kind::RightBracket, "]")});
}

Nodes content_func(std::string_view name, Nodes nodes) {
    Nodes args;
    args.push_back(content_block(std::move(nodes)));
    return call(name, std::move(args));
}

Nodes content_func_multiline(std::string_view name, Nodes nodes) {
    Nodes body;
    body.push_back(space("\n"));
    append(body, std::move(nodes));
    if (!body.back().source().ends_with('\n')) body.push_back(space("\n"));
    return content_func(name, std::move(body));
}

Nodes align_content(std::string_view alignment, Nodes nodes) {
    if (nodes.empty()) return {};
    Nodes args{leaf(Kind::LeftParen, "("), ident(alignment), leaf(Kind::RightParen, ")")};
    args.push_back(content_block(std::move(nodes)));
    return call("align", std::move(args));
}

Nodes fill_content_func(std::string_view name, std::string_view color, Nodes nodes) {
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

Node heading(std::uint8_t level, Nodes nodes) {
    return Node::node(Kind::Heading, {leaf(Kind::HeadingMarker, std::string(level, '=')), space(),
                                      Node::node(Kind::Markup, std::move(nodes))});
}

Node list_item(Nodes nodes) {
    return Node::node(Kind::ListItem, {leaf(Kind::ListMarker, "-"), space(), Node::node(Kind::Markup, std::move(nodes))});
}

Node enum_item(Nodes nodes) {
    return Node::node(Kind::EnumItem, {leaf(Kind::EnumMarker, "+"), space(), Node::node(Kind::Markup, std::move(nodes))});
}

Node named_str(std::string_view value) {
    return Node::node(Kind::Named, {ident("lang"), leaf(Kind::Colon, ":"), space(), str_literal(value)});
}

namespace {

Node named(std::string_view name, Node value) {
    return Node::node(Kind::Named, {ident(name), leaf(Kind::Colon, ":"), space(), std::move(value)});
}

}  // namespace

Nodes raw_call(std::string_view code, std::optional<std::string_view> lang) {
    Nodes args{leaf(Kind::LeftParen, "("), str_literal(code), leaf(Kind::Comma, ","), space(),
               named("block", leaf(Kind::Bool, "true"))};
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
    return call("code_with_line_numbers", std::move(args));
}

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
    out.push_back(space("\n"));
    return out;
}

Nodes table(std::optional<Row> header, std::vector<Row> rows, const std::vector<std::string>& alignments) {
    if (!header && rows.empty()) return {};
    const auto newline = [] { return space("\n"); };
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
        args.push_back(named("align", Node::node(alignments.size() == 1 ? Kind::Parenthesized : Kind::Array,
                                                 std::move(items))));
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

Nodes image_block(std::string_view path, std::string_view caption, const std::optional<ImageLayout>& layout) {
    std::string extra;
    if (layout) {
        if (layout->width && is_safe_typst_length(*layout->width)) extra += fmt::format(", width: {}", *layout->width);
        if (layout->height && is_safe_typst_length(*layout->height))
            extra += fmt::format(", height: {}", *layout->height);
    }
    const std::string image = fmt::format("#image({}{})", string_literal(path), extra);
    if (caption.empty()) return parse_markup_exprs(fmt::format("#align(center)[{}]", image));
    return parse_markup_exprs(fmt::format(
        "#align(center)[#block(width: 100%, above: 1.5em, below: 1.5em)[{}#v(0.35em, weak: true)#text(size: "
        "0.85em, fill: rgb(\"#57606a\"), style: \"italic\", {})]]",
        image, string_literal(caption)));
}

Nodes image_with_remote_layout(std::string_view destination, std::string_view caption, images::RemoteImages* remote,
                               const std::optional<std::filesystem::path>& work_dir,
                               const std::optional<ImageLayout>& layout) {
    if (destination.starts_with("http://") || destination.starts_with("https://")) {
        if (!remote) return link(destination, text_nodes(caption.empty() ? destination : caption));
        const std::uint64_t key = images::url_to_u64_hash(destination);
        (*remote)[key] = std::string(destination);
        return image_block(fmt::format("remote:/{}", key), caption, layout);
    }
    return image_block(images::preflight_image_url(destination, work_dir), caption, layout);
}

bool is_safe_typst_length(std::string_view text) {
    text = base::text::trim(text);
    std::size_t split = 0;
    while (split < text.size() && ((text[split] >= '0' && text[split] <= '9') || text[split] == '.')) ++split;
    const std::string_view number = text.substr(0, split), unit = text.substr(split);
    std::size_t dots = 0, digits = 0;
    for (char c : number) (c == '.' ? dots : digits) += 1;
    if (digits == 0 || dots > 1) return false;
    for (std::string_view u : {"%", "pt", "em", "mm", "cm", "in"})
        if (unit == u) return true;
    return false;
}

}  // namespace vantle_typst::typst_ast
