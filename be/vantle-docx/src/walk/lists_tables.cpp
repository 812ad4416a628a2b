/*
 * Writes lists, tables and streamed containers to the document. A list is first given a ListFrame
 * with its numbering id and level, and its items then become numbered paragraphs; a table is
 * opened with its column count, filled row by row and closed. Both are split into a beginning and
 * a part that emits children, so that a container arriving in several trees can share the code:
 * open_streamed keeps the frame or the open table in the walk state, emit_streamed adds the
 * children of each further tree, and close_streamed ends it.
 */
#include <algorithm>

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "doc_styles.hpp"
#include "walker.hpp"

namespace vantle_docx::walk {

namespace {

// Levels count from 0, so a list has nine of them, 0 to 8.
constexpr std::uint32_t kMaxListLevel = 8;

bool is_inline_container(ContainerKind kind) {
    switch (kind) {
        case ContainerKind::Emphasis:
        case ContainerKind::Strong:
        case ContainerKind::Strikethrough:
        case ContainerKind::Superscript:
        case ContainerKind::Subscript:
        case ContainerKind::Link:
        case ContainerKind::Image:
        case ContainerKind::ExtSpan: return true;
        default: return false;
    }
}

bool is_row(const AstNode& node) { return node.is(ContainerKind::TableHead) || node.is(ContainerKind::TableRow); }

}  // namespace

// Decides from the source text, looking at the first item only: the slice from the item's start to
// its first child that is not a marker holds the list sign. For "3. text" the slice is "3. " and
// starts with a digit, for "- text" it is "- " and does not. An item without such a child is
// judged by its whole range.
bool Walker::list_looks_ordered(NodeId node) const {
    NodeId item = ast_.tree.first_child(node);
    while (item && !at(item).is(ContainerKind::Item)) item = ast_.tree.next_sibling(item);
    if (!item) return false;
    auto start = at(item).range().start;
    auto end = at(item).range().end;
    for (NodeId child = ast_.tree.first_child(item); child; child = ast_.tree.next_sibling(child)) {
        if (at(child).is(LeafKind::TaskListMarker) || at(child).is_marker()) continue;
        end = at(child).range().start;
        break;
    }
    auto source = ast_.text();
    // An empty slice, or one reaching past the text, counts as unordered; the size test also keeps
    // substr within the source.
    if (start >= end || end > source.size()) return false;
    auto rest = base::text::trim_start(source.substr(start, end - start));
    return !rest.empty() && rest.front() >= '0' && rest.front() <= '9';
}

ListFrame Walker::begin_list(NodeId node, std::uint32_t depth, std::optional<std::uint32_t> inherited_id) {
    // Bullet lists share one fixed numbering id, as they have no count to keep apart; an inherited
    // id matters to ordered lists only.
    ListFrame list{list_looks_ordered(node), doc_styles::kBulletNumbering, std::min(depth, kMaxListLevel)};
    if (list.ordered && inherited_id) {
        list.numbering_id = *inherited_id;
    } else if (list.ordered) {
        list.numbering_id = state_.next_numbering_id++;
        writer::NumberingInstance instance{list.numbering_id, doc_styles::kDecimalAbstract, {}};
        // Each new ordered list gets its own instance with every level set to start at 1,
        // otherwise it would go on counting from an earlier list with the same abstract numbering.
        for (std::uint32_t l = 0; l <= kMaxListLevel; ++l) instance.overrides.push_back({l, 1});
        doc_.numbering_instances.push_back(std::move(instance));
    }
    return list;
}

void Walker::emit_list(NodeId node, std::uint32_t depth, std::optional<std::uint32_t> inherited_id) {
    emit_list_items(node, begin_list(node, depth, inherited_id));
}

void Walker::emit_list_items(NodeId node, const ListFrame& list) {
    for (NodeId child = ast_.tree.first_child(node); child; child = ast_.tree.next_sibling(child))
        if (at(child).is(ContainerKind::Item)) emit_list_item(child, list);
}

void Walker::emit_list_item(NodeId node, const ListFrame& list) {
    writer::Paragraph p;
    p.props.numbering = writer::Numbering{list.numbering_id, list.level};
    // The check box is looked for before anything else, so that it stands ahead of the item's
    // text; the loop below then skips its node.
    for (NodeId child = ast_.tree.first_child(node); child; child = ast_.tree.next_sibling(child)) {
        if (const auto* leaf = at(child).leaf(); leaf && leaf->kind == LeafKind::TaskListMarker) {
            p.children.emplace_back(writer::Run(leaf->checked ? "[x] " : "[ ] "));
            break;
        }
    }
    // Blocks cannot go inside the item's paragraph. They are put aside and written once it has
    // been pushed: nested lists first, then the other blocks.
    std::vector<NodeId> nested, following;
    for (NodeId child = ast_.tree.first_child(node); child; child = ast_.tree.next_sibling(child)) {
        const auto& c = at(child);
        if (c.is_marker() || c.is(LeafKind::TaskListMarker)) continue;
        if (c.leaf()) {
            emit_inline(p, child, RunStyle{}, MappedStyle{});
        } else if (c.is(ContainerKind::Paragraph)) {
            append_inline_children(p, child, MappedStyle{});
        } else if (is_inline_container(c.container()->kind)) {
            emit_inline(p, child, RunStyle{}, MappedStyle{});
        } else if (c.is(ContainerKind::List)) {
            nested.push_back(child);
        } else {
            following.push_back(child);
        }
    }
    push_paragraph(std::move(p));
    for (NodeId nested_list : nested) {
        std::optional<std::uint32_t> inherit;
        // An ordered list inside an ordered one keeps the numbering id and only goes a level
        // deeper, while one inside a bullet list starts an instance of its own. At level 8 the
        // added one is cut back by begin_list.
        if (list.ordered && list_looks_ordered(nested_list)) inherit = list.numbering_id;
        emit_list(nested_list, list.level + 1, inherit);
    }
    for (NodeId block : following) emit_block(block);
}

// Row by row: only the row at hand is held as a model.
void Walker::emit_table(NodeId node) {
    if (!open_table(node)) return;
    emit_table_rows(node);
    doc_.close_table();
}

// Returns false when no row has a cell; nothing is opened then, and the caller must neither add
// rows nor close the table.
bool Walker::open_table(NodeId node) {
    // Every row has as many cells as the head, so the rows at hand tell the table's columns.
    std::size_t columns = 0;
    for (NodeId row = ast_.tree.first_child(node); row; row = ast_.tree.next_sibling(row)) {
        if (!is_row(at(row))) continue;
        std::size_t cells = 0;
        for (NodeId cell = ast_.tree.first_child(row); cell; cell = ast_.tree.next_sibling(cell))
            cells += at(cell).is(ContainerKind::TableCell);
        columns = std::max(columns, cells);
    }
    if (columns == 0) return false;
    writer::Table shape;
    shape.justification = "center";
    shape.borders = writer::Border{"single", 4, 0, "D0D0D0"};
    shape.cell_margin = writer::Width{100, "dxa"};
    doc_.open_table(shape, columns);
    return true;
}

void Walker::emit_table_rows(NodeId node) {
    writer::TableRow out;
    for (NodeId row = ast_.tree.first_child(node); row; row = ast_.tree.next_sibling(row)) {
        bool head = at(row).is(ContainerKind::TableHead);
        if (!is_row(at(row))) continue;
        // The row object is reused, so the cells of the row before must go first. A row without
        // cells is not written.
        out.cells.clear();
        for (NodeId cell = ast_.tree.first_child(row); cell; cell = ast_.tree.next_sibling(cell)) {
            if (!at(cell).is(ContainerKind::TableCell)) continue;
            writer::Paragraph p;
            p.props.spacing = writer::Spacing{0, 0, 276, "auto"};
            append_inline_children(p, cell, MappedStyle{});
            writer::TableCell c;
            c.vertical_align = "center";
            if (head) c.shading = writer::Shading{"clear", "auto", "F5F5F5"};
            c.paragraphs.push_back(std::move(p));
            out.cells.push_back(std::move(c));
        }
        if (!out.cells.empty()) doc_.append_row(out);
    }
}

void Walker::open_streamed(NodeId node) {
    // Keeps the kind, the list frame and whether a table is open, but no node id, since later
    // calls pass nodes of other trees.
    WalkState::Streamed streamed{at(node).container()->kind, false, {}};
    if (streamed.kind == ContainerKind::Table) streamed.table_open = open_table(node);
    // The frame is made once and reused for each later piece, so the numbering runs on instead of
    // starting again at 1.
    if (streamed.kind == ContainerKind::List) streamed.list = begin_list(node, 0, std::nullopt);
    state_.streamed = streamed;
    emit_streamed(node);
}

void Walker::emit_streamed(NodeId node) {
    if (!state_.streamed) return;
    switch (state_.streamed->kind) {
        case ContainerKind::Table:
            // When the opening had no columns no table was opened, so rows arriving later are
            // dropped as well.
            if (state_.streamed->table_open) emit_table_rows(node);
            return;
        case ContainerKind::List: emit_list_items(node, state_.streamed->list); return;
        default: emit_children_as_blocks(node); return;
    }
}

// Does no harm when nothing is streamed, and closes a table only if open_streamed really opened
// one.
void Walker::close_streamed() {
    if (state_.streamed && state_.streamed->table_open) doc_.close_table();
    state_.streamed.reset();
}

}  // namespace vantle_docx::walk
