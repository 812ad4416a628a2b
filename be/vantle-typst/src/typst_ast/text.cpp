#include "vantle_typst/typst_ast.hpp"

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "vantle_typst/formula_text.hpp"

#include <cstdio>

namespace vantle_typst::typst_ast {

namespace {

// The text as code points (invalid bytes as U+FFFD, which never is a marker).
std::u32string code_points(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = base::text::decode_utf8(text, i);
        out += d.code_point;
        i += d.length;
    }
    return out;
}

std::string utf8_of(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) base::text::append_utf8(out, c);
    return out;
}

bool short_word(std::u32string_view inner) {
    if (inner.empty() || inner.size() > 6) return false;
    for (char32_t c : inner)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

void append(Nodes& into, Nodes more) {
    for (auto& n : more) into.push_back(std::move(n));
}

Nodes marked(std::u32string_view t) {
    Nodes out;
    std::size_t i = 0, f = 0;
    const auto flush = [&] {
        if (i > f) append(out, str_arg_func("text", utf8_of(t.substr(f, i - f))));
    };
    while (i < t.size()) {
        const char32_t c = t[i];
        if (c == '=' && i + 1 < t.size() && t[i + 1] == '=' && i + 3 < t.size()) {
            std::size_t j = i + 2;
            bool found = false;
            for (; j + 1 < t.size(); ++j) {
                if (t[j] == '\n') break;
                if (t[j] == '=' && t[j + 1] == '=') {
                    found = true;
                    break;
                }
            }
            if (found && j > i + 2) {
                flush();
                append(out, content_func("highlight", marked(t.substr(i + 2, j - i - 2))));
                i = f = j + 2;
                continue;
            }
            ++i;
            continue;
        }
        if (c == '^' || c == '~') {
            const bool skip = i + 1 == t.size() ||
                              (c == '~' && ((i > 0 && t[i - 1] == '~') || (i + 1 < t.size() && t[i + 1] == '~')));
            if (skip) {
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            for (; j < t.size(); ++j)
                if (t[j] == c && t[j - 1] != '~' && (j + 1 == t.size() || t[j + 1] != '~')) break;
            if (j == t.size() || j == i + 1) {
                ++i;
                continue;
            }
            flush();
            const std::u32string_view inner = t.substr(i + 1, j - i - 1);
            const std::string_view name = c == '^' ? "super" : short_word(inner) ? "sub" : "strike";
            append(out, content_func(name, marked(inner)));
            i = f = j + 1;
            continue;
        }
        ++i;
    }
    i = t.size();
    flush();
    return out;
}

}  // namespace

Nodes text_nodes(std::string_view text) {
    if (text.empty()) return {};
    if (text.find('~') == std::string_view::npos && text.find('^') == std::string_view::npos &&
        text.find("==") == std::string_view::npos)
        return str_arg_func("text", text);
    return marked(code_points(text));
}

base::Result<Nodes> mitex_math_from(const engine::Conversion& converted, std::string_view latex, bool display,
                                    bool strict) {
    const std::string_view trimmed = base::text::trim(latex);
    if (converted) {
        const std::string math = formula::rewrite_mitex_typst_math(*converted);
        return parse_markup_exprs(formula::build_mitex_scope_math_stmt(math, !display, display));
    }
    if (strict) return base::err::fail(converted.error());
    std::fprintf(stderr, "vantle-typst: mitex convert failed, fallback to raw: %s\n", converted.error().c_str());
    if (display) return raw_call(trimmed, "latex");
    return str_arg_func("raw", trimmed);
}

base::Result<Nodes> mitex_math_spaced(engine::Engine& engine, std::string_view latex, bool display, bool strict) {
    auto converted = engine.convert({formula::normalize_latex_for_mitex(base::text::trim(latex))});
    if (!converted) return mitex_math_from(std::unexpected(converted.error().display_chain()), latex, display, strict);
    return mitex_math_from(converted->at(0), latex, display, strict);
}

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

base::Result<void> ensure_valid_typst_source(engine::Engine& engine, std::string_view source) {
    engine::FormatConfig config;
    auto checked = engine.format(source, config);
    if (!checked) return std::unexpected(checked.error());
    if (checked->errors.empty()) return {};
    std::string joined;
    for (const auto& e : checked->errors) {
        if (!joined.empty()) joined += "; ";
        joined += e;
    }
    return base::err::fail("Typst source error: " + joined);
}

}  // namespace vantle_typst::typst_ast
