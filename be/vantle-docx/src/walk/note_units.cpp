/*
 * Pulls parser events one at a time and cuts them into small trees. next() picks the path from the
 * state the last call left: a closing that is due, further pieces of the container in streamed_,
 * or new top-level blocks. Events pass through next_event, which tracks depth, and take, which
 * feeds the builder and counts nodes; a unit ends only where both the depth and HeldBlock allow
 * it. finished then runs the attribute pass and the removals, with the section levels carried from
 * unit to unit.
 */
#include "note_units.hpp"

#include <algorithm>

#include "md_ast/prune.hpp"
#include "vantle_docx/ast_prepare.hpp"

namespace vantle_docx::walk {

namespace {

using md_ast::ast::ContainerKind;
using md_ast::ast::kNoNode;
using md_ast::ast::MdAst;
using md_ast::ast::MdAstBuilder;
using md_ast::ast::NodeId;
using md_parser::EventKind;
using md_parser::TagKind;

bool streams(TagKind kind) { return kind == TagKind::Table || kind == TagKind::List || kind == TagKind::BlockQuote; }

// The root's last child when it is still the streamed container that `start` opened: a group
// before it may have removed it, as may the section of a tagged heading.
bool keeps_streamed(const MdAst& ast, const md_parser::Event& start) {
    // Both kind and start offset are compared: if the streamed quote was removed, an earlier quote
    // may now be the last child, and only the offset tells them apart.
    const NodeId last = ast.tree.last_child(ast.tree.root());
    return last != kNoNode && ast.tree[last].is(md_ast::ast::container_kind(start.tag.kind)) &&
           ast.tree[last].range().start == start.range.start;
}

}  // namespace

NoteUnits::NoteUnits(std::string_view markdown, const std::vector<std::string>& exclude_tags)
    : text_(markdown),
      exclude_tags_(exclude_tags),
      any_excluded_(std::any_of(exclude_tags.begin(), exclude_tags.end(), [](const auto& t) { return !t.empty(); })),
      parser_(markdown, md_parser::Options(ast_prepare::kParserOptions)) {}

md_parser::Event* NoteUnits::next_event() {
    md_parser::Event* e = parser_.next_event();
    if (e == nullptr) return nullptr;
    // The depth is that after the event: the start of a top-level block gives 1 and its end gives
    // 0.
    if (e->kind == EventKind::Start) ++depth_;
    if (e->kind == EventKind::End && depth_ > 0) --depth_;
    return e;
}

MdAstBuilder NoteUnits::builder() const {
    return MdAstBuilder(text_, md_ast::ast::NodeTexts::Kept, md_ast::ast::SourceText::Borrowed);
}

std::optional<NoteUnit> NoteUnits::next() {
    if (finished_) return std::nullopt;
    // Must come before the test of streamed_, which is still set here; reading on would put the
    // blocks after the container into it.
    if (closing_due_) {
        closing_due_ = false;
        end_container();
        return NoteUnit{NoteUnit::Part::Closing, builder().finish()};
    }
    MdAstBuilder b = builder();
    nodes_ = 0;
    if (streamed_) return next_pieces(b);
    return top_level(b);
}

void NoteUnits::HeldBlock::see(const md_parser::Event& e, std::size_t depth, std::size_t level, std::string_view text) {
    // A block's start only arms the check and the very next event decides. For a paragraph "{.x}"
    // that is a text with a "{", so the block is held past its end; an empty paragraph's end event
    // or an emphasis start clears it.
    if (e.kind == EventKind::Start && depth == level) {
        first_child_due_ = e.tag.kind == TagKind::Paragraph || e.tag.kind == TagKind::Heading;
        holdable_ = false;
    } else if (first_child_due_) {
        first_child_due_ = false;
        holdable_ = e.kind == EventKind::Text &&
                    text.substr(e.range.start, e.range.end - e.range.start).find('{') != std::string_view::npos;
    } else if (depth + 1 == level && e.kind != EventKind::End) {
        holdable_ = false;  // a block of its own, such as a rule
    }
}

void NoteUnits::take(MdAstBuilder& b, const md_parser::Event& e) {
    b.add(e);
    if (e.kind != EventKind::End) ++nodes_;
}

std::optional<NoteUnit> NoteUnits::top_level(MdAstBuilder& b) {
    HeldBlock held;
    bool begun = false;
    while (md_parser::Event* e = next_event()) {
        begun = true;
        if (e->kind == EventKind::Start && depth_ == 1 && streams(e->tag.kind)) {
            take(b, *e);
            // A copy, because each later piece replays this start event.
            streamed_ = *e;
            if (auto opening = read_container(b)) return opening;
            held = HeldBlock();  // the container ended inside the unit, which goes on
            continue;
        }
        held.see(*e, depth_, 1, text_);
        take(b, *e);
        // Depth 0 means no block is cut, and a held block pulls the next one into the same unit.
        // The size is thus a threshold that a unit may pass, not a limit.
        if (depth_ == 0 && !held.holds() && nodes_ >= kUnitNodes)
            return NoteUnit{NoteUnit::Part::Blocks, finished(b, true)};
    }
    finished_ = true;
    if (!begun) return std::nullopt;
    return NoteUnit{NoteUnit::Part::Blocks, finished(b, true)};
}

std::optional<NoteUnit> NoteUnits::read_container(MdAstBuilder& b) {
    while (read_piece(b) == PieceRead::Piece) {
        if (nodes_ < kUnitNodes) continue;
        MdAst ast = finished(b, true);
        // Checked after the removals. If they took the container, the rest of it is read and
        // dropped, and the unit carries just the blocks before it.
        if (keeps_streamed(ast, *streamed_)) return NoteUnit{NoteUnit::Part::Opening, std::move(ast)};
        skip_container();
        return NoteUnit{NoteUnit::Part::Blocks, std::move(ast)};
    }
    end_container();
    return std::nullopt;
}

NoteUnit NoteUnits::next_pieces(MdAstBuilder& b) {
    // Replaying the start gives the pieces a parent of the right kind and offset. It bypasses
    // next_event, so depth_ stays at 1 and is not counted twice.
    take(b, *streamed_);
    bool any = false;
    while (true) {
        const PieceRead read = read_piece(b);
        if (read == PieceRead::Piece) {
            any = true;
            if (nodes_ < kUnitNodes) continue;
            return NoteUnit{NoteUnit::Part::Piece, finished(b, false)};
        }
        if (read == PieceRead::HeldAtEnd || any) {
            // The closing waits for the next call, since finished still needs streamed_ and the
            // quote's section level for this last piece.
            closing_due_ = true;
            return NoteUnit{NoteUnit::Part::Piece, finished(b, false)};
        }
        end_container();
        return NoteUnit{NoteUnit::Part::Closing, builder().finish()};
    }
}

NoteUnits::PieceRead NoteUnits::read_piece(MdAstBuilder& b) {
    HeldBlock held;
    const bool holds_blocks = streamed_->tag.kind == TagKind::BlockQuote;
    bool took = false;
    while (md_parser::Event* e = next_event()) {
        take(b, *e);
        if (depth_ == 0) break;  // the container's end
        took = true;
        if (holds_blocks) held.see(*e, depth_, 2, text_);
        // Back at depth 1, a row, an item or a quote's block has just ended. Holding applies to
        // quotes alone, whose blocks start at depth 2.
        if (depth_ == 1 && !held.holds()) return PieceRead::Piece;
    }
    return took ? PieceRead::HeldAtEnd : PieceRead::End;
}

void NoteUnits::skip_container() {
    while (depth_ > 0 && next_event() != nullptr) {}
    end_container();
}

void NoteUnits::end_container() {
    streamed_.reset();
    quote_section_level_.reset();
}

MdAst NoteUnits::finished(MdAstBuilder& b, bool top_level) {
    MdAst ast = b.finish();
    ast.parse_vantle_ext();
    if (!any_excluded_) return ast;
    const NodeId root = ast.tree.root();
    // Sections go before the tagged subtrees, because pruning first would remove the very headings
    // that start them. In a further piece the root's child is the container itself, so the
    // top-level pass is left out.
    if (top_level) skip_section_blocks(ast, root, section_level_);
    // The quote is the root's last child, in its opening as in each of its pieces.
    if (streamed_ && streamed_->tag.kind == TagKind::BlockQuote && keeps_streamed(ast, *streamed_))
        skip_section_blocks(ast, ast.tree.last_child(root), quote_section_level_);
    md_ast::prune::prune_in_place_by_tags(ast, exclude_tags_);
    return ast;
}

// A tagged heading takes the blocks after it up to a heading of its level or a higher one; the
// heading itself goes with the tagged subtrees.
void NoteUnits::skip_section_blocks(MdAst& ast, NodeId parent, std::optional<std::uint8_t>& level) {
    auto& tree = ast.tree;
    for (NodeId child = tree.first_child(parent); child != kNoNode;) {
        // Fetched before the child may be detached, which would lose the way to its sibling.
        const NodeId next = tree.next_sibling(child);
        const md_ast::ast::Container* c = tree[child].container();
        const bool heading = c != nullptr && c->kind == ContainerKind::Heading;
        // With a tagged heading of level 2, a following paragraph and a level 3 heading are
        // detached, while the next level 2 heading ends the section and is then checked for a tag
        // itself. A level still set at the end carries over to the next unit.
        if (level && heading && c->level <= *level) level.reset();
        if (level)
            tree.detach(child);
        else if (heading && md_ast::prune::tagged(tree[child], exclude_tags_))
            level = c->level;
        child = next;
    }
}

}  // namespace vantle_docx::walk
