/*
 * Turns inline syntax nodes into the runs, hyperlinks and pictures of a writer paragraph, and
 * builds the paragraphs of footnotes. emit_inline is the centre: it calls itself for nested
 * containers, handing the children a changed copy of the run style, and passes links, images, math
 * and footnote references to their own methods. Images, math and footnote references fall back to
 * text when their target cannot be resolved. A footnote reference starts another Walker over the
 * definition's tree, which comes back into emit_inline with the same context, document and state;
 * the labels held open in that state bound the recursion.
 */
#include "base/text/white_space.hpp"
#include "doc_styles.hpp"
#include "images.hpp"
#include "walker.hpp"

namespace vantle_docx::walk {

namespace {

constexpr const char* kLinkColor = "0563C1";
constexpr std::uint32_t kFootnoteSize = 19;
constexpr const char* kFootnoteColor = "666666";

// The text with every "{{vantle::…}}" call removed; an unclosed call stays.
std::string without_inline_macros(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // The call ends at the first "}}" after its opening: in "a{{vantle::x}}b" that is at 12,
        // so the scan goes on at 14 and gives "ab". With no "}}" left, the brace is copied like
        // other text and the scan moves on by one character.
        if (text.size() - i >= 10 && text.substr(i, 10) == "{{vantle::") {
            auto close = text.find("}}", i);
            if (close != std::string_view::npos) {
                i = close + 2;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

std::string_view code_text(std::string_view source) {
    auto text = base::text::trim(source);
    // Trimming comes first so that outer white space cannot hide the backticks. The size test
    // keeps a lone backtick from counting as both ends, which would make size() - 2 wrap around
    // and drop the only character.
    if (text.size() >= 2 && text.front() == '`' && text.back() == '`') text = text.substr(1, text.size() - 2);
    return text;
}

RunStyle footnote_style() {
    RunStyle style;
    style.size = kFootnoteSize;
    style.color = kFootnoteColor;
    return style;
}

// The mark is the id written out as digits, then a space in a run of its own, so a marked
// paragraph starts with two children and an unmarked one with none. footnote_content measures its
// additions from that count.
writer::Paragraph footnote_text_paragraph(std::uint32_t id, bool with_mark) {
    writer::Paragraph p;
    p.props.style = "FootnoteText";
    if (with_mark) {
        writer::RunProps mark;
        mark.style = "FootnoteReference";
        mark.size = kFootnoteSize;
        mark.color = kFootnoteColor;
        mark.vert_align = "superscript";
        p.children.emplace_back(writer::Run(std::to_string(id), mark));
        writer::RunProps blank;
        blank.size = kFootnoteSize;
        blank.color = kFootnoteColor;
        p.children.emplace_back(writer::Run(" ", blank));
    }
    return p;
}

}  // namespace

// Mapped values only add to the style: an unset colour or highlight keeps the one already there,
// and a mapping without underline does not take an outer underline away.
RunStyle RunStyle::with_mapped(const MappedStyle& mapped) const {
    RunStyle out = *this;
    if (mapped.color) out.color = mapped.color;
    if (mapped.highlight) out.highlight = mapped.highlight;
    if (mapped.underline) out.underline = true;
    return out;
}

writer::Run styled_run(std::string text, const RunStyle& style) {
    writer::RunProps props;
    // The code look (font, size, shading) comes from its character style.
    if (style.code)
        props.style = std::string(doc_styles::kCodeStyle);
    else
        props.size = style.size;
    // Set for code as well, so a colour or highlight from the surrounding text is applied on top
    // of the character style; only the size is left to that style.
    props.color = style.color;
    props.highlight = style.highlight;
    props.bold = style.bold;
    props.italic = style.italic;
    props.strike = style.strike;
    if (style.underline) props.underline = "single";
    return writer::Run(std::move(text), std::move(props));
}

// The mapping goes in twice: applied to the starting style, which shapes the runs, and passed on
// as it is, so that spans further down can merge their own mapping into it.
void Walker::append_inline_children(writer::Paragraph& paragraph, NodeId node, const MappedStyle& mapped) {
    auto style = RunStyle{}.with_mapped(mapped);
    for (NodeId child = ast_.tree.first_child(node); child; child = ast_.tree.next_sibling(child))
        emit_inline(paragraph, child, style, mapped);
}

void Walker::emit_inline(writer::Paragraph& paragraph, NodeId node, const RunStyle& style,
                         const MappedStyle& inherited) {
    // Markers give no output. A node that is neither a marker nor a leaf is taken to be a
    // container further down, without a null check.
    const auto& n = at(node);
    if (n.is_marker()) return;
    if (const auto* leaf = n.leaf()) {
        switch (leaf->kind) {
            case LeafKind::Text: {
                auto text = without_inline_macros(source_of(node));
                if (!text.empty()) paragraph.children.emplace_back(styled_run(std::move(text), style));
                return;
            }
            case LeafKind::Code: {
                // A copy is changed, so the code look ends with this leaf and the siblings after
                // it keep the caller's style.
                RunStyle code = style;
                code.code = true;
                // The no-break spaces pad the shaded text on both sides and cannot be lost at a
                // line break as ordinary spaces might.
                auto text = "\u00A0" + std::string(code_text(source_of(node))) + "\u00A0";
                paragraph.children.emplace_back(styled_run(std::move(text), code));
                return;
            }
            case LeafKind::InlineMath:
            case LeafKind::DisplayMath: emit_math_into_paragraph(paragraph, node); return;
            case LeafKind::Html:
            case LeafKind::InlineHtml:
                paragraph.children.emplace_back(styled_run(std::string(source_of(node)), style));
                return;
            case LeafKind::FootnoteReference: emit_footnote_reference(paragraph, leaf->label()); return;
            case LeafKind::SoftBreak: paragraph.children.emplace_back(styled_run(" ", style)); return;
            case LeafKind::HardBreak: {
                writer::Run run;
                run.items.emplace_back(std::in_place_type<writer::Break>);
                paragraph.children.emplace_back(std::move(run));
                return;
            }
            case LeafKind::Rule: paragraph.children.emplace_back(styled_run("\u2500", style)); return;
            case LeafKind::TaskListMarker:
                paragraph.children.emplace_back(styled_run(leaf->checked ? "[x] " : "[ ] ", style));
                return;
        }
        return;
    }
    const auto* c = n.container();
    auto children_with = [&](const RunStyle& s, const MappedStyle& m) {
        for (NodeId child = ast_.tree.first_child(node); child; child = ast_.tree.next_sibling(child))
            emit_inline(paragraph, child, s, m);
    };
    // Each formatting container changes one flag in a copy and recurses, so nesting adds up:
    // emphasis inside strong text reaches the leaf with both bold and italic set.
    switch (c->kind) {
        case ContainerKind::Paragraph:
        case ContainerKind::Superscript:
        case ContainerKind::Subscript: children_with(style, inherited); return;
        case ContainerKind::Emphasis: {
            RunStyle s = style;
            s.italic = true;
            children_with(s, inherited);
            return;
        }
        case ContainerKind::Strong: {
            RunStyle s = style;
            s.bold = true;
            children_with(s, inherited);
            return;
        }
        case ContainerKind::Strikethrough: {
            RunStyle s = style;
            s.strike = true;
            children_with(s, inherited);
            return;
        }
        case ContainerKind::Link: emit_link(paragraph, node, style); return;
        case ContainerKind::Image: emit_image(paragraph, node, style); return;
        case ContainerKind::ExtSpan: {
            auto own = MappedStyle::from_ext(n.ext());
            MappedStyle merged = inherited;
            own.merge_into(merged);
            // Only the span's own mapping is applied to the style, because the outer mappings were
            // applied on the way down; the merged one is just handed on.
            children_with(style.with_mapped(own), merged);
            return;
        }
        // Block containers add nothing to the paragraph. footnote_content relies on this when it
        // compares the child count before and after a call.
        default: return;
    }
}

void Walker::emit_link(writer::Paragraph& paragraph, NodeId node, const RunStyle& style) {
    const auto& n = at(node);
    RunStyle link_style = style.with_mapped(MappedStyle::from_ext(n.ext()));
    // Set after the mapping, so the link colour and the underline win over whatever the link's
    // attributes or the surrounding text ask for.
    link_style.color = kLinkColor;
    link_style.underline = true;
    const auto& dest = n.container()->link().dest_url;
    // The children are flattened to their text and become a single run, so formatting inside the
    // link is not carried over. A link without text shows its address, which keeps it visible and
    // clickable.
    auto text = collect_text_leaves(ast_, node);
    if (text.empty()) text = dest;
    auto run = styled_run(std::move(text), link_style);
    // Has to follow styled_run, which builds the properties anew and fills in the character style
    // only for code.
    run.props.style = "Hyperlink";
    writer::Hyperlink link{doc_.add_hyperlink(dest), {}};
    link.runs.push_back(std::move(run));
    paragraph.children.emplace_back(std::move(link));
}

void Walker::emit_image(writer::Paragraph& paragraph, NodeId node, const RunStyle& style) {
    const auto& n = at(node);
    auto alt = collect_text_leaves(ast_, node);
    auto mapped = MappedStyle::from_ext(n.ext());
    std::optional<images::ImageSizeHint> hint;
    // One of the two sizes is enough for a hint, the other staying unset. With neither, no hint is
    // passed at all.
    if (mapped.width || mapped.height) hint = images::ImageSizeHint{mapped.width, mapped.height};
    const auto& dest = n.container()->link().dest_url;
    if (auto picture = state_.pictures.load_pic(dest, hint)) {
        writer::Run run;
        run.items.emplace_back(std::in_place_type<writer::Picture>, std::move(*picture));
        paragraph.children.emplace_back(std::move(run));
        return;
    }
    // With alt text "Cat" and destination "a.png" this gives "[image: Cat (a.png)]", and without
    // alt text "[image: a.png]".
    auto text = alt.empty() ? "[image: " + dest + "]" : "[image: " + alt + " (" + dest + ")]";
    paragraph.children.emplace_back(styled_run(std::move(text), style));
}

void Walker::emit_math_into_paragraph(writer::Paragraph& paragraph, NodeId node) {
    // Two lookups: the node's start offset gives the formula's key, and the key gives its picture.
    // The offsets must therefore count in the same text as when the map was filled, also for nodes
    // of a footnote's tree. If either lookup misses, the formula's source is written in the
    // default style.
    if (auto key = ctx_.formula_keys.find(at(node).range().start); key != ctx_.formula_keys.end()) {
        if (auto pic = ctx_.formula_pics.find(key->second); pic != ctx_.formula_pics.end()) {
            writer::Run run;
            // Passed without a move, so the picture stays in the context for later lookups of the
            // same key.
            run.items.emplace_back(std::in_place_type<writer::Picture>, pic->second);
            paragraph.children.emplace_back(std::move(run));
            return;
        }
    }
    paragraph.children.emplace_back(styled_run(std::string(source_of(node)), RunStyle{}));
}

void Walker::emit_footnote_reference(writer::Paragraph& paragraph, const std::string& label) {
    auto def = ctx_.footnote_defs.find(label);
    // A reference met inside its own definition would repeat without end, and footnotes that
    // refer to footnotes are followed kMaxFootnoteDepth deep, each by recursion.
    if (def == ctx_.footnote_defs.end() || state_.open_footnotes.contains(label) ||
        state_.open_footnotes.size() >= kMaxFootnoteDepth) {
        paragraph.children.emplace_back(styled_run("[^" + label + "]", RunStyle{}));
        return;
    }
    // The label is open only while its own content is walked. A later reference to it is therefore
    // expanded again, as a new footnote with its own id.
    state_.open_footnotes.insert(label);
    auto id = doc_.add_footnote();
    // The right side of an assignment is evaluated before the left, so the footnote is looked up
    // only after the nested walk, which may itself add footnotes. Taking a reference to it before
    // the walk could leave that reference dangling.
    doc_.footnote(id) = Walker(*def->second.ast, ctx_, doc_, state_).footnote_content(def->second.node, id);
    state_.open_footnotes.erase(label);

    writer::Run ref;
    ref.props.style = "FootnoteReference";
    ref.props.vert_align = "superscript";
    ref.items.emplace_back(std::in_place_type<writer::FootnoteRef>, id);
    paragraph.children.emplace_back(std::move(ref));
}

// Builds one paragraph for each child that gives content and puts the mark on the first one kept;
// mark_due stays true until then.
std::vector<writer::Paragraph> Walker::footnote_content(NodeId def, std::uint32_t id) {
    const auto style = footnote_style();
    bool mark_due = true;
    std::vector<writer::Paragraph> content;
    for (NodeId child = ast_.tree.first_child(def); child; child = ast_.tree.next_sibling(child)) {
        const auto& c = at(child);
        if (c.is(ContainerKind::Paragraph)) {
            auto p = footnote_text_paragraph(id, mark_due);
            for (NodeId inner = ast_.tree.first_child(child); inner; inner = ast_.tree.next_sibling(inner))
                emit_inline(p, inner, style, MappedStyle{});
            content.push_back(std::move(p));
            mark_due = false;
        } else if (c.is(ContainerKind::BlockQuote) || c.is(ContainerKind::CodeBlock) || c.is(ContainerKind::List) ||
                   c.leaf()) {
            auto p = footnote_text_paragraph(id, mark_due);
            // Two while the mark is due, otherwise zero, so the test below sees only what
            // emit_inline added.
            auto marks = p.children.size();
            emit_inline(p, child, style, MappedStyle{});
            // Kept only when the child gave something besides the mark.
            if (p.children.size() > marks) {
                content.push_back(std::move(p));
                mark_due = false;
            }
        }
    }
    // No child gave a paragraph, for example because the definition holds just a list, which
    // emit_inline passes over. The text of the whole definition then goes into one marked
    // paragraph, so the footnote is never left without its number.
    if (mark_due) {
        auto p = footnote_text_paragraph(id, true);
        std::string text(base::text::trim(collect_text_leaves(ast_, def)));
        p.children.emplace_back(styled_run(std::move(text), style));
        content.push_back(std::move(p));
    }
    return content;
}

}  // namespace vantle_docx::walk
