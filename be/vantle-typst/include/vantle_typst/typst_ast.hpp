#pragma once
// Typst syntax nodes of the generated document, their builders, our parser of Typst markup, the
// serialiser and the plain-text projection. A leaf has a kind and a text; an inner node has a kind
// and children; there are no positions. Builders take their node lists by value and move them.

#include "base/err/error.hpp"
#include "vantle_typst/engine.hpp"
#include "vantle_typst/images.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_typst::typst_ast {

// Typst's own names of the kinds (`kind_name`).
enum class Kind : std::uint8_t {
    // leaves
    Text,
    Space,
    Parbreak,
    Escape,
    Hash,
    Ident,
    Str,
    Bool,
    Int,
    Float,
    Numeric,
    None,
    Auto,
    LeftParen,
    RightParen,
    LeftBracket,
    RightBracket,
    LeftBrace,
    RightBrace,
    Comma,
    Colon,
    Semicolon,
    Dot,
    Dots,
    Arrow,
    Eq,
    Plus,
    Minus,
    Star,
    Slash,
    Op,
    Keyword,
    Dollar,
    HeadingMarker,
    ListMarker,
    EnumMarker,
    LineComment,
    BlockComment,
    Error,
    // inner nodes
    Markup,
    Code,
    Math,
    Equation,
    ContentBlock,
    CodeBlock,
    FuncCall,
    Args,
    Named,
    Spread,
    Array,
    Dict,
    Parenthesized,
    FieldAccess,
    Unary,
    Binary,
    Closure,
    Params,
    LetBinding,
    SetRule,
    ShowRule,
    ModuleImport,
    ImportItems,
    ModuleInclude,
    Conditional,
    ForLoop,
    WhileLoop,
    Contextual,
    FuncReturn,
    Heading,
    ListItem,
    EnumItem,
};

std::string_view kind_name(Kind kind);

struct Node {
    Kind kind = Kind::Text;
    std::string text;            // leaves
    std::vector<Node> children;  // inner nodes
    bool inner = false;

    static Node leaf(Kind kind, std::string text) { return Node{kind, std::move(text), {}, false}; }
    static Node node(Kind kind, std::vector<Node> children) { return Node{kind, {}, std::move(children), true}; }

    // The texts of the leaves in order.
    std::string source() const;
    void append_source(std::string& out) const;
};

using Nodes = std::vector<Node>;

std::string source_of(const Nodes& nodes);
// Moves the nodes of `more` to the end of `into`.
void append(Nodes& into, Nodes more);

// --- builders ---------------------------------------------------------------------------------

Node str_literal(std::string_view text);
// `#name` then the call arguments holding `args` unchanged.
Nodes hash_call(std::string_view name, Nodes args);
Nodes str_arg_func(std::string_view name, std::string_view text);
Node content_block(Nodes nodes);
Nodes content_func(std::string_view name, Nodes nodes);
Nodes content_func_multiline(std::string_view name, Nodes nodes);
Nodes align_content(std::string_view alignment, Nodes nodes);
Nodes fill_content_func(std::string_view name, std::string_view color, Nodes nodes);
Nodes link(std::string_view destination, Nodes nodes);
Node heading(std::uint8_t level, Nodes nodes);
Node list_item(Nodes nodes);
Node enum_item(Nodes nodes);
Node named_str(std::string_view value);
Nodes raw_call(std::string_view code, std::optional<std::string_view> lang);
Nodes fenced_code_with_line_numbers(std::string_view code, std::optional<std::string_view> lang, bool line_numbers);
Nodes term_call(std::string_view term, const std::vector<std::string>& descriptions);
Nodes linebreak();

// Rows of cells; alignments are "left", "center" or "right", one per column.
using Cell = Nodes;
using Row = std::vector<Cell>;
Nodes table(std::optional<Row> header, std::vector<Row> rows, const std::vector<std::string>& alignments);

struct ImageLayout {
    std::optional<std::string> width;
    std::optional<std::string> height;
};

Nodes image_block(std::string_view path, std::string_view caption, const std::optional<ImageLayout>& layout);
// Remote destinations go to "remote:/{key}" and into the map, or become a link without a map;
// others pass the upload preflight first.
Nodes image_with_remote_layout(std::string_view destination, std::string_view caption, images::RemoteImages* remote,
                               const std::optional<std::filesystem::path>& work_dir,
                               const std::optional<ImageLayout>& layout);

// A run of note text as `#text` calls, with "==" highlights, "^" superscripts and "~" subscripts
// or strike-throughs.
Nodes text_nodes(std::string_view text);

// LaTeX as a math statement in the mitex scope, converted through the engine. Without `strict` a
// failed conversion writes one line to standard error and gives the LaTeX as `#raw`.
base::Result<Nodes> mitex_math_spaced(engine::Engine& engine, std::string_view latex, bool display, bool strict);
// The same from a conversion made before (the walker converts all formulas of a note at once).
base::Result<Nodes> mitex_math_from(const engine::Conversion& converted, std::string_view latex, bool display,
                                    bool strict);

// --- parsing, printing, checking --------------------------------------------------------------

// The top-level nodes of Typst markup: lossless (their source is the input) and error-tolerant
// (unbalanced delimiters and unterminated strings give error leaves). Nesting deeper than the
// parser goes ends the parse with an inner error node holding the rest of the text.
Nodes parse_markup_exprs(std::string_view text);

Nodes trim_markup_edges(Nodes nodes);

std::string plain_text_from_nodes(const Nodes& nodes);
void append_plain_text(const Node& node, std::string& out);

// List and enum items on lines of their own, nested ones indented two spaces per level.
void emit_node(const Node& node, std::string& out);

// "Typst source error: A; B" with the parser's errors in tree order.
base::Result<void> ensure_valid_typst_source(engine::Engine& engine, std::string_view source);

bool is_safe_typst_length(std::string_view text);

}  // namespace vantle_typst::typst_ast
