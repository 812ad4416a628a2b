/*
 * Parses templates, applies whitespace control to the tree and compares a short rendering of the
 * remaining texts with an expected string. `controlled` runs these steps in order; `texts` and the
 * visitor `TextsOf` call each other to descend into nested bodies. Quotes around each text make
 * leading and trailing spaces visible.
 */
#include "parser/whitespace.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/parser.hpp"

namespace {

namespace ast = vexa::parser::ast;

// The texts a template keeps once whitespace control is applied: top-level texts and raw
// blocks in order, bodies in brackets.
std::string texts(const ast::Body& body);

// An overload for an exact node type is preferred to the template, so a kind with a body must have
// its own overload or its contents vanish behind `tag`.
struct TextsOf {
    std::string operator()(const ast::node::Text& t) const { return "'" + t.text + "'"; }
    std::string operator()(const ast::node::Raw& r) const { return "raw'" + r.text + "'"; }
    std::string operator()(const ast::node::Block& b) const { return "block" + texts(b.block.body); }
    std::string operator()(const ast::node::Forloop& f) const {
        std::string out = "for" + texts(f.forloop->body);
        // An empty `else` body still shows, as `else[]`.
        if (f.forloop->else_body) out += "else" + texts(*f.forloop->else_body);
        return out;
    }
    std::string operator()(const ast::node::If& i) const {
        std::string out = "if";
        for (const auto& branch : i.chain.branches) out += texts(branch.body);
        if (i.chain.else_branch) out += "else" + texts(i.chain.else_branch->body);
        return out;
    }
    std::string operator()(const ast::node::FilterSection& f) const { return "filter" + texts(f.section.body); }
    std::string operator()(const ast::node::MacroDefinition& m) const { return "macro" + texts(m.definition.body); }
    template <class T>
    std::string operator()(const T&) const {
        return "tag";
    }
};

std::string texts_of(const ast::Node& node) { return std::visit(TextsOf{}, node.v); }

std::string texts(const ast::Body& body) {
    std::string out = "[";
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (i > 0) out += " ";
        out += texts_of(body[i]);
    }
    return out + "]";
}

std::string controlled(const std::string& source) {
    auto nodes = vexa::parser::parse(source);
    if (!nodes) return "error";
    // The tree is moved in and must not be used afterwards.
    return texts(vexa::parser::whitespace::remove_whitespace(std::move(*nodes)));
}

// A mark trims the directly adjacent text: in `a {{ x }}{{- y }}` the node before `y` is a tag, so
// `a ` keeps its space. Text trimmed to nothing is removed, but an emptied raw block stays as
// `raw''`.
TEST(Whitespace, MarksTrimTheTextNextToTheirTags) {
    struct Case {
        std::string source;
        std::string result;
    };
    // In a `for` with an `else`, the left mark of `endfor` trims the end of the main body, and the
    // `else` body keeps its spaces. Unicode spaces such as U+00A0 and U+3000 are trimmed, while
    // the zero-width U+200B stays.
    const std::vector<Case> cases = {
        {"{% set a = 1 -%}  \n", "[tag]"},
        {"{% set a = 1 %}  \n", "[tag '  \n']"},
        {"a  {{- x -}}  b", "['a' tag 'b']"},
        {"a {{ x }}{{- y }}", "['a ' tag tag]"},
        {"{% for x in xs -%}  a  {%- endfor %}", "[for['a']]"},
        {"{% for x in xs %} a {%- else -%} b {%- endfor %}", "[for[' a']else[' b ']]"},
        {"{% for x in xs %} a {% else %} b {%- endfor %}", "[for[' a']else[' b ']]"},
        {"{% if a %} x {%- elif b %} y {%- else %} z {%- endif %}", "[if[' x'][' y']else[' z']]"},
        {"{% if a %} x {%- endif %}", "[if[' x']]"},
        {"{% if a -%} x {% elif b -%} y {% else -%} z {% endif %}", "[if['x ']['y ']else['z ']]"},
        {" \n{%- if a %}x{% endif -%} \n", "[if['x']]"},
        {"{% raw -%}  x  {%- endraw %}", "[raw'x']"},
        {"{% raw -%}   {%- endraw %}", "[raw'']"},
        {"{% raw %} x {% endraw %}", "[raw' x ']"},
        {"a\u00a0\u3000{{- x -}}\u200b", "['a' tag '\u200b']"},
        {"{% block b %}{{ x }}{%- endblock %}", "[block[tag]]"},
        {"{% block b -%} x {%- endblock %}", "[block['x']]"},
        {"{% filter upper -%} x {%- endfilter -%} y", "[filter['x'] 'y']"},
        {"{% macro m() -%} x {%- endmacro %}", "[macro['x']]"},
        {" a {# c #} b ", "[' a ' tag ' b ']"},
        {" a {#- c -#} b ", "[' a' tag 'b ']"},
        // super keeps no marks
        {"{% block b %}x {{- super() }} y{% endblock %}", "[block['x ' tag ' y']]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(controlled(c.source), c.result) << c.source;
    }
}

}  // namespace
