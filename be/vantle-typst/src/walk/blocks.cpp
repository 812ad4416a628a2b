#include "base/text/white_space.hpp"
#include "formula/formula_text.hpp"
#include "walker.hpp"

#include <fmt/format.h>

namespace vantle_typst::walk {

namespace detail {

namespace {

constexpr std::string_view RULE = "#line(length: 100%, stroke: 0.5pt + rgb(\"#d0d7de\"))";

}  // namespace

Status Walker::emit_block_siblings(NodeId first) {
    for (NodeId id = first; id != md_ast::ast::kNoNode;) {
        if (at(id).is(ContainerKind::HtmlBlock)) {
            std::string html;
            for (; id != md_ast::ast::kNoNode && at(id).is(ContainerKind::HtmlBlock); id = tree().next_sibling(id))
                html += source(id);
            flush_html_fragment(html);
            continue;
        }
        if (auto ok = emit_block(id); !ok) return ok;
        id = tree().next_sibling(id);
    }
    return {};
}

WalkOutput Walker::finish() {
    WalkOutput out;
    if (!stack_.empty()) out.nodes = std::move(stack_.front());
    out.remote_images = std::move(remote_);
    return out;
}

void Walker::emit_block_gap(BlockKind next) {
    if (contexts_.empty() || contexts_.back() == BlockContext::Heading || last_ == BlockKind::None) return;
    const bool item = in_context(BlockContext::ListItem), quote = in_context(BlockContext::Quote);
    const auto para_or_list = [](BlockKind k) { return k == BlockKind::Paragraph || k == BlockKind::List; };
    if (item && last_ == BlockKind::Paragraph && next == BlockKind::Paragraph) {
        push_node(Node::leaf(Kind::Parbreak, "\n\n"));
        push_space("  ");
    } else if (item && !quote && para_or_list(last_) && para_or_list(next)) {
    } else if (item && !quote) {
        push_space("\n");
    } else if (quote && last_ == BlockKind::List && next == BlockKind::List) {
        push_space("\n");
    } else if (quote) {
        push_node(Node::leaf(Kind::Parbreak, "\n\n"));
    } else if ((last_ == BlockKind::Paragraph && next == BlockKind::List) ||
               (last_ == BlockKind::Heading && para_or_list(next))) {
        push_space("\n");
    } else {
        push_node(Node::leaf(Kind::Parbreak, "\n\n"));
    }
}

base::err::Error Walker::too_deep() {
    return base::err::Error(fmt::format("Markdown nested deeper than {} levels", MAX_NESTING));
}

Status Walker::emit_block(NodeId id) {
    if (depth_ >= MAX_NESTING) return std::unexpected(too_deep());
    const Deeper deeper(depth_);
    const AstNode& node = at(id);
    if (node.is_marker()) return {};
    if (const auto* c = node.container()) {
        switch (c->kind) {
            case ContainerKind::Paragraph: return emit_paragraph(id);
            case ContainerKind::Heading: return emit_heading(id);
            case ContainerKind::BlockQuote: return emit_blockquote(id);
            case ContainerKind::CodeBlock: emit_code_block(id); return {};
            case ContainerKind::HtmlBlock: flush_html_fragment(source(id)); return {};
            case ContainerKind::List: return emit_list(id);
            case ContainerKind::Table: return emit_table(id);
            case ContainerKind::DefinitionList: return emit_definition_list(id);
            case ContainerKind::FootnoteDefinition:
            case ContainerKind::MetadataBlock:
            case ContainerKind::DefinitionListTitle:
            case ContainerKind::DefinitionListDefinition:
            case ContainerKind::TableHead:
            case ContainerKind::TableRow:
            case ContainerKind::TableCell:
            case ContainerKind::Item: return {};
            case ContainerKind::ExtSpan: {
                emit_block_gap(BlockKind::Paragraph);
                auto inner = emit_inlines_of(id);
                if (!inner) return std::unexpected(inner.error());
                Nodes styled = wrap_visual_style(std::move(*inner), node_style(id));
                if (!styled.empty()) {
                    push_nodes(std::move(styled));
                    last_ = BlockKind::Paragraph;
                }
                return {};
            }
            default: break;
        }
    } else if (node.is(LeafKind::DisplayMath)) {
        emit_block_gap(BlockKind::DisplayMath);
        if (auto ok = emit_display_math_nodes(id); !ok) return ok;
        last_ = BlockKind::DisplayMath;
        return {};
    } else if (node.is(LeafKind::Rule)) {
        emit_block_gap(BlockKind::Rule);
        emit_rule();
        last_ = BlockKind::Rule;
        return {};
    }
    emit_block_gap(BlockKind::Paragraph);
    auto inline_nodes = emit_inline(id);
    if (!inline_nodes) return std::unexpected(inline_nodes.error());
    if (!inline_nodes->empty()) {
        push_nodes(std::move(*inline_nodes));
        last_ = BlockKind::Paragraph;
    }
    return {};
}

Status Walker::emit_paragraph(NodeId id) {
    const auto style = node_style(id);
    bool has_display = false;
    for (NodeId c = tree().first_child(id); c != md_ast::ast::kNoNode; c = tree().next_sibling(c))
        has_display = has_display || at(c).is(LeafKind::DisplayMath);
    if (!has_display) {
        emit_block_gap(BlockKind::Paragraph);
        auto inner = emit_inlines_of(id);
        if (!inner) return std::unexpected(inner.error());
        Nodes styled = wrap_visual_style(std::move(*inner), style);
        if (!styled.empty()) {
            push_nodes(std::move(styled));
            last_ = BlockKind::Paragraph;
        }
        return {};
    }
    std::vector<NodeId> run;
    bool started = false;
    const auto flush = [&]() -> Status {
        Nodes converted;
        for (NodeId c : run) {
            auto one = emit_inline(c);
            if (!one) return std::unexpected(one.error());
            for (auto& n : *one) converted.push_back(std::move(n));
        }
        run.clear();
        Nodes styled = wrap_visual_style(std::move(converted), style);
        if (styled.empty()) return {};
        if (started) {
            push_space("\n");
        } else {
            emit_block_gap(BlockKind::Paragraph);
            started = true;
        }
        push_nodes(std::move(styled));
        last_ = BlockKind::Paragraph;
        return {};
    };
    for (NodeId c = tree().first_child(id); c != md_ast::ast::kNoNode; c = tree().next_sibling(c)) {
        if (!at(c).is(LeafKind::DisplayMath)) {
            run.push_back(c);
            continue;
        }
        if (!run.empty()) {
            if (auto ok = flush(); !ok) return ok;
            push_space("\n");
        } else if (!started) {
            emit_block_gap(BlockKind::DisplayMath);
            started = true;
        }
        if (auto ok = emit_display_math_nodes(c); !ok) return ok;
        last_ = BlockKind::DisplayMath;
    }
    return flush();
}

Status Walker::emit_display_math_nodes(NodeId id) {
    auto nodes = math_nodes(id, true);
    if (!nodes) return std::unexpected(nodes.error());
    push_nodes(std::move(*nodes));
    return {};
}

Status Walker::emit_heading(NodeId id) {
    emit_block_gap(BlockKind::Heading);
    contexts_.push_back(BlockContext::Heading);
    const auto style = style_map::MappedStyle::from_ext(at(id).ext());
    auto inner = emit_inlines_of(id);
    if (!inner) return std::unexpected(inner.error());
    Nodes content = std::move(*inner);
    if (!content.empty()) {
        if (style.text_color) content = typst_ast::fill_content_func("text", *style.text_color, std::move(content));
        if (style.background_color)
            content = typst_ast::fill_content_func("highlight", *style.background_color, std::move(content));
        if (style.underline) content = typst_ast::content_func("underline", std::move(content));
    }
    Nodes heading{typst_ast::heading(at(id).container()->level, std::move(content))};
    if (style.alignment) heading = typst_ast::align_content(*style.alignment, std::move(heading));
    push_nodes(std::move(heading));
    contexts_.pop_back();
    last_ = BlockKind::Heading;
    return {};
}

Status Walker::emit_blockquote(NodeId id) {
    emit_block_gap(BlockKind::Quote);
    contexts_.push_back(BlockContext::Quote);
    stack_.emplace_back();
    last_ = BlockKind::None;
    if (auto ok = emit_block_siblings(tree().first_child(id)); !ok) return ok;
    Nodes body = pop_list();
    contexts_.pop_back();
    const auto style = node_style(id);
    push_nodes(wrap_visual_style(
        typst_ast::content_func_multiline("quote", typst_ast::trim_markup_edges(std::move(body))), style));
    last_ = BlockKind::Quote;
    return {};
}

void Walker::emit_code_block(NodeId id) {
    emit_block_gap(BlockKind::Code);
    std::string code;
    for (NodeId n : tree().descendants(id))
        if (at(n).is(LeafKind::Text)) code += source(n);
    const auto& info = at(id).container()->info();
    std::optional<std::string_view> lang;
    if (info && !info->empty()) lang = *info;
    push_nodes(typst_ast::fenced_code_with_line_numbers(code, lang, shared_.options.code_line_numbers));
    last_ = BlockKind::Code;
}

void Walker::flush_html_fragment(std::string_view html) {
    if (base::text::trim(html).empty()) return;
    emit_block_gap(BlockKind::Code);
    push_nodes(typst_ast::raw_call(base::text::trim_end(html), "html"));
    last_ = BlockKind::Code;
}

void Walker::emit_rule() { push_nodes(typst_ast::parse_markup_exprs(RULE)); }

Status Walker::emit_definition_list(NodeId id) {
    emit_block_gap(BlockKind::Paragraph);
    std::vector<std::pair<std::string, std::vector<std::string>>> pairs;
    std::optional<std::string> term;
    std::vector<std::string> descriptions;
    // An empty term is dropped together with the descriptions collected for it.
    const auto close = [&] {
        if (term && !term->empty()) pairs.emplace_back(std::move(*term), std::move(descriptions));
        descriptions.clear();
        term.reset();
    };
    for (NodeId c = tree().first_child(id); c != md_ast::ast::kNoNode; c = tree().next_sibling(c)) {
        if (at(c).is(ContainerKind::DefinitionListTitle)) {
            if (term) close();
            auto inner = emit_inlines_of(c);
            if (!inner) return std::unexpected(inner.error());
            term = typst_ast::plain_text_from_nodes(*inner);
        } else if (at(c).is(ContainerKind::DefinitionListDefinition)) {
            Nodes content;
            bool paragraphs = false;
            for (NodeId p = tree().first_child(c); p != md_ast::ast::kNoNode; p = tree().next_sibling(p)) {
                if (!at(p).is(ContainerKind::Paragraph)) continue;
                paragraphs = true;
                auto inner = emit_inlines_of(p);
                if (!inner) return std::unexpected(inner.error());
                for (auto& n : *inner) content.push_back(std::move(n));
            }
            if (!paragraphs) {
                auto inner = emit_inlines_of(c);
                if (!inner) return std::unexpected(inner.error());
                content = std::move(*inner);
            }
            descriptions.push_back(typst_ast::plain_text_from_nodes(content));
        }
    }
    close();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) push_node(Node::leaf(Kind::Parbreak, "\n\n"));
        push_nodes(typst_ast::term_call(pairs[i].first, pairs[i].second));
    }
    last_ = BlockKind::Paragraph;
    return {};
}

