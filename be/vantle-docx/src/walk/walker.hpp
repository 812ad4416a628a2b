#pragma once
// The state of one walk and the emit operations of blocks, inlines, lists, tables and code.

#include <set>
#include <string>
#include <string_view>

#include "images.hpp"
#include "style_map.hpp"
#include "vantle_docx/walk.hpp"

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

// Text, soft breaks (" ") and hard breaks ("\n") below the node.
std::string collect_text_leaves(const MdAst& ast, NodeId node);

class Walker {
public:
    Walker(const MdAst& ast, WalkContext& ctx, writer::Document& doc)
        : ast_(ast),
          ctx_(ctx),
          doc_(doc),
          pictures_(images::PicSource{ctx.options.image_base_dir, ctx.options.allow_remote_images,
                                      ctx.options.image_root, ctx.options.image_allowed_hosts},
                    ctx.options.max_image_pixels) {}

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

    void emit_list(NodeId node, std::uint32_t depth, std::optional<std::uint32_t> inherited_id);
    void emit_list_item(NodeId node, bool ordered, std::uint32_t numbering_id, std::uint32_t level);
    bool list_looks_ordered(NodeId node) const;
    void emit_table(NodeId node);

    void emit_code_block(NodeId node);

    void push_paragraph(const writer::Paragraph& paragraph) { doc_.append(paragraph); }
    const AstNode& at(NodeId id) const { return ast_.tree[id]; }
    std::string_view source_of(NodeId id) const { return ast_.text_at(at(id).range()); }

    const MdAst& ast_;
    WalkContext& ctx_;
    writer::Document& doc_;
    images::PictureLoader pictures_;
    std::uint32_t next_numbering_id_ = 3;
    // Labels whose definitions are being emitted, so a definition that refers to itself ends.
    std::set<std::string> open_footnotes_;
};

// Code blocks: the info string, the macro test and the text as the table shows it.
std::optional<std::string_view> code_block_info(const MdAst& ast, NodeId node);
bool is_macro_code_fence(const MdAst& ast, NodeId node);
std::string normalize_code_block_text(std::string_view text);

}  // namespace vantle_docx::walk
