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

bool streams(TagKind kind) { return kind == TagKind::Table || kind == TagKind::List; }

// The root's last child when it is still the streamed table or list that `start` opened: a
// group before it may have removed it, as may the section of a tagged heading.
bool keeps_streamed(const MdAst& ast, const md_parser::Event& start) {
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
    if (e->kind == EventKind::Start) ++depth_;
    if (e->kind == EventKind::End && depth_ > 0) --depth_;
    return e;
}

MdAstBuilder NoteUnits::builder() const {
    return MdAstBuilder(text_, md_ast::ast::NodeTexts::Kept, md_ast::ast::SourceText::Borrowed);
}

std::optional<NoteUnit> NoteUnits::next() {
    if (finished_) return std::nullopt;
    if (streamed_) return next_piece();
    MdAstBuilder b = builder();
    return rest_of_blocks(b);
}

std::optional<NoteUnit> NoteUnits::rest_of_blocks(MdAstBuilder& b) {
    bool begun = false;
    // Whether the top-level block being read may be a group standing alone, to be held for the
    // block after it: a paragraph or heading whose first text holds a "{".
    bool holdable = false;
    bool first_child_due = false;
    while (md_parser::Event* e = next_event()) {
        begun = true;
        if (e->kind == EventKind::Start && depth_ == 1) {
            b.add(*e);
            if (streams(e->tag.kind)) {
                streamed_ = *e;
                return opening(b);
            }
            first_child_due = e->tag.kind == TagKind::Paragraph || e->tag.kind == TagKind::Heading;
            holdable = false;
            continue;
        }
        if (first_child_due) {
            first_child_due = false;
            holdable = e->kind == EventKind::Text &&
                       text_.substr(e->range.start, e->range.end - e->range.start).find('{') != std::string_view::npos;
        } else if (depth_ == 0 && e->kind != EventKind::End) {
            holdable = false;  // a block of its own, such as a rule
        }
        b.add(*e);
        if (depth_ == 0 && !holdable) return NoteUnit{NoteUnit::Part::Blocks, finished(b, true)};
    }
    finished_ = true;
    if (!begun) return std::nullopt;
    return NoteUnit{NoteUnit::Part::Blocks, finished(b, true)};
}

NoteUnit NoteUnits::opening(MdAstBuilder& b) {
    while (md_parser::Event* e = next_event()) {
        b.add(*e);
        if (depth_ == 0) break;  // the table or list ended
        if (e->kind == EventKind::End && depth_ == 1) {
            MdAst ast = finished(b, true);
            if (keeps_streamed(ast, *streamed_)) return NoteUnit{NoteUnit::Part::Opening, std::move(ast)};
            skip_container();
            return NoteUnit{NoteUnit::Part::Blocks, std::move(ast)};
        }
    }
    streamed_.reset();
    return NoteUnit{NoteUnit::Part::Blocks, finished(b, true)};
}

NoteUnit NoteUnits::next_piece() {
    MdAstBuilder b = builder();
    b.add(*streamed_);
    while (md_parser::Event* e = next_event()) {
        if (depth_ == 0) break;  // the table or list ended
        b.add(*e);
        if (e->kind == EventKind::End && depth_ == 1) return NoteUnit{NoteUnit::Part::Piece, finished(b, false)};
    }
    streamed_.reset();
    return NoteUnit{NoteUnit::Part::Closing, builder().finish()};
}

void NoteUnits::skip_container() {
    while (depth_ > 0 && next_event() != nullptr) {}
    streamed_.reset();
}

MdAst NoteUnits::finished(MdAstBuilder& b, bool top_level) {
    MdAst ast = b.finish();
    ast.parse_vantle_ext();
    if (!any_excluded_) return ast;
    if (top_level) skip_section_blocks(ast);
    md_ast::prune::prune_in_place_by_tags(ast, exclude_tags_);
    return ast;
}

// A tagged heading takes the top-level blocks after it up to a heading of its level or a higher
// one; the heading itself goes with the tagged subtrees.
void NoteUnits::skip_section_blocks(MdAst& ast) {
    auto& tree = ast.tree;
    for (NodeId child = tree.first_child(tree.root()); child != kNoNode;) {
        const NodeId next = tree.next_sibling(child);
        const md_ast::ast::Container* c = tree[child].container();
        const bool heading = c != nullptr && c->kind == ContainerKind::Heading;
        if (section_level_ && heading && c->level <= *section_level_) section_level_.reset();
        if (section_level_)
            tree.detach(child);
        else if (heading && excluded(tree[child]))
            section_level_ = c->level;
        child = next;
    }
}

bool NoteUnits::excluded(const md_ast::ast::AstNode& node) const {
    const auto* ext = node.ext();
    if (ext == nullptr) return false;
    return std::any_of(ext->tags.begin(), ext->tags.end(), [&](const std::string& tag) {
        return std::any_of(exclude_tags_.begin(), exclude_tags_.end(),
                           [&](const std::string& wanted) { return md_ast::prune::tag_matches(tag, wanted); });
    });
}

}  // namespace vantle_docx::walk
