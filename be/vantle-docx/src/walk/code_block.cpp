#include <cstring>

#include "base/text/white_space.hpp"
#include "vantle_docx/code_highlight.hpp"
#include "walker.hpp"

namespace vantle_docx::walk {

namespace {

constexpr const char* kPlainFill = "F5F5F5";

std::string_view first_word(std::string_view text) {
    text = base::text::trim_start(text);
    std::size_t end = 0;
    while (end < text.size() && base::text::trim_start(text.substr(end)).size() == text.size() - end) {
        // Advance one UTF-8 character that is not white space.
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    }
    return text.substr(0, end);
}

writer::Spacing code_line_spacing() { return writer::Spacing{std::nullopt, std::nullopt, 240, "auto"}; }

// A code block: one full-width cell of the block's colour holding a paragraph per line (written
// one by one as `lines` hands them over), then a tiny spacer paragraph.
template <class Lines>
void write_code_block_table(writer::Document& doc, std::string fill, Lines&& lines) {
    writer::Table table;
    table.width = writer::Width{5000, "pct"};
    table.layout = "fixed";
    table.cell_margin = writer::Width{240, "dxa"};
    doc.open_table(table, 1);
    doc.open_row();
    writer::TableCell cell;
    cell.width = writer::Width{5000, "pct"};
    cell.shading = writer::Shading{"clear", "auto", std::move(fill)};
    doc.open_cell(cell);
    if (!lines(doc)) {
        writer::Paragraph empty;
        empty.props.spacing = code_line_spacing();
        doc.append(empty);
    }
    doc.close_cell();
    doc.close_row();
    doc.close_table();

    writer::Paragraph spacer;
    spacer.props.spacing = writer::Spacing{std::nullopt, std::nullopt, 240, "exact"};
    writer::RunProps tiny;
    tiny.size = 2;
    spacer.children.emplace_back(writer::Run("\u00A0", tiny));
    doc.append(spacer);
}

std::string_view trim_line_breaks(std::string_view text) {
    auto is_break = [](char c) { return c == '\n' || c == '\r'; };
    while (!text.empty() && is_break(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_break(text.back())) text.remove_suffix(1);
    return text;
}

// The code as the table shows it, made in place: line breaks at both ends dropped, and each line
// without its carriage return and trailing white space.
void normalize_code_lines(std::string& code) {
    std::string_view rest = trim_line_breaks(code);
    // The lines kept never reach past the one being read, so they move down over the code.
    std::size_t kept = 0;
    while (true) {
        auto lf = rest.find('\n');
        auto line = rest.substr(0, lf);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = base::text::trim_end(line);
        std::memmove(code.data() + kept, line.data(), line.size());
        kept += line.size();
        if (lf == std::string_view::npos) break;
        code[kept++] = '\n';
        rest.remove_prefix(lf + 1);
    }
    code.resize(kept);
}

// Whether no line of the code ends in a carriage return or other white space.
bool lines_are_trimmed(std::string_view code) {
    while (true) {
        const auto lf = code.find('\n');
        const auto line = code.substr(0, lf);
        if (base::text::trim_end(line).size() != line.size()) return false;
        if (lf == std::string_view::npos) return true;
        code.remove_prefix(lf + 1);
    }
}

// The code block's text where it is one stretch of the note, its pieces side by side there.
std::optional<std::string_view> code_text_in_note(const MdAst& ast, NodeId node) {
    std::string_view stretch;
    bool apart = false;
    visit_text_leaves(ast, node, [&](std::string_view piece, bool in_note) {
        if (apart || piece.empty()) return;
        if (!in_note)
            apart = true;
        else if (stretch.empty())
            stretch = piece;
        else if (stretch.data() + stretch.size() == piece.data())
            stretch = std::string_view(stretch.data(), stretch.size() + piece.size());
        else
            apart = true;
    });
    if (apart) return std::nullopt;
    return stretch;
}

// The code block's pieces joined into `code`, which is sized for them first so that it is made
// once, then normalized in place.
void collect_code_text(const MdAst& ast, NodeId node, std::string& code) {
    std::size_t size = 0;
    visit_text_leaves(ast, node, [&](std::string_view piece, bool) { size += piece.size(); });
    code.reserve(size);
    visit_text_leaves(ast, node, [&](std::string_view piece, bool) { code += piece; });
    normalize_code_lines(code);
}

// The code block's text as the table shows it: a view of the note where it is written so there,
// else made in `storage`.
std::string_view code_block_text(const MdAst& ast, NodeId node, std::string& storage) {
    if (auto stretch = code_text_in_note(ast, node)) {
        const auto code = trim_line_breaks(*stretch);
        if (lines_are_trimmed(code)) return code;
    }
    collect_code_text(ast, node, storage);
    return storage;
}

}  // namespace

std::optional<std::string_view> code_block_info(const MdAst& ast, NodeId node) {
    const auto& info = ast.tree[node].container()->info();
    if (!info || info->empty()) return std::nullopt;
    return std::string_view(*info);
}

bool is_macro_code_fence(const MdAst& ast, NodeId node) {
    auto info = code_block_info(ast, node);
    return info && first_word(*info).starts_with("macro/");
}

void Walker::emit_code_block(NodeId node) {
    std::string storage;
    const std::string_view text = code_block_text(ast_, node, storage);
    if (text.empty()) {
        write_code_block_table(doc_, kPlainFill, [](writer::Document&) { return false; });
        return;
    }
    std::optional<std::string_view> language;
    if (auto info = code_block_info(ast_, node)) language = first_word(*info);
    writer::Paragraph p;
    if (auto block = code_highlight::highlight_block(language, text)) {
        auto fill = block->background.empty() ? std::string(kPlainFill) : block->background;
        write_code_block_table(doc_, std::move(fill), [&](writer::Document& doc) {
            auto lines = block->lines();
            while (auto spans = lines.next()) {
                p.children.clear();
                p.props.spacing = code_line_spacing();
                for (auto& span : *spans) {
                    RunStyle style;
                    style.color = std::move(span.color);
                    style.bold = span.bold;
                    style.italic = span.italic;
                    style.code = true;
                    p.children.emplace_back(styled_run(std::move(span.text), style));
                }
                doc.append(p);
            }
            return block->line_count() > 0;
        });
        return;
    }
    RunStyle code;
    code.code = true;
    write_code_block_table(doc_, kPlainFill, [&](writer::Document& doc) {
        std::string_view rest = text;
        while (true) {
            auto lf = rest.find('\n');
            p.children.clear();
            p.props.spacing = code_line_spacing();
            p.children.emplace_back(styled_run(std::string(rest.substr(0, lf)), code));
            doc.append(p);
            if (lf == std::string_view::npos) break;
            rest.remove_prefix(lf + 1);
        }
        return true;
    });
}

}  // namespace vantle_docx::walk