base::Result<Nodes> Walker::convert_footnote_def(std::string_view label) {
    // The caller gives nothing for a definition already being converted (directly or through
    // other footnotes) and past the depth limit.
    const auto found = shared_.footnotes.find(label);
    if (found == shared_.footnotes.end()) return Nodes{};
    auto converting = converting_;
    converting.emplace(label);
    Walker inner(shared_, false, std::move(converting), depth_);
    if (auto ok = inner.emit_block_siblings(tree().first_child(found->second)); !ok) return std::unexpected(ok.error());
    return inner.finish().nodes;
}

}  // namespace detail

std::string math_text(const md_ast::ast::MdAst& ast, md_ast::ast::NodeId node) {
    std::string_view text = base::text::trim(ast.text_at(ast.tree[node].range()));
    while (text.starts_with('$')) text.remove_prefix(1);
    while (text.ends_with('$')) text.remove_suffix(1);
    return std::string(text);
}

std::vector<std::string> formulas_of(const md_ast::ast::MdAst& ast) {
    std::vector<std::string> out;
    std::set<std::string, std::less<>> seen;
    for (const md_ast::ast::NodeId id : ast.tree.descendants(ast.tree.root())) {
        const auto& node = ast.tree[id];
        if (!node.is(md_ast::ast::LeafKind::InlineMath) && !node.is(md_ast::ast::LeafKind::DisplayMath)) continue;
        auto latex = formula::normalize_latex_for_mitex(base::text::trim(math_text(ast, id)));
        if (seen.insert(latex).second) out.push_back(std::move(latex));
    }
    return out;
}

base::Result<WalkOutput> walk_to_typst(const ast_prepare::PreparedAst& prepared,
                                       const options::PdfRenderOptions& options, const Conversions& conversions) {
    detail::Shared shared{prepared.ast, options, conversions, {}};
    const auto& tree = prepared.ast.tree;
    for (const md_ast::ast::NodeId id : tree.descendants(tree.root()))
        if (tree[id].is(md_ast::ast::ContainerKind::FootnoteDefinition))
            shared.footnotes.emplace(tree[id].container()->label(), id);
    detail::Walker walker(shared, true);
    if (auto ok = walker.emit_block_siblings(tree.first_child(tree.root())); !ok) return std::unexpected(ok.error());
    return walker.finish();
}

}  // namespace vantle_typst::walk
