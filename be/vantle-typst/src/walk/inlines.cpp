/*
 * Turns the inline, list and table parts of a Markdown tree into Typst nodes. The inline methods
 * return the nodes they build, with emit_inline and emit_inlines calling each other down the tree,
 * while emit_list, emit_item and emit_table write to the top frame of stack_ and return just a
 * status. A list item gets a frame of its own, is filled by emit_inline or the block methods, and
 * then goes as one node into the frame below. An error stops the sibling loop it occurs in and is
 * passed up; contexts_ tells a list whether it sits inside an item.
 */
#include "base/text/white_space.hpp"
#include "card/emit.hpp"
#include "formula/formula_text.hpp"
#include "md_ast/ext_attrs.hpp"
#include "walker.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vantle_typst::walk::detail {

namespace {

// Removes one backtick from each end, so "`x`" gives "x". Text that is not wrapped this way comes
// back as it was, blanks included.
std::string_view code_span_text(std::string_view source) {
    const std::string_view trimmed = base::text::trim(source);
    // A single backtick is both front and back, so without the size test it would count as wrapped
    // and "size - 2" would wrap around.
    if (trimmed.size() >= 2 && trimmed.front() == '`' && trimmed.back() == '`')
        return trimmed.substr(1, trimmed.size() - 2);
    return source;
}

}  // namespace

// Joins the nodes of `first` and its later siblings in document order. Passing kNoNode, as for a
// parent without children, gives an empty list, and the first error drops what was gathered so
// far.
base::Result<Nodes> Walker::emit_inlines(NodeId first) {
    Nodes out;
    for (NodeId id = first; id != md_ast::ast::kNoNode; id = tree().next_sibling(id)) {
        auto one = emit_inline(id);
        if (!one) return one;
        append(out, std::move(*one));
    }
    return out;
}

Nodes Walker::checkbox(bool checked) {
    // The blank after the call belongs to the parsed markup and stands between the box and the
    // item's text.
    return typst_ast::parse_markup_exprs(fmt::format("#vantle-checkbox({}) ", checked ? "true" : "false"));
}

// Formulas are not converted here but looked up in shared_.conversions. Its keys must be LaTeX
// that was trimmed and normalized the same way as below, or the lookup misses.
base::Result<Nodes> Walker::math_nodes(NodeId id, bool display) {
    const std::string latex = math_text(shared_.ast, id);
    const std::string normalized = formula::normalize_latex_for_mitex(base::text::trim(latex));
    const auto found = shared_.conversions.find(normalized);
    // A formula absent from the map is passed on as a failed conversion, so it takes the same path
    // in mitex_math_from as one the engine rejected. That call also gets the LaTeX as written, not
    // the normalized key.
    const engine::Conversion missing = std::unexpected(std::string("formula was not converted"));
    return typst_ast::mitex_math_from(found == shared_.conversions.end() ? missing : found->second, latex, display,
                                      shared_.options.strict_math);
}

