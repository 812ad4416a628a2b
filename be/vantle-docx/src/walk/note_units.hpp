#pragma once
// A note's syntax tree a part at a time, so that an export holds a tree of a few thousand nodes,
// never the whole of a long note's; a short note is one part.
//
// Each unit is a tree over the caller's text, with the attribute-group pass run and the subtrees
// tagged for exclusion removed, exactly as they are in the whole note's tree:
// - top-level blocks come together up to the unit's size; a unit never ends after a paragraph or
//   heading that may be a group standing alone (such a group applies to the block after it);
// - a top-level table, list or quote that does not end inside its unit comes as its opening (the
//   blocks before it, then the container with its first rows, items or blocks), units of further
//   rows, items or blocks under a copy of the container's node (a quote's blocks with the ones
//   held before them), and its closing;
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
        Piece,    // the root holds the table, list or quote with further rows, items or blocks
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
    // `e` into the unit being built.
    void take(md_ast::ast::MdAstBuilder& builder, const md_parser::Event& e);
    // The next unit of top-level blocks: blocks up to the unit's size and on to the end of one
    // that is not held for the block after it, a container that ends inside them whole; or up to
    // the opening of a streamed container that does not.
    std::optional<NoteUnit> top_level(md_ast::ast::MdAstBuilder& builder);
    // Pieces of the container whose start event `builder` has just taken, up to the unit's size:
    // none when the container ends first (it is then whole in the unit, which goes on), else the
    // unit that opens it (the blocks before it alone when it was removed).
    std::optional<NoteUnit> read_container(md_ast::ast::MdAstBuilder& builder);
    // The next pieces of the streamed container, up to the unit's size, or its closing.
    NoteUnit next_pieces(md_ast::ast::MdAstBuilder& builder);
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
    // Events up to the streamed container's end, unread; the container is then over.
    void skip_container();
    // The streamed container is over.
    void end_container();
    md_ast::ast::MdAstBuilder builder() const;

    // The nodes a unit holds before it ends at the next place it may: the trees stay small, and
    // the work done once per unit is shared by many blocks. A little under the 4,096 nodes of a
    // tree's first chunk, so that a unit of small blocks, ending a few nodes past the count, fits
    // it instead of making the tree take a second chunk, twice as large.
    static constexpr std::size_t kUnitNodes = 4096 - 256;

    std::string_view text_;
    const std::vector<std::string>& exclude_tags_;
    bool any_excluded_ = false;
    md_parser::Parser parser_;
    std::size_t depth_ = 0;  // open containers
    std::size_t nodes_ = 0;  // in the unit being built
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
