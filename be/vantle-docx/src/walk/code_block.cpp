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

// The code as the table shows it, made in place: line breaks at both ends dropped, and each line
// without its carriage return and trailing white space.
void normalize_code_lines(std::string& code) {
    auto is_break = [](char c) { return c == '\n' || c == '\r'; };
    std::string_view rest = code;
    while (!rest.empty() && is_break(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && is_break(rest.back())) rest.remove_suffix(1);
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

std::string normalize_code_block_text(std::string_view text) {
    std::string out(text);
    normalize_code_lines(out);
    return out;
}

void Walker::emit_code_block(NodeId node) {
    auto text = collect_text_leaves(ast_, node);
    normalize_code_lines(text);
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
            for (std::size_t i = 0; i < block->line_count(); ++i) {
                p.children.clear();
                p.props.spacing = code_line_spacing();
                for (auto& span : block->line(i)) {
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