base::Result<Nodes> Walker::emit_inline(NodeId id) {
    // Tested before this level is entered: a depth of 127 still goes on, 128 gives the error.
    // Links, emphasis and the like come back here through their children, so this bounds the
    // recursion.
    if (depth_ >= MAX_NESTING) return std::unexpected(too_deep());
    const Deeper deeper(depth_);
    const AstNode& node = at(id);
    if (node.is_marker()) return Nodes{};
    if (const auto* leaf = node.leaf()) {
        switch (leaf->kind) {
            case LeafKind::Text: return typst_ast::text_nodes(source(id));
            case LeafKind::Code: return typst_ast::str_arg_func("raw", code_span_text(source(id)));
            case LeafKind::InlineMath: return math_nodes(id, false);
            case LeafKind::DisplayMath: return math_nodes(id, true);
            case LeafKind::Html:
            // HTML is not interpreted; its source text is put out as raw text.
            case LeafKind::InlineHtml: return typst_ast::str_arg_func("raw", source(id));
            case LeafKind::FootnoteReference: {
                // A reference vanishes without an error when its label has no definition, when
                // that note is already being converted, or when eight notes are open. The second
                // test ends cycles: with a citing b and b citing a, the inner a gives nothing.
                if (!shared_.footnotes.contains(leaf->label()) || converting_.contains(leaf->label()) ||
                    converting_.size() >= MAX_FOOTNOTE_DEPTH)
                    return Nodes{};
                auto content = convert_footnote_def(leaf->label());
                if (!content) return content;
                return typst_ast::content_func("footnote", std::move(*content));
            }
            case LeafKind::SoftBreak: return typst_ast::text_nodes(" ");
            case LeafKind::HardBreak: return typst_ast::linebreak();
            case LeafKind::Rule:
                return typst_ast::parse_markup_exprs("#line(length: 100%, stroke: 0.5pt + rgb(\"#d0d7de\"))");
            case LeafKind::TaskListMarker: return checkbox(leaf->checked);
        }
        // Reached by a leaf kind that has no case above; it gives no output.
        return Nodes{};
    }
    // Markers and leaves have returned by now, so the node is used as a container without a null
    // test.
    const auto* c = node.container();
    const auto children = [&]() { return emit_inlines_of(id); };
    const auto wrapped = [&](std::string_view name) -> base::Result<Nodes> {
        auto inner = children();
        if (!inner) return inner;
        return typst_ast::content_func(name, std::move(*inner));
    };
    switch (c->kind) {
        case ContainerKind::Paragraph: return children();
        case ContainerKind::Emphasis: return wrapped("emph");
        case ContainerKind::Strong: return wrapped("strong");
        case ContainerKind::Strikethrough: return wrapped("strike");
        case ContainerKind::Superscript: return wrapped("super");
        case ContainerKind::Subscript: return wrapped("sub");
        case ContainerKind::Link: {
            auto inner = children();
            if (!inner) return inner;
            return wrap_visual_style(typst_ast::link(c->link().dest_url, std::move(*inner)), node_style(id));
        }
        case ContainerKind::Image: return image_nodes(id);
        case ContainerKind::ExtSpan: {
            auto inner = children();
            if (!inner) return inner;
            return wrap_visual_style(std::move(*inner), node_style(id));
        }
        // Block containers are not handled here and give an empty list rather than an error.
        default: return Nodes{};
    }
}

// Builds an image whose caption is the link title or, when that is empty, the trimmed plain text
// of the alt inlines. For an image with alt text "cat" and title "Tom" the caption is "Tom";
// without the title it is "cat".
base::Result<Nodes> Walker::image_nodes(NodeId id) {
    const auto style = style_map::MappedStyle::from_ext(at(id).ext());
    std::optional<typst_ast::ImageLayout> layout;
    // One of the two sizes is enough for a layout; with neither, the layout stays empty instead of
    // holding two empty sizes.
    if (style.width || style.height) layout = typst_ast::ImageLayout{style.width, style.height};
    auto alt = emit_inlines_of(id);
    if (!alt) return alt;
    const auto& link = at(id).container()->link();
    const std::string caption =
        link.title.empty() ? std::string(base::text::trim(typst_ast::plain_text_from_nodes(*alt))) : link.title;
    // The null pointer is how image_with_remote_layout learns that remote images are off for this
    // walker.
    return typst_ast::image_with_remote_layout(link.dest_url, caption, remote_on_ ? &remote_ : nullptr,
                                               shared_.options.work_dir, layout);
}

// Maps a node's extended attributes to a style. The card function is added only when the
// card_classes option is on and the node has attributes, since the classes are read from them.
style_map::MappedStyle Walker::node_style(NodeId id) const {
    auto style = style_map::MappedStyle::from_ext(at(id).ext());
    if (shared_.options.card_classes && at(id).ext())
        style.card_function = card::emit::theme_fn_for_classes(at(id).ext()->classes);
    return style;
}

// Wraps from the inside out: text colour, highlight, underline, alignment, card. A style with
// colour and underline thus gives underline(text(...)), and the card encloses everything else.
// Changing the order of the tests changes the nesting.
Nodes Walker::wrap_visual_style(Nodes nodes, const style_map::MappedStyle& style) {
    // Nothing to style means no wrappers, so an empty span does not leave an empty card or
    // highlight behind.
    if (nodes.empty()) return nodes;
    if (style.text_color) nodes = typst_ast::fill_content_func("text", *style.text_color, std::move(nodes));
    if (style.background_color)
        nodes = typst_ast::fill_content_func("highlight", *style.background_color, std::move(nodes));
    if (style.underline) nodes = typst_ast::content_func("underline", std::move(nodes));
    if (style.alignment) nodes = typst_ast::align_content(*style.alignment, std::move(nodes));
    if (style.card_function)
        nodes = typst_ast::content_func_multiline(*style.card_function, typst_ast::trim_markup_edges(std::move(nodes)));
    return nodes;
}

