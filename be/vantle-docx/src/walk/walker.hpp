#pragma once
// The state of one walk and the emit operations of blocks, inlines, lists, tables and code.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "images.hpp"
#include "note_units.hpp"
#include "style_map.hpp"
#include "vantle_docx/ast_prepare.hpp"
#include "writer/document.hpp"

namespace vantle_typst::engine {
class Engine;
}

namespace vantle_docx::walk {

using md_ast::ast::AstNode;
using md_ast::ast::ContainerKind;
using md_ast::ast::LeafKind;
using md_ast::ast::MdAst;
using md_ast::ast::NodeId;
using style_map::MappedStyle;

struct RunStyle {
    std::optional<std::uint32_t> size;
    std::optional<std::string> color;
    std::optional<std::string> highlight;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool underline = false;
    bool code = false;

    RunStyle with_mapped(const MappedStyle& mapped) const;
};

writer::Run styled_run(std::string text, const RunStyle& style);

// The texts below the node in order, each with whether it is the note's own text: a soft break
// reads as " ", a hard one as "\n".
template <class Visit>
void visit_text_leaves(const MdAst& ast, NodeId node, Visit&& visit) {
    ast.tree.traverse(node, [&](NodeId id, bool opening) {
        const auto* leaf = ast.tree[id].leaf();
        if (!opening || id == node || !leaf) return;
        switch (leaf->kind) {
            case LeafKind::Text: visit(ast.text_at(ast.tree[id].range()), true); break;
            case LeafKind::SoftBreak: visit(std::string_view(" "), false); break;
            case LeafKind::HardBreak: visit(std::string_view("\n"), false); break;
            default: break;
        }
    });
}

// Text, soft breaks (" ") and hard breaks ("\n") below the node.
std::string collect_text_leaves(const MdAst& ast, NodeId node);

// The note's first definition of each footnote label, in the tree of the part of the note
// that holds it.
struct FootnoteDef {
    const MdAst* ast = nullptr;
    NodeId node = md_ast::ast::kNoNode;
};

// What one export gathers before the walk and shares with every part of it.
struct WalkContext {
    const ast_prepare::DocxExportOptions& options;
    // The typesetting worker that renders the note's formulas in one batch.
    vantle_typst::engine::Engine& formula_engine;
    std::map<std::string, FootnoteDef, std::less<>> footnote_defs;
    // The trees the index pass keeps for the walk: those the definitions are in, and the note's
    // when it is one unit.
    std::vector<std::unique_ptr<const MdAst>> kept_trees;
    std::map<std::uint64_t, writer::Picture> formula_pics;  // key to picture
    std::map<std::size_t, std::uint64_t> formula_keys;      // a formula's source offset to its key

    WalkContext(const ast_prepare::DocxExportOptions& opts, vantle_typst::engine::Engine& engine)
        : options(opts), formula_engine(engine) {}
};

// A list being written: its numbering and level, shared by its items.
struct ListFrame {
    bool ordered = false;
    std::uint32_t numbering_id = 0;
    std::uint32_t level = 0;
};

// How deep footnotes may refer to footnotes; a reference past that is written as its text.
inline constexpr std::size_t kMaxFootnoteDepth = 8;

// The state of one walk that outlives the tree of each part of the note.
struct WalkState {
    explicit WalkState(const ast_prepare::DocxExportOptions& options)
        : pictures(images::PicSource{options.image_base_dir, options.allow_remote_images, options.image_root,
                                     options.image_allowed_hosts},
                   options.max_image_pixels) {}

    images::PictureLoader pictures;
    std::uint32_t next_numbering_id = 3;
    // Labels whose definitions are being emitted, so a definition that refers to itself ends.
    std::set<std::string, std::less<>> open_footnotes;
    // The top-level table, list or quote whose rows, items or blocks come in units of their own.
    struct Streamed {
        ContainerKind kind = ContainerKind::Table;
        bool table_open = false;  // the table has columns and was opened
        ListFrame list;
    };
    std::optional<Streamed> streamed;
};

// Writes the blocks of one tree (the note's, or a part of it) into the document.
class Walker {
public:
    Walker(const MdAst& ast, WalkContext& ctx, writer::Document& doc, WalkState& state)
        : ast_(ast), ctx_(ctx), doc_(doc), state_(state) {}

    // One part of the note, as the note's units give it.
    void emit_unit(NoteUnit::Part part);
    void emit_block(NodeId node);

    // Inline content into `paragraph`.
    void emit_inline(writer::Paragraph& paragraph, NodeId node, const RunStyle& style, const MappedStyle& inherited);
    void append_inline_children(writer::Paragraph& paragraph, NodeId node, const MappedStyle& mapped);

private:
    void emit_paragraph_block(NodeId node);
    void emit_heading(NodeId node);
    void emit_children_as_blocks(NodeId node);
    void emit_math_into_paragraph(writer::Paragraph& paragraph, NodeId node);
    void emit_link(writer::Paragraph& paragraph, NodeId node, const RunStyle& style);
    void emit_image(writer::Paragraph& paragraph, NodeId node, const RunStyle& style);
    void emit_footnote_reference(writer::Paragraph& paragraph, const std::string& label);
    // The paragraphs of footnote `id` made of definition `def` of this tree.
    std::vector<writer::Paragraph> footnote_content(NodeId def, std::uint32_t id);

    void emit_list(NodeId node, std::uint32_t depth, std::optional<std::uint32_t> inherited_id);
    // The numbering of a list at `depth`, a new one for an ordered list that inherits none.
    ListFrame begin_list(NodeId node, std::uint32_t depth, std::optional<std::uint32_t> inherited_id);
    void emit_list_items(NodeId node, const ListFrame& list);
    void emit_list_item(NodeId node, const ListFrame& list);
    bool list_looks_ordered(NodeId node) const;
    void emit_table(NodeId node);
    // Opens the table for the rows below `node`; false when they have no cells.
    bool open_table(NodeId node);
    void emit_table_rows(NodeId node);
    // The first or a further row, item or block of the streamed table, list or quote.
    void open_streamed(NodeId node);
    void emit_streamed(NodeId node);
    void close_streamed();

    void emit_code_block(NodeId node);

    void push_paragraph(const writer::Paragraph& paragraph) { doc_.append(paragraph); }
    const AstNode& at(NodeId id) const { return ast_.tree[id]; }
    std::string_view source_of(NodeId id) const { return ast_.text_at(at(id).range()); }

    const MdAst& ast_;
    WalkContext& ctx_;
    writer::Document& doc_;
    WalkState& state_;
};

// The note's Markdown walked into a DOCX document packed into `sink`, a part of its tree at a
// time: footnotes and formulas are gathered first, in a pass of their own. A packing failure
// comes back as "pack docx".
base::Result<void> walk_to_docx(std::string_view markdown, WalkContext& ctx, writer::ByteSink sink);

// Code blocks: the info string and the macro test.
std::optional<std::string_view> code_block_info(const MdAst& ast, NodeId node);
bool is_macro_code_fence(const MdAst& ast, NodeId node);

}  // namespace vantle_docx::walk
