/*
 * Turns Markdown into formatted Typst source together with the syntax tree it was printed from.
 * The Markdown is prepared, its formulas are converted by the engine, and a walk combines both
 * into Typst nodes that follow the preamble. The tree is searched for error nodes before it is
 * printed, and the printed text then passes through the formatter, which may report syntax errors
 * of its own. The public conversion adds a final check of the formatted text, while
 * format_typst_source uses the formatting step alone.
 */
#include "vantle_typst/markdown.hpp"

#include "base/text/debug_quote.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "markdown/unchecked.hpp"
#include "style/embed.hpp"
#include "vantle_typst/ast_prepare.hpp"
#include "vantle_typst/walk.hpp"

namespace vantle_typst::markdown {

namespace {

bool white(char32_t c) { return base::text::is_white_space(c); }

// Walks the tree depth first, so messages come out in source order. An error node that has
// children counts as one nesting error and is not entered; an error leaf without text stands for
// an unclosed delimiter.
void collect_errors(const typst_ast::Node& node, std::vector<std::string>& out) {
    if (node.kind == typst_ast::Kind::Error && node.inner) {
        out.emplace_back("nested too deeply");
        return;
    }
    if (!node.inner) {
        if (node.kind == typst_ast::Kind::Error)
            out.push_back(node.text.empty() ? std::string("unclosed delimiter")
                                            : "unexpected " + base::text::debug_quote(node.text));
        return;
    }
    for (const auto& child : node.children) collect_errors(child, out);
}

// The lines are views into text, which must outlive them. A final newline adds no empty last line:
// "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

// Accepts "- ", "+ " or digits, a dot and white space, after any indent. "12. x" passes with i =
// 2, while "3.14" fails because a digit follows the dot, and a bare "1." fails for lack of a
// following character.
bool is_list_item_line(std::string_view line) {
    const std::string_view rest = base::text::trim_start(line);
    if (rest.starts_with("- ") || rest.starts_with("+ ")) return true;
    std::size_t i = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
    if (i == 0 || i + 1 >= rest.size() || rest[i] != '.') return false;
    return white(base::text::decode_utf8(rest, i + 1).code_point);
}

namespace {

struct Formatted {
    std::string text;
    std::vector<std::string> errors;  // syntax errors of the input the formatter refused
};

// One worker trip.
Formatted format_with_errors(engine::Engine& engine, std::string_view text) {
    engine::FormatConfig config;
    config.tab_spaces = 2;
    config.max_width = 80;
    config.blank_lines_upper_bound = 1;
    config.reorder_import_items = true;
    config.wrap_text = false;
    config.collapse_markup_spaces = false;
    auto formatted = engine.format(text, config);
    // When the formatter fails or refuses the text, the input itself goes through the blank-line
    // pass below, so the caller still gets usable text.
    const std::string input = formatted && formatted->formatted ? formatted->text : std::string(text);
    std::vector<std::string> errors;
    if (formatted) errors = std::move(formatted->errors);
    const auto lines = lines_of(input);
    const auto blank = [&](std::size_t i) { return base::text::trim(lines[i]).empty(); };
    std::string out;
    bool first = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (blank(i)) {
            // The blank run around i is widened to its neighbours with content. The whole run is
            // dropped when a list item follows and the line before is an item or is indented, as
            // an item's continuation would be: "- a", "", "", "- b" becomes "- a", "- b". Runs at
            // the start or end of the text are kept.
            std::size_t prev = i, next = i + 1;
            while (prev > 0 && blank(prev - 1)) --prev;
            while (next < lines.size() && blank(next)) ++next;
            if (prev > 0 && next < lines.size() && is_list_item_line(lines[next])) {
                const std::string_view before = lines[prev - 1];
                if (is_list_item_line(before) || white(base::text::decode_utf8(before, 0).code_point)) continue;
            }
        }
        // Newlines go between lines, so the result does not gain one at its end. The flag is
        // needed because out is still empty after a blank first line.
        if (!first) out += '\n';
        out += lines[i];
        first = false;
    }
    return {std::move(out), std::move(errors)};
}

}  // namespace

// Syntax errors are dropped here; a text the formatter refuses comes back with only its blank
// lines and line ends tidied.
std::string format_typst_source(engine::Engine& engine, std::string_view text) {
    return format_with_errors(engine, text).text;
}

base::Result<MarkdownToTypstOutput> detail::markdown_to_unchecked_typst(engine::Engine& engine,
                                                                        std::string_view markdown,
                                                                        const options::PdfRenderOptions& options) {
    const auto prepared = ast_prepare::prepare_ast(markdown);
    walk::Conversions conversions;
    if (const auto formulas = walk::formulas_of(prepared.ast); !formulas.empty()) {
        // All formulas go to the engine in one call, and results pair with them by index. If the
        // call as a whole fails, each formula gets that error as its own result and the walk still
        // runs.
        auto converted = engine.convert(formulas);
        for (std::size_t i = 0; i < formulas.size(); ++i)
            conversions.emplace(
                formulas[i],
                converted ? (*converted)[i] : engine::Conversion(std::unexpected(converted.error().display_chain())));
    }
    auto walked = walk::walk_to_typst(prepared, options, conversions);
    if (!walked) return std::unexpected(walked.error());

    // The preamble comes first because Typst's set and show rules affect only what follows them.
    typst_ast::Nodes nodes = typst_ast::parse_markup_exprs(style::embed::embed_preamble(options));
    for (auto& n : walked->nodes) nodes.push_back(std::move(n));
    typst_ast::Node root = typst_ast::Node::node(typst_ast::Kind::Markup, std::move(nodes));

    std::vector<std::string> errors;
    collect_errors(root, errors);
    if (!errors.empty()) {
        std::string joined;
        for (const auto& e : errors) joined += (joined.empty() ? "" : "; ") + e;
        return base::err::fail("Typst AST error: " + joined);
    }
    std::string printed;
    typst_ast::emit_node(root, printed);
    auto formatted = format_with_errors(engine, printed);
    // A formatter call that fails without a result leaves this list empty, so such a text passes
    // here and is caught only by a later check of the source.
    if (!formatted.errors.empty()) {
        std::string joined;
        for (const auto& e : formatted.errors) joined += (joined.empty() ? "" : "; ") + e;
        return base::err::fail("Typst source error: " + joined);
    }
    // The source is the formatted text, whereas root is the tree as it was before formatting.
    return MarkdownToTypstOutput{std::move(formatted.text), std::move(root), std::move(walked->remote_images)};
}

base::Result<MarkdownToTypstOutput> markdown_to_typst_ast_with_options(engine::Engine& engine,
                                                                       std::string_view markdown,
                                                                       const options::PdfRenderOptions& options) {
    auto out = detail::markdown_to_unchecked_typst(engine, markdown, options);
    if (!out) return out;
    if (auto valid = typst_ast::ensure_valid_typst_source(engine, out->source); !valid)
        return std::unexpected(valid.error());
    return out;
}

}  // namespace vantle_typst::markdown