// Tells a numbered list from a bulleted one by the source text between the start of the first item
// and its first real child. For "3. milk" that text is "3. ", whose first character is a digit, so
// the list is ordered; for "- milk" it is "- ". A list without items counts as unordered.
bool Walker::list_looks_ordered(NodeId list) const {
    NodeId item = tree().first_child(list);
    while (item != md_ast::ast::kNoNode && !at(item).is(ContainerKind::Item)) item = tree().next_sibling(item);
    if (item == md_ast::ast::kNoNode) return false;
    const std::size_t start = at(item).range().start;
    // Stays in force for an item with no content, where the whole item is the marker.
    std::size_t end = at(item).range().end;
    for (NodeId c = tree().first_child(item); c != md_ast::ast::kNoNode; c = tree().next_sibling(c)) {
        // Task markers and marker nodes belong to the lead-in, so they must not end it.
        if (at(c).is(LeafKind::TaskListMarker) || at(c).is_marker()) continue;
        end = at(c).range().start;
        break;
    }
    const std::string_view text = shared_.ast.text();
    // Guards the substr below, which throws when the start lies beyond the text and would wrap its
    // length if start exceeded end.
    if (start >= end || end > text.size()) return false;
    const std::string_view marker = base::text::trim_start(text.substr(start, end - start));
    return !marker.empty() && marker.front() >= '0' && marker.front() <= '9';
}

// Collects the items in a frame of their own, then moves them to the caller's frame with one
// newline between neighbours. The gap is requested before the new frame is opened, while the
// caller's frame is still on top.
Status Walker::emit_list(NodeId id) {
    if (depth_ >= MAX_NESTING) return std::unexpected(too_deep());
    const Deeper deeper(depth_);
    emit_block_gap(BlockKind::List);
    const bool ordered = list_looks_ordered(id);
    stack_.emplace_back();
    for (NodeId c = tree().first_child(id); c != md_ast::ast::kNoNode; c = tree().next_sibling(c)) {
        if (!at(c).is(ContainerKind::Item)) continue;
        if (auto ok = emit_item(c, ordered); !ok) return ok;
    }
    Nodes items = pop_list();
    // Read after the items are done, when each emit_item has removed its own context again, so the
    // top entry is the one the list was called in.
    const bool nested = !contexts_.empty() && contexts_.back() == BlockContext::ListItem;
    if (!items.empty()) {
        // A nested list starts on a new line if its item already has content, such as the text
        // before the sublist.
        if (nested && !stack_.back().empty()) push_space("\n");
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) push_space("\n");
            push_node(std::move(items[i]));
        }
    }
    if (!nested) last_ = BlockKind::List;
    return {};
}

// Builds one item in a fresh frame and pushes it as a single node to the frame below, which
// emit_list opened. The ListItem context must be in place before the children are walked, because
// emit_list reads it to recognise a sublist.
Status Walker::emit_item(NodeId id, bool ordered) {
    contexts_.push_back(BlockContext::ListItem);
    last_ = BlockKind::List;
    stack_.emplace_back();
    for (NodeId c = tree().first_child(id); c != md_ast::ast::kNoNode; c = tree().next_sibling(c)) {
        const AstNode& child = at(c);
        if (child.is_marker()) continue;
        if (child.is(LeafKind::TaskListMarker)) {
            push_nodes(checkbox(child.leaf()->checked));
            continue;
        }
        const auto* container = child.container();
        const bool inline_container =
            container &&
            (container->kind == ContainerKind::Emphasis || container->kind == ContainerKind::Strong ||
             container->kind == ContainerKind::Strikethrough || container->kind == ContainerKind::Superscript ||
             container->kind == ContainerKind::Subscript || container->kind == ContainerKind::Link ||
             container->kind == ContainerKind::Image || container->kind == ContainerKind::ExtSpan);
        // Leaves and inline containers of a tight item stay on the item's line.
        if (child.leaf() || inline_container) {
            // emit_inline returns its nodes instead of pushing them, so they are added to the
            // item's frame here.
            auto nodes = emit_inline(c);
            if (!nodes) return std::unexpected(nodes.error());
            push_nodes(std::move(*nodes));
            continue;
        }
        // Neither a marker nor a leaf is left at this point, so container is set.
        Status ok = container->kind == ContainerKind::Paragraph ? emit_paragraph(c)
                    : container->kind == ContainerKind::List    ? emit_list(c)
                                                                : emit_block(c);
        if (!ok) return ok;
    }
    Nodes content = pop_list();
    contexts_.pop_back();
    push_node(ordered ? typst_ast::enum_item(std::move(content)) : typst_ast::list_item(std::move(content)));
    // Blocks inside the item may have changed last_, so it is set again for whatever follows.
    last_ = BlockKind::List;
    return {};
}

