#include <algorithm>

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "doc_styles.hpp"
#include "walker.hpp"

namespace vantle_docx::walk {

namespace {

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

}  // namespace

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
    if (start >= end || end > source.size()) return false;
    auto rest = base::text::trim_start(source.substr(start, end - start));
    return !rest.empty() && rest.front() >= '0' && rest.front() <= '9';
}

void Walker::emit_list(NodeId node, std::uint32_t depth, std::optional<std::uint32_t> inherited_id) {
    bool ordered = list_looks_ordered(node);
    auto level = std::min(depth, kMaxListLevel);
    std::uint32_t id = doc_styles::kBulletNumbering;
    if (ordered && inherited_id) {
        id = *inherited_id;
    } else if (ordered) {
        id = next_numbering_id_++;
        writer::NumberingInstance instance{id, doc_styles::kDecimalAbstract, {}};
        for (std::uint32_t l = 0; l <= kMaxListLevel; ++l) instance.overrides.push_back({l, 1});
        doc_.numbering_instances.push_back(std::move(instance));
    }
    for (NodeId child = ast_.tree.first_child(node); child; child = ast_.tree.next_sibling(child))
        if (at(child).is(ContainerKind::Item)) emit_list_item(child, ordered, id, level);
}

void Walker::emit_list_item(NodeId node, bool ordered, std::uint32_t numbering_id, std::uint32_t level) {
    writer::Paragraph p;
    p.props.numbering = writer::Numbering{numbering_id, level};
    for (NodeId child = ast_.tree.first_child(node); child; child = ast_.tree.next_sibling(child)) {
        if (const auto* leaf = at(child).leaf(); leaf && leaf->kind == LeafKind::TaskListMarker) {
            p.children.emplace_back(writer::Run(leaf->checked ? "[x] " : "[ ] "));
            break;
        }
    }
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
    for (NodeId list : nested) {
        std::optional<std::uint32_t> inherit;
        if (ordered && list_looks_ordered(list)) inherit = numbering_id;
        emit_list(list, level + 1, inherit);
    }
    for (NodeId block : following) emit_block(block);
}

// Row by row: only the row at hand is held as a model.
void Walker::emit_table(NodeId node) {
    auto is_row = [&](NodeId row) { return at(row).is(ContainerKind::TableHead) || at(row).is(ContainerKind::TableRow); };
    auto cells_of = [&](NodeId row) {
        std::size_t n = 0;
        for (NodeId cell = ast_.tree.first_child(row); cell; cell = ast_.tree.next_sibling(cell))
            n += at(cell).is(ContainerKind::TableCell);
        return n;
    };
    std::size_t columns = 0;
    for (NodeId row = ast_.tree.first_child(node); row; row = ast_.tree.next_sibling(row))
        if (is_row(row)) columns = std::max(columns, cells_of(row));
    if (columns == 0) return;
    writer::Table shape;
    shape.justification = "center";
    shape.borders = writer::Border{"single", 4, 0, "D0D0D0"};
    shape.cell_margin = writer::Width{100, "dxa"};
    doc_.open_table(shape, columns);
    writer::TableRow out;
    for (NodeId row = ast_.tree.first_child(node); row; row = ast_.tree.next_sibling(row)) {
        bool head = at(row).is(ContainerKind::TableHead);
        if (!is_row(row)) continue;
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
    doc_.close_table();
}

}  // namespace vantle_docx::walk
