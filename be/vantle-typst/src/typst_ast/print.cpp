// Printing nodes: the serialiser with its list layout, the plain text, trimmed edges.

#include "vantle_typst/typst_ast.hpp"

#include "base/text/white_space.hpp"

namespace vantle_typst::typst_ast {

Nodes trim_markup_edges(Nodes nodes) {
    const auto edge = [](const Node& n) { return n.kind == Kind::Space || n.kind == Kind::Parbreak; };
    std::size_t start = 0, end = nodes.size();
    while (start < end && edge(nodes[start])) ++start;
    while (end > start && edge(nodes[end - 1])) --end;
    return Nodes(std::make_move_iterator(nodes.begin() + static_cast<std::ptrdiff_t>(start)),
                 std::make_move_iterator(nodes.begin() + static_cast<std::ptrdiff_t>(end)));
}

void append_plain_text(const Node& node, std::string& out) {
    if (node.inner) {
        for (const auto& child : node.children) append_plain_text(child, out);
        return;
    }
    switch (node.kind) {
        case Kind::Text: out += node.text; break;
        case Kind::Space:
            if (!out.empty() && out.back() != ' ') out += ' ';
            break;
        case Kind::Parbreak: out += '\n'; break;
        case Kind::Str: {
            const std::string_view s = base::text::trim(node.text);
            if (s.size() < 2 || s.front() != '"' || s.back() != '"') break;
            const std::string_view body = s.substr(1, s.size() - 2);
            for (std::size_t i = 0; i < body.size(); ++i) {
                if (body[i] == '\\' && i + 1 < body.size() && (body[i + 1] == '"' || body[i + 1] == '\\')) {
                    out += body[++i];
                } else {
                    out += body[i];
                }
            }
            break;
        }
        default: break;
    }
}

std::string plain_text_from_nodes(const Nodes& nodes) {
    std::string out;
    for (const auto& n : nodes) append_plain_text(n, out);
    return out;
}

namespace {

void emit_list_item(const Node& item, std::size_t depth, std::string& out);

void emit_list_item_body(const Node& markup, std::size_t depth, std::string& out) {
    for (const auto& child : markup.children) {
        if (child.kind == Kind::Markup && child.inner) {
            emit_list_item_body(child, depth, out);
        } else if (child.kind == Kind::ListItem || child.kind == Kind::EnumItem) {
            emit_list_item(child, depth + 1, out);
        } else {
            child.append_source(out);
        }
    }
}

void emit_list_item(const Node& item, std::size_t depth, std::string& out) {
    out.append(depth * 2, ' ');
    for (const auto& child : item.children) {
        if (child.kind == Kind::Markup && child.inner) {
            emit_list_item_body(child, depth, out);
        } else {
            child.append_source(out);
        }
    }
    if (out.empty() || out.back() != '\n') out += '\n';
}

}  // namespace

void emit_node(const Node& node, std::string& out) {
    if (node.kind == Kind::Markup && node.inner) {
        for (const auto& child : node.children) emit_node(child, out);
    } else if (node.kind == Kind::ListItem || node.kind == Kind::EnumItem) {
        emit_list_item(node, 0, out);
    } else {
        node.append_source(out);
    }
}

}  // namespace vantle_typst::typst_ast