// Converts the cells of one row. A head may hold its cells directly or inside a TableRow; in the
// second case the first such row ends the scan and supplies the result.
base::Result<std::vector<Nodes>> Walker::row_cells(NodeId row) {
    std::vector<Nodes> cells;
    for (NodeId c = tree().first_child(row); c != md_ast::ast::kNoNode; c = tree().next_sibling(c)) {
        if (at(c).is(ContainerKind::TableCell)) {
            auto cell = emit_inlines_of(c);
            if (!cell) return std::unexpected(cell.error());
            cells.push_back(std::move(*cell));
        } else if (at(c).is(ContainerKind::TableRow)) {
            return row_cells(c);
        }
    }
    return cells;
}

// Reads the column alignments from the table's source, using the first line whose cells consist of
// just dashes, colons and blanks. "| :-: | --: | --- |" splits into ":-:", "--:" and "---" and
// gives center, right and left. Without such a line the result is empty.
std::vector<std::string> Walker::table_alignments(NodeId table) const {
    const std::string_view text = source(table);
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // On the last line end equals the text size, so start moves past it and the loop ends.
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = base::text::trim(line);
        if (line.find('-') == std::string_view::npos) continue;
        while (line.starts_with('|')) line.remove_prefix(1);
        while (line.ends_with('|')) line.remove_suffix(1);
        std::vector<std::string_view> pieces;
        for (std::size_t at = 0;;) {
            const auto bar = line.find('|', at);
            pieces.push_back(
                base::text::trim(line.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at)));
            if (bar == std::string_view::npos) break;
            at = bar + 1;
        }
        // A dash alone does not make a delimiter line: a header such as "a-b" gets this far and is
        // turned down here for its letters.
        const bool delimiter = std::all_of(pieces.begin(), pieces.end(), [](std::string_view p) {
            return !p.empty() && p.find_first_not_of(" -:") == std::string_view::npos;
        });
        if (!delimiter) continue;
        std::vector<std::string> out;
        for (auto p : pieces) {
            const bool left = p.starts_with(':'), right = p.ends_with(':');
            out.emplace_back(left && right ? "center" : right ? "right" : "left");
        }
        return out;
    }
    return {};
}

// Gathers the head and body rows, then pushes one table node. The Table context covers the
// conversion of the cells and is removed before the table is pushed.
Status Walker::emit_table(NodeId id) {
    emit_block_gap(BlockKind::Table);
    contexts_.push_back(BlockContext::Table);
    std::optional<typst_ast::Row> header;
    std::vector<typst_ast::Row> rows;
    for (NodeId c = tree().first_child(id); c != md_ast::ast::kNoNode; c = tree().next_sibling(c)) {
        if (!at(c).is(ContainerKind::TableHead) && !at(c).is(ContainerKind::TableRow)) continue;
        auto cells = row_cells(c);
        if (!cells) return std::unexpected(cells.error());
        if (at(c).is(ContainerKind::TableHead)) {
            header = std::move(*cells);
        } else {
            rows.push_back(std::move(*cells));
        }
    }
    contexts_.pop_back();
    // Must be worked out before header and rows are moved from below. The head decides the column
    // count; without one the first body row does.
    const std::size_t columns = header ? header->size() : rows.empty() ? 0 : rows.front().size();
    auto alignments = table_alignments(id);
    // Alignments that do not match the column count are dropped as a whole, so three columns with
    // two alignments give "left" three times.
    if (alignments.size() != columns || columns == 0) alignments.assign(columns, "left");
    push_nodes(typst_ast::table(std::move(header), std::move(rows), alignments));
    last_ = BlockKind::Table;
    return {};
}

}  // namespace vantle_typst::walk::detail
