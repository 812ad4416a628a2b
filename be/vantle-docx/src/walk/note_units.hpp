#pragma once
// A note's syntax tree a piece at a time, so that an export holds the tree of one block, one
// table row, one list item or one block of a quote, never the whole note's.
//
// Each unit is a small tree over the caller's text, with the attribute-group pass run and the
// subtrees tagged for exclusion removed, exactly as they are in the whole note's tree:
// - a top-level block is a unit, together with the paragraphs or headings before it that may be
//   groups standing alone (such a group applies to the block after it);
// - a top-level table, list or quote comes as its opening (the blocks held before it, then the
//   table with its head row, the list with its first item or the quote with its first block),
//   one unit for each further row, item or block (under a copy of the table, list or quote node,
//   a quote's blocks with the ones held before them), and its closing;
// - a tagged heading takes the blocks after it up to the next heading of its level or a higher
//   one, across units as in the whole tree.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "md_ast/ast.hpp"
#include "md_parser/parser.hpp"

namespace vantle_docx::walk {

struct NoteUnit {
    enum class Part {
        Blocks,   // the root's children are top-level blocks
        Opening,  // blocks, then the table, list or quote that the next units go on with, last
        Piece,    // the root holds the table, list or quote with one further row, item or blocks
        Closing,  // the table, list or quote has ended; the tree is empty
    };
    Part part = Part::Blocks;
    md_ast::ast::MdAst ast;
};

class NoteUnits {
public:
    // `markdown` outlives this and every unit; `exclude_tags`, the tags of the subtrees removed.
    NoteUnits(std::string_view markdown, const std::vector<std::string>& exclude_tags);

    // The next unit, none after the last.
    std::optional<NoteUnit> next();

private:
    // Whether the block being read may be a group standing alone, to be held for the block after
    // it: a paragraph or heading whose first text holds a "{".
    class HeldBlock {
    public:
        // `e` was just read; `depth`, the open containers after it; `level`, the depth at which
        // the blocks looked at start.
        void see(const md_parser::Event& e, std::size_t depth, std::size_t level, std::string_view text);
        bool holds() const { return holdable_; }

    private:
        bool holdable_ = false;
        bool first_child_due_ = false;
    };

    md_parser::Event* next_event();
    // The next unit of top-level blocks: events up to the end of a block that is not held for the
    // block after it, or up to the end of the first piece of a streamed table, list or quote.
    std::optional<NoteUnit> rest_of_blocks(md_ast::ast::MdAstBuilder& builder);
    // The unit that opens a streamed container, whose start event `builder` has taken; the
    // blocks before it alone when it was removed, the whole container when it had one piece.
    NoteUnit opening(md_ast::ast::MdAstBuilder& builder);
    // The next piece of the streamed container, or its closing.
    NoteUnit next_piece();
    enum class PieceRead {
        Piece,      // a piece ended
        HeldAtEnd,  // the container ended after blocks held for one after them: its last piece
        End,        // the container ended
    };
    // The streamed container's events into `builder` up to the end of one piece (a row, an item,
    // or a quote's block with the ones held before it), or up to the container's end.
    PieceRead read_piece(md_ast::ast::MdAstBuilder& builder);
    // The unit made of `builder`'s events, with the attribute pass run and excluded subtrees
    // removed (`top_level`: its root children are top-level blocks).
    md_ast::ast::MdAst finished(md_ast::ast::MdAstBuilder& builder, bool top_level);
    // The children of `parent` that the section of a tagged heading takes, the section going on
    // from the unit before as `level` says.
    void skip_section_blocks(md_ast::ast::MdAst& ast, md_ast::ast::NodeId parent, std::optional<std::uint8_t>& level);
    bool excluded(const md_ast::ast::AstNode& node) const;
    // Events up to the streamed container's end, unread; the container is then over.
    void skip_container();
    // The streamed container is over.
    void end_container();
    md_ast::ast::MdAstBuilder builder() const;

    std::string_view text_;
    const std::vector<std::string>& exclude_tags_;
    bool any_excluded_ = false;
    md_parser::Parser parser_;
    std::size_t depth_ = 0;  // open containers
    bool finished_ = false;
    // The start event of the top-level table, list or quote whose pieces come as units.
    std::optional<md_parser::Event> streamed_;
    bool closing_due_ = false;  // the streamed container ended after its last piece was given
    // A tagged heading's level while the blocks of its section are being removed: among the
    // top-level blocks, and among the streamed quote's.
    std::optional<std::uint8_t> section_level_;
    std::optional<std::uint8_t> quote_section_level_;
};

}  // namespace vantle_docx::walk
