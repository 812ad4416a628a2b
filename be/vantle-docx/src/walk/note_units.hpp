#pragma once
// A note's syntax tree a piece at a time, so that an export holds the tree of one block, one
// table row or one list item, never the whole note's.
//
// Each unit is a small tree over the caller's text, with the attribute-group pass run and the
// subtrees tagged for exclusion removed, exactly as they are in the whole note's tree:
// - a top-level block is a unit, together with the paragraphs or headings before it that may be
//   groups standing alone (such a group applies to the block after it);
// - a top-level table or list comes as its opening (the blocks held before it, then the table
//   with its head row or the list with its first item), one unit for each further row or item
//   (under a copy of the table or list node), and its closing;
// - a tagged heading takes the top-level blocks after it up to the next heading of its level or
//   a higher one, across units as in the whole tree.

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
        Opening,  // blocks, then the table or list that the next units go on with, as the last child
        Piece,    // the root holds the table or list with one further row or item
        Closing,  // the table or list has ended; the tree is empty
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
    md_parser::Event* next_event();
    // The next unit of top-level blocks: events up to the end of a block that is not held for the
    // block after it, or up to the end of the first row or item of a streamed table or list.
    std::optional<NoteUnit> rest_of_blocks(md_ast::ast::MdAstBuilder& builder);
    // The unit that opens a streamed table or list, whose start event `builder` has taken, up to
    // the end of its first row or item; the blocks before it alone when it was removed.
    NoteUnit opening(md_ast::ast::MdAstBuilder& builder);
    // The next row or item of the streamed table or list, or its closing.
    NoteUnit next_piece();
    // The unit made of `builder`'s events, with the attribute pass run and excluded subtrees
    // removed (`top_level`: its root children are top-level blocks).
    md_ast::ast::MdAst finished(md_ast::ast::MdAstBuilder& builder, bool top_level);
    void skip_section_blocks(md_ast::ast::MdAst& ast);
    bool excluded(const md_ast::ast::AstNode& node) const;
    // Events up to the streamed container's end, unread.
    void skip_container();
    md_ast::ast::MdAstBuilder builder() const;

    std::string_view text_;
    const std::vector<std::string>& exclude_tags_;
    bool any_excluded_ = false;
    md_parser::Parser parser_;
    std::size_t depth_ = 0;  // open containers
    bool finished_ = false;
    // The start event of the table or list whose rows or items come as units.
    std::optional<md_parser::Event> streamed_;
    // A tagged heading's level while the top-level blocks of its section are being removed.
    std::optional<std::uint8_t> section_level_;
};

}  // namespace vantle_docx::walk
