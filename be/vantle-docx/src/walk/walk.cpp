/*
 * Turns a Markdown note into a DOCX in two passes over its units. The index pass records footnote
 * definitions and formulas in the WalkContext and renders the formulas in one batch; the walk then
 * builds a Walker for each unit's tree, whose emit methods append paragraphs to the writer's
 * document. A Walker lasts for one unit, so what must survive between units, such as an open table
 * or list, sits in WalkState. Indexing has to end before the first block is written, and finishing
 * the document comes last. Nesting and packing failures are returned, while a formula picture that
 * cannot be decoded is logged and skipped.
 */
#include <fmt/format.h>

#include <algorithm>

#include "base/log/log.hpp"
#include "base/text/base64.hpp"
#include "base/text/case.hpp"
#include "base/text/white_space.hpp"
#include "doc_styles.hpp"
#include "images.hpp"
#include "math.hpp"
#include "vantle_docx/walk.hpp"
#include "vantle_typst/formula.hpp"
#include "walker.hpp"

namespace vantle_docx::walk {

namespace {

constexpr std::string_view kPngDataUri = "data:image/png;base64,";

// How deep a note's blocks and inlines may nest: the walk follows them by recursion.
constexpr std::size_t kMaxNesting = 128;

// Refuses a tree that nests deeper than the walk goes.
base::Result<void> check_nesting(const MdAst& ast) {
    // `depth` rises on opening and falls on closing, so `deepest` ends as the longest chain of
    // open nodes. With the root counted as 1, a chain of 129 still passes and one of 130 is
    // refused.
    std::size_t depth = 0, deepest = 0;
    ast.tree.traverse(ast.tree.root(), [&](NodeId, bool opening) {
        if (opening) {
            deepest = std::max(deepest, ++depth);
        } else {
            --depth;
        }
    });
    // The root, the note itself, is no level.
    if (deepest > kMaxNesting + 1) return base::err::fail(fmt::format("Markdown nested deeper than {} levels", kMaxNesting));
    return {};
}

// The output form and scale are tied to prerender_formulas, which accepts PNG data URIs and reads
// the picture as one drawn at twice its size. Change them together.
vantle_typst::render::RenderOptions formula_options(const ast_prepare::DocxExportOptions& options) {
    auto out = vantle_typst::render::RenderOptions::default_cache();
    if (options.formula_cache_dir) out.cache_dir = *options.formula_cache_dir;
    out.font_size.reset();
    out.png_scale = 2.0f;
    out.embed_latex = false;
    out.output = vantle_typst::render::FormulaOutput::PngDataUri;
    out.note = options.note;
    return out;
}

// The footnote definitions of one part of the note not yet known by their label, taken into the
// context with the part's tree, which then lives as long as the export (so does the tree when
// `keep`); the part's formulas join `requests`, keyed in note order. The tree when kept; an error
// for a tree nested deeper than the walk goes.
base::Result<const MdAst*> index_unit(MdAst ast, bool keep, WalkContext& ctx,
                                      std::vector<vantle_typst::render::FormulaRequest>& requests) {
    if (auto within = check_nesting(ast); !within) return std::unexpected(std::move(within.error()));
    // The ids are collected first and their tree pointers filled in below: until `ast` has moved
    // to its final place on the heap, its address would dangle after this call.
    std::vector<NodeId> new_defs;
    ast.tree.traverse(ast.tree.root(), [&](NodeId id, bool opening) {
        const auto& node = ast.tree[id];
        if (!opening) return;
        if (node.is(ContainerKind::FootnoteDefinition)) {
            // try_emplace leaves an existing entry alone, so the first definition of a label wins,
            // also across units. A unit whose definitions are all repeats adds nothing to
            // `new_defs` and need not be kept for them.
            if (ctx.footnote_defs.try_emplace(node.container()->label(), FootnoteDef{nullptr, id}).second)
                new_defs.push_back(id);
            return;
        }
        if (!node.is(LeafKind::InlineMath) && !node.is(LeafKind::DisplayMath)) return;
        auto latex = math::math_latex(ast, id);
        if (latex.empty()) return;
        // `requests` is shared by all units, so keys run 1, 2, 3 through the whole note without
        // repeating. A formula with empty LaTeX returns above and uses up no key.
        std::uint64_t key = requests.size() + 1;
        // Filed under the source offset and not the node id: an id belongs to one tree, and a note
        // of several units is parsed again for the walk.
        ctx.formula_keys.emplace(node.range().start, key);
        // The request owns a copy of the LaTeX, since it is rendered after this tree may be gone.
        requests.push_back({std::string(latex), key, node.is(LeafKind::InlineMath)});
    });
    // Null here means "not kept" and is no error. The caller uses the pointer only when it asked
    // for `keep`, and then this return is not taken.
    if (new_defs.empty() && !keep) return static_cast<const MdAst*>(nullptr);
    // Each tree has its own heap allocation, so growth of `kept_trees` moves the owners but not
    // the trees, and the pointers handed out stay valid.
    const MdAst& kept = *ctx.kept_trees.emplace_back(std::make_unique<const MdAst>(std::move(ast)));
    // The lookup cannot miss, because every label in `new_defs` was inserted by the traversal
    // above.
    for (NodeId id : new_defs) ctx.footnote_defs.find(kept.tree[id].container()->label())->second.ast = &kept;
    return &kept;
}

// Fills `formula_pics` as far as it can. A formula without a usable picture simply has no entry
// under its key, and the export goes on.
void prerender_formulas(const std::vector<vantle_typst::render::FormulaRequest>& requests, WalkContext& ctx) {
    if (requests.empty()) return;
    auto results =
        vantle_typst::formula::render_formulas_batch(ctx.formula_engine, requests, formula_options(ctx.options));
    for (const auto& request : requests) {
        auto it = results.find(request.key);
        // The prefix is tested before it is cut off below, so a missing result or one in another
        // form is skipped without a log entry.
        if (it == results.end() || !it->second.starts_with(kPngDataUri)) continue;
        auto png = base::text::base64_decode(std::string_view(it->second).substr(kPngDataUri.size()));
        if (!png) {
            base::log::event(base::log::Level::Warn, "vantle_docx::math", "math-svg: bad PNG data URI",
                             {{"id", request.key}});
            continue;
        }
        auto picture = images::pic_from_2x_png(std::move(*png));
        if (!picture) {
            base::log::event(base::log::Level::Warn, "vantle_docx::math", "math-svg: Pic from 2x PNG failed",
                             {{"id", request.key}});
            continue;
        }
        ctx.formula_pics.emplace(request.key, std::move(*picture));
    }
}

// The note's footnote definitions and formulas, gathered before the walk writes: a reference may
// come before its definition. A note without "[^" has no footnotes, one without "$" no formulas.
// The note's tree when the note is one unit: the walk reads it instead of parsing the note again.
// An error for a part nested deeper than the walk goes: a footnote's definition may come after
// its references.
base::Result<const MdAst*> index_note(std::string_view markdown, WalkContext& ctx) {
    // Null without an error sends the walk to parse the note itself. Nothing has been checked for
    // nesting on this path, which is why walk_to_docx checks each unit again.
    if (markdown.find("[^") == std::string_view::npos && markdown.find('$') == std::string_view::npos)
        return static_cast<const MdAst*>(nullptr);
    std::vector<vantle_typst::render::FormulaRequest> requests;
    NoteUnits units(markdown, ctx.options.exclude_tags);
    const MdAst* whole = nullptr;
    std::optional<NoteUnit> unit = units.next();
    for (bool first = true; unit; first = false) {
        // One unit is read ahead because index_unit must know whether to keep the tree before it
        // takes it. With a single unit, `first` is true and `after` is empty, so `only` holds;
        // with two, the first has an `after` and the second is no longer `first`.
        std::optional<NoteUnit> after = units.next();
        const bool only = first && !after;
        auto kept = index_unit(std::move(unit->ast), only, ctx, requests);
        if (!kept) return kept;
        if (only) whole = *kept;
        unit = std::move(after);
    }
    // Runs once, after the last unit, so the engine gets all formulas together and a note refused
    // for its nesting costs no rendering.
    prerender_formulas(requests, ctx);
    return whole;
}

// Decides what emit_children_as_blocks gathers into a shared paragraph. An image is not in the
// list, so there it ends the running paragraph and gets one of its own through emit_block.
bool is_inline_node(const AstNode& node) {
    if (node.is_marker()) return false;
    if (const auto* leaf = node.leaf()) return leaf->kind != LeafKind::Rule;
    switch (node.container()->kind) {
        case ContainerKind::Emphasis:
        case ContainerKind::Strong:
        case ContainerKind::Strikethrough:
        case ContainerKind::Superscript:
        case ContainerKind::Subscript:
        case ContainerKind::Link:
        case ContainerKind::ExtSpan: return true;
        default: return false;
    }
}

// The prefix alone is 10 characters, and the closing braces cannot overlap it, so the shortest
// match is "{{vantle::}}" with 12.
bool is_single_macro(std::string_view text) {
    return text.size() >= 10 && text.starts_with("{{vantle::") && text.ends_with("}}");
}

}  // namespace

std::string collect_text_leaves(const MdAst& ast, NodeId node) {
    std::string out;
    visit_text_leaves(ast, node, [&](std::string_view piece, bool) { out += piece; });
    return out;
}

void Walker::emit_block(NodeId node) {
    const auto& n = at(node);
    if (const auto* leaf = n.leaf()) {
        // A rule is the one leaf written as a block, as a paragraph holding a single horizontal
        // line character. Other leaves are inline content, which the callers that expect it route
        // to emit_inline.
        if (leaf->kind == LeafKind::Rule) {
            writer::Paragraph p;
            p.children.emplace_back(writer::Run("\u2500"));
            push_paragraph(std::move(p));
        }
        return;
    }
    const auto* c = n.container();
    if (!c) return;
    switch (c->kind) {
        case ContainerKind::Paragraph: emit_paragraph_block(node); return;
        case ContainerKind::Heading: emit_heading(node); return;
        // These add no formatting of their own: a quote's blocks come out as ordinary blocks at
        // the same level.
        case ContainerKind::BlockQuote:
        case ContainerKind::DefinitionList:
        case ContainerKind::DefinitionListDefinition: emit_children_as_blocks(node); return;
        case ContainerKind::CodeBlock:
            if (!is_macro_code_fence(ast_, node)) emit_code_block(node);
            return;
        case ContainerKind::HtmlBlock: {
            writer::Paragraph p;
            p.children.emplace_back(writer::Run(collect_text_leaves(ast_, node)));
            push_paragraph(std::move(p));
            return;
        }
        case ContainerKind::List: emit_list(node, 0, std::nullopt); return;
        // An item met outside a list has no frame to inherit, so it is written as a top-level
        // bullet.
        case ContainerKind::Item: emit_list_item(node, ListFrame{false, doc_styles::kBulletNumbering, 0}); return;
        case ContainerKind::Table: emit_table(node); return;
        case ContainerKind::Image: {
            writer::Paragraph p;
            emit_inline(p, node, RunStyle{}, MappedStyle::from_ext(n.ext()));
            push_paragraph(std::move(p));
            return;
        }
        // A footnote definition writes nothing where it stands; the index pass has already filed
        // it under its label. Table parts are skipped because they are reached through the table
        // itself.
        case ContainerKind::FootnoteDefinition:
        case ContainerKind::MetadataBlock:
        case ContainerKind::TableHead:
        case ContainerKind::TableRow:
        case ContainerKind::TableCell: return;
        default: {
            writer::Paragraph p;
            append_inline_children(p, node, MappedStyle{});
            push_paragraph(std::move(p));
            return;
        }
    }
}

// Block children in order; inline content held directly (a tight definition's text) goes into
// one paragraph per run of it instead of being dropped.
void Walker::emit_children_as_blocks(NodeId node) {
    // Holds a value only while a run of inline children is open. Children text, text, list, text
    // give one paragraph, the list, then a second paragraph; without the flush before emit_block
    // the list would come out ahead of its text.
    std::optional<writer::Paragraph> loose;
    auto flush = [&] {
        if (loose && !loose->empty()) push_paragraph(std::move(*loose));
        loose.reset();
    };
    for (NodeId child = ast_.tree.first_child(node); child; child = ast_.tree.next_sibling(child)) {
        if (is_inline_node(at(child))) {
            if (!loose) loose.emplace();
            emit_inline(*loose, child, RunStyle{}, MappedStyle{});
        } else {
            flush();
            emit_block(child);
        }
    }
    flush();
}

void Walker::emit_heading(NodeId node) {
    const auto& n = at(node);
    auto mapped = MappedStyle::from_ext(n.ext());
    writer::Paragraph p;
    // The clamp keeps the name within Heading1 to Heading6: level 0 becomes Heading1 and level 7
    // becomes Heading6.
    p.props.style = "Heading" + std::to_string(std::clamp<int>(n.container()->level, 1, 6));
    if (mapped.alignment) p.props.justification = std::string(style_map::alignment_value(*mapped.alignment));
    append_inline_children(p, node, mapped);
    push_paragraph(std::move(p));
}

void Walker::emit_paragraph_block(NodeId node) {
    auto text = collect_text_leaves(ast_, node);
    auto trimmed = base::text::trim(text);
    // Compares the text of the whole paragraph, so "[TOC]" alone is dropped but "see [toc]" is
    // written.
    if (base::text::eq_ignore_ascii_case(trimmed, "[toc]") || is_single_macro(trimmed)) return;
    auto mapped = MappedStyle::from_ext(at(node).ext());
    // Children wait here until a display formula or the end, because alignment belongs to a whole
    // paragraph and a formula needs a centred one. Text, formula, text thus becomes three
    // paragraphs, of which the outer two keep the note's own alignment.
    std::vector<NodeId> pending;
    auto flush = [&] {
        if (pending.empty()) return;
        writer::Paragraph p;
        if (mapped.alignment) p.props.justification = std::string(style_map::alignment_value(*mapped.alignment));
        auto style = RunStyle{}.with_mapped(mapped);
        for (NodeId child : pending) emit_inline(p, child, style, mapped);
        if (!p.empty()) push_paragraph(std::move(p));
        // Without this the text before a formula would be written again after it.
        pending.clear();
    };
    for (NodeId child = ast_.tree.first_child(node); child; child = ast_.tree.next_sibling(child)) {
        if (at(child).is(LeafKind::DisplayMath)) {
            flush();
            writer::Paragraph p;
            p.props.justification = "center";
            emit_math_into_paragraph(p, child);
            push_paragraph(std::move(p));
        } else {
            pending.push_back(child);
        }
    }
    flush();
}

void Walker::emit_unit(NoteUnit::Part part) {
    const NodeId root = ast_.tree.root();
    switch (part) {
        case NoteUnit::Part::Blocks:
            for (NodeId child = ast_.tree.first_child(root); child; child = ast_.tree.next_sibling(child))
                emit_block(child);
            return;
        case NoteUnit::Part::Opening:
            for (NodeId child = ast_.tree.first_child(root); child; child = ast_.tree.next_sibling(child)) {
                // The last block of an opening unit continues in later units, so it is opened and
                // left open in `state_`, while the blocks before it are complete.
                if (child == ast_.tree.last_child(root))
                    open_streamed(child);
                else
                    emit_block(child);
            }
            return;
        // A piece is read through the first child of its root, which stands for the same table,
        // list or quote as the one left open.
        case NoteUnit::Part::Piece: emit_streamed(ast_.tree.first_child(root)); return;
        case NoteUnit::Part::Closing: close_streamed(); return;
    }
}

base::Result<void> walk_to_docx(std::string_view markdown, WalkContext& ctx, writer::ByteSink sink) {
    auto whole = index_note(markdown, ctx);
    if (!whole) return std::unexpected(std::move(whole.error()));
    writer::Document doc(std::move(sink));
    doc_styles::apply_doc_defaults(doc);
    {
        // Shared by the Walkers of all units, so numbering ids and the streamed block carry over.
        // The scope ends it before the document is finished.
        WalkState state(ctx.options);
        if (*whole != nullptr) {
            Walker(**whole, ctx, doc, state).emit_unit(NoteUnit::Part::Blocks);
        } else {
            NoteUnits units(markdown, ctx.options.exclude_tags);
            while (auto unit = units.next()) {
                // Needed for notes the index pass left unread. Units already walked have been
                // appended by then, but the document is not finished when this returns.
                if (auto within = check_nesting(unit->ast); !within) return within;
                Walker(unit->ast, ctx, doc, state).emit_unit(unit->part);
            }
        }
    }
    if (auto done = doc.finish(); !done) return std::unexpected(std::move(done.error()).context("pack docx"));
    return {};
}

}  // namespace vantle_docx::walk

namespace vantle_docx {

base::Result<void> write_markdown_to_docx(std::string_view markdown, const ast_prepare::DocxExportOptions& options,
                                          vantle_typst::engine::Engine& formula_engine, DocxSink sink) {
    walk::WalkContext ctx(options, formula_engine);
    return walk::walk_to_docx(markdown, ctx, std::move(sink));
}

base::Result<std::string> render_markdown_to_docx(std::string_view markdown,
                                                  const ast_prepare::DocxExportOptions& options,
                                                  vantle_typst::engine::Engine& formula_engine) {
    // Collects the pieces in the order the sink receives them. On failure the partial bytes are
    // discarded and only the error is returned.
    std::string bytes;
    auto done = write_markdown_to_docx(markdown, options, formula_engine, [&](std::string_view made) {
        bytes += made;
        return base::Result<void>{};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return bytes;
}

}  // namespace vantle_docx
