/*
 * Holds the state of one walk over a Markdown tree and the helpers that the conversion methods
 * build on. Output is gathered in a stack of node lists: push_node, push_nodes and push_space
 * write to the top one, and a method that needs its content apart opens a new list and takes it
 * back with pop_list. Next to it run the stack of enclosing contexts and the kind of the last
 * block. What does not belong to a single walk, such as the tree, the options and the converted
 * formulas, sits in Shared and is held by reference.
 */
#pragma once
// The walker's state and methods: blocks in blocks.cpp, inlines, lists and tables in inlines.cpp.

#include "style_map/style_map.hpp"
#include "typst_ast/nesting.hpp"
#include "vantle_typst/walk.hpp"

#include <set>

namespace vantle_typst::walk::detail {

using md_ast::ast::AstNode;
using md_ast::ast::ContainerKind;
using md_ast::ast::LeafKind;
using md_ast::ast::NodeId;
using typst_ast::append;
using typst_ast::Kind;
using typst_ast::Node;
using typst_ast::Nodes;
using Status = base::Result<void>;

// What encloses the current position; the open ones are stacked in contexts_.
enum class BlockContext : std::uint8_t { Document, Quote, ListItem, Table, Heading };
// Kind of the block emitted last, kept in last_; None means that there has been no block yet.
enum class BlockKind : std::uint8_t { None, Paragraph, Heading, List, Code, Table, Quote, DisplayMath, Rule };

// How deep footnotes may reference footnotes.
inline constexpr std::size_t MAX_FOOTNOTE_DEPTH = 8;
// How deep blocks, lists and inlines may nest (footnotes count from where they are referenced).
inline constexpr std::size_t MAX_NESTING = 128;

// The three references do not keep their objects alive, so the tree, options and conversions must
// outlive this struct, and the struct must outlive each Walker using it.
struct Shared {
    const md_ast::ast::MdAst& ast;
    const options::PdfRenderOptions& options;
    const Conversions& conversions;
    // Footnote labels with the node recorded for each; std::less<> allows a lookup by string_view
    // without building a string.
    std::map<std::string, NodeId, std::less<>> footnotes;
};

class Walker {
public:
    // `converting` and `depth` let a walker start inside another conversion, so the cycle test and
    // both limits go on from there instead of from zero.
    Walker(Shared& shared, bool remote_images, std::set<std::string, std::less<>> converting = {},
           std::size_t depth = 0)
        : shared_(shared), remote_on_(remote_images), converting_(std::move(converting)), depth_(depth) {}

    Status emit_block_siblings(NodeId first);
    WalkOutput finish();

    // inlines.cpp
    base::Result<Nodes> emit_inline(NodeId node);
    base::Result<Nodes> emit_inlines(NodeId first);
    base::Result<Nodes> emit_inlines_of(NodeId node) { return emit_inlines(tree().first_child(node)); }
    Status emit_list(NodeId node);
    Status emit_table(NodeId node);

private:
    const md_ast::ast::AstTree& tree() const { return shared_.ast.tree; }
    const AstNode& at(NodeId id) const { return tree()[id]; }
    std::string_view source(NodeId id) const { return shared_.ast.text_at(at(id).range()); }

    void push_node(Node node) { stack_.back().push_back(std::move(node)); }
    void push_nodes(Nodes nodes) {
        for (auto& n : nodes) stack_.back().push_back(std::move(n));
    }
    void push_space(std::string text) { push_node(Node::leaf(Kind::Space, std::move(text))); }
    // Takes the top frame off. Each call must pair with one earlier stack_.emplace_back(), or the
    // caller's output is taken instead.
    Nodes pop_list() {
        Nodes top = std::move(stack_.back());
        stack_.pop_back();
        return top;
    }
    // The error of a note nested deeper than the walk goes.
    static base::err::Error too_deep();

    // Searches all open contexts, not just the innermost, so a list inside a quote still counts as
    // being in Quote.
    bool in_context(BlockContext c) const {
        for (auto e : contexts_)
            if (e == c) return true;
        return false;
    }

    Status emit_block(NodeId node);
    void emit_block_gap(BlockKind next);
    Status emit_paragraph(NodeId node);
    Status emit_display_math_nodes(NodeId node);
    Status emit_heading(NodeId node);
    Status emit_blockquote(NodeId node);
    void emit_code_block(NodeId node);
    void flush_html_fragment(std::string_view html);
    void emit_rule();
    Status emit_definition_list(NodeId node);
    base::Result<Nodes> convert_footnote_def(std::string_view label);

    // inlines.cpp
    Status emit_item(NodeId node, bool ordered);
    base::Result<std::vector<Nodes>> row_cells(NodeId row);
    base::Result<Nodes> math_nodes(NodeId node, bool display);
    base::Result<Nodes> image_nodes(NodeId node);
    style_map::MappedStyle node_style(NodeId node) const;
    static Nodes wrap_visual_style(Nodes nodes, const style_map::MappedStyle& style);
    static Nodes checkbox(bool checked);
    bool list_looks_ordered(NodeId list) const;
    std::vector<std::string> table_alignments(NodeId table) const;

    Shared& shared_;
    bool remote_on_;
    std::set<std::string, std::less<>> converting_;  // footnote labels being converted
    std::size_t depth_;                              // of blocks, lists and inlines being converted
    // Starts with one frame, because the push helpers use back() without a test.
    std::vector<Nodes> stack_{Nodes{}};
    std::vector<BlockContext> contexts_{BlockContext::Document};
    BlockKind last_ = BlockKind::None;
    images::RemoteImages remote_;
};

}  // namespace vantle_typst::walk::detail
