/*
 * Finds brace groups in the note's source and attaches their attributes to the nodes of a tree
 * already built, editing it in place. parse_vantle_ext runs four phases in a fixed order: touching
 * text leaves are joined, inline sections are cut out as spans, groups after links and images are
 * attached, and last the groups that open paragraphs or headings. Each phase reads the leaves the
 * one before it left, so a group used up by a link is gone when the blocks are read. The matchers
 * work on source text alone and give offsets from the start of the text passed in, which callers
 * shift to offsets in the note.
 */
#include "vantle_ext.hpp"

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "md_ext_attr/extend_attr.hpp"

namespace md_ast::vantle_ext {

using ast::AstNode;
using ast::AstTree;
using ast::ContainerKind;
using ast::kNoNode;
using ast::LeafKind;
using ast::MarkerKind;
using ast::NodeId;
using ext_attrs::ExtAttrs;
using ext_attrs::ExtPair;
using namespace md_ext_attr::extend_attr;

namespace {

// Offset of the first character at or after `pos` that is not Unicode white space.
std::size_t skip_white_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        // ASCII, the common case, without decoding: tab to carriage return, and space.
        if (const auto c = static_cast<unsigned char>(text[pos]); c < 0x80) {
            if (c != ' ' && (c < 0x09 || c > 0x0D)) break;
            ++pos;
            continue;
        }
        auto d = base::text::decode_utf8(text, pos);
        // A byte sequence that is not valid UTF-8 ends the white space, as any other character
        // does.
        if (!d.valid || !base::text::is_white_space(d.code_point)) break;
        pos += d.length;
    }
    return pos;
}

// The items only view the text they were read from; the copies let the result outlive it. A
// missing value stays missing and does not become an empty string.
std::vector<ExtPair> owned_pairs(const std::vector<Item>& items) {
    std::vector<ExtPair> pairs;
    pairs.reserve(items.size());
    for (const Item& item : items) {
        std::optional<std::string> value;
        if (item.value) value = std::string(item.value->text);
        pairs.emplace_back(std::string(item.key.text), std::move(value));
    }
    return pairs;
}

AstNode text_leaf(std::size_t start, std::size_t end) {
    return AstNode(ast::Leaf{LeafKind::Text, false, nullptr}, {start, end});
}
AstNode marker(MarkerKind kind, std::size_t start, std::size_t end) { return AstNode(ast::Marker{kind}, {start, end}); }

// Marker nodes over the tokens of the group at `start`.
std::vector<AstNode> markers_of_tokens(std::size_t start, const std::vector<AttrToken>& tokens) {
    // Token offsets count from the group's opening, so each is shifted by the group's start in the
    // note. Empty tokens and those of kind Other get no marker.
    std::vector<AstNode> out;
    out.reserve(tokens.size());
    for (const AttrToken& t : tokens) {
        if (t.end <= t.start) continue;
        MarkerKind kind = MarkerKind::Brace;
        switch (t.kind) {
            case AttrTokenKind::Brace: kind = MarkerKind::Brace; break;
            case AttrTokenKind::Key: kind = MarkerKind::Key; break;
            case AttrTokenKind::Equals: kind = MarkerKind::Equals; break;
            case AttrTokenKind::Value: kind = MarkerKind::Value; break;
            case AttrTokenKind::Tag: kind = MarkerKind::Tag; break;
            case AttrTokenKind::Class: kind = MarkerKind::Class; break;
            case AttrTokenKind::Other: continue;
        }
        out.push_back(marker(kind, start + t.start, start + t.end));
    }
    return out;
}

// The markers of a group whose items were read.
std::vector<AstNode> group_markers(std::string_view source, std::size_t start, std::size_t end,
                                   const std::vector<Item>& items) {
    return markers_of_tokens(start, tokens_of_group(source.substr(start, end - start), items));
}

bool is_text(const AstTree& tree, NodeId id) { return id != kNoNode && tree[id].is(LeafKind::Text); }

void insert_markers_before(AstTree& tree, NodeId sibling, std::vector<AstNode> markers) {
    // The sibling stays the same, so each marker lands after the one before it and the order is
    // kept.
    for (AstNode& m : markers) tree.insert_before(sibling, std::move(m));
}

void insert_markers_after(AstTree& tree, NodeId sibling, std::vector<AstNode> markers) {
    // The anchor moves on to the marker just inserted; with a fixed anchor the markers would end
    // up in reverse.
    for (AstNode& m : markers) sibling = tree.insert_after(sibling, std::move(m));
}

bool is_raw(ContainerKind k) {
    return k == ContainerKind::CodeBlock || k == ContainerKind::HtmlBlock || k == ContainerKind::MetadataBlock;
}

// The nodes the later phases visit, each list in tree order: text leaves outside code, HTML and
// metadata blocks that may hold an inline section, links and images, paragraphs and headings.
// No phase makes nodes of those kinds.
struct PhaseNodes {
    std::vector<NodeId> section_texts;
    std::vector<NodeId> links;
    std::vector<NodeId> blocks;
};

// Touching text leaves after `id` joined into it; whether the joined text may hold an inline
// section ("{...}#...#": a text without "}#" holds none).
bool join_following_texts(AstTree& tree, std::string_view source, NodeId id) {
    while (true) {
        NodeId next = tree.next_sibling(id);
        // Only leaves without a gap are joined: [0,5) and [5,9) become [0,9), but [0,5) and [6,9)
        // stay apart, since one range over both would take in source that belongs to neither.
        if (!is_text(tree, next) || tree[id].range().end != tree[next].range().start) break;
        tree[id].set_range({tree[id].range().start, tree[next].range().end});
        tree.detach(next);
    }
    const ByteRange range = tree[id].range();
    return source.substr(range.start, range.end - range.start).find("}#") != std::string_view::npos;
}

// Phase 1 over the builder's lists: touching text leaves become one (in code, HTML and metadata
// blocks too, as in the walk). A leaf joined into the one before it is left without a parent and
// skipped.
PhaseNodes join_text_of_built(AstTree& tree, std::string_view source, ast::BuiltNodes built) {
    PhaseNodes nodes{{}, std::move(built.links), std::move(built.blocks)};
    for (NodeId id : built.texts) {
        if (tree.parent(id) == kNoNode) continue;
        if (join_following_texts(tree, source, id)) nodes.section_texts.push_back(id);
    }
    for (NodeId id : built.raw_texts) {
        // The answer is dropped on purpose: raw text is joined but not searched for sections.
        if (tree.parent(id) != kNoNode) join_following_texts(tree, source, id);
    }
    return nodes;
}

// Phase 1, in the walk that gathers the phase nodes: touching text leaves become one.
PhaseNodes join_text_and_gather(AstTree& tree, std::string_view source) {
    PhaseNodes nodes;
    std::size_t raw_depth = 0;  // open code, HTML and metadata blocks
    // A leaf absorbs the siblings after it before the walk moves on to them.
    tree.traverse(tree.root(), [&](NodeId id, bool opening) {
        const AstNode& n = tree[id];
        if (const auto* c = n.container()) {
            if (is_raw(c->kind)) {
                if (opening)
                    ++raw_depth;
                else
                    --raw_depth;
            } else if (opening) {
                if (c->kind == ContainerKind::Link || c->kind == ContainerKind::Image) nodes.links.push_back(id);
                // The root is kept out of the blocks even when it is a paragraph or heading
                // itself.
                if (id != tree.root() && (c->kind == ContainerKind::Paragraph || c->kind == ContainerKind::Heading))
                    nodes.blocks.push_back(id);
            }
            return;
        }
        if (!opening || !n.is(LeafKind::Text)) return;
        // The join must come first in the test: it has to run in raw blocks too, and with the
        // depth asked first it would be skipped there.
        if (join_following_texts(tree, source, id) && raw_depth == 0) nodes.section_texts.push_back(id);
    });
    return nodes;
}

// Phase 2: inline sections become ExtSpan nodes. `grouped` receives each node given a group,
// in this phase and the next.
void apply_inline_sections(AstTree& tree, std::string_view source, const std::vector<NodeId>& leaves,
                           ext_attrs::ParseExtReport& report, std::vector<NodeId>& grouped) {
    for (NodeId leaf : leaves) {
        ByteRange range = tree[leaf].range();
        const std::string_view leaf_text = source.substr(range.start, range.end - range.start);
        auto pieces = cut_inline_sections(leaf_text);
        bool has_section = false;
        for (const auto& p : pieces) has_section |= std::holds_alternative<InlineSeg::Section>(p.piece);
        // A leaf without a section keeps its node; only leaves that are cut get replaced.
        if (!has_section) continue;
        const std::size_t base = range.start;
        // The pieces go in before the old leaf in order, and the leaf is detached once they all
        // stand.
        for (auto& p : pieces) {
            if (auto* t = std::get_if<InlineSeg::Text>(&p.piece)) {
                if (t->end > t->start) tree.insert_before(leaf, text_leaf(base + t->start, base + t->end));
                continue;
            }
            auto& s = std::get<InlineSeg::Section>(p.piece);
            // Piece offsets count from the leaf's text, so the leaf's start is added. For
            // "{tl}#hi#" at 10 the span is [10,18): the braces [10,14), the opening mark [14,15),
            // the text [15,17) and the closing mark [17,18).
            std::size_t start = base + s.start, end = base + s.end;
            std::size_t inner_start = base + s.inner_start, inner_end = base + s.inner_end;
            ast::Container span_kind;
            span_kind.kind = ContainerKind::ExtSpan;
            AstNode span(std::move(span_kind), {start, end});
            span.set_ext(ext_attrs::normalize_ext_pairs(s.items, start, end));
            NodeId span_id = tree.insert_before(leaf, std::move(span));
            grouped.push_back(span_id);
            for (AstNode& m : brace_attr_markers(source, start, inner_start - 1)) tree.append(span_id, std::move(m));
            tree.append(span_id, marker(MarkerKind::SectionMark, inner_start - 1, inner_start));
            tree.append(span_id, text_leaf(inner_start, inner_end));
            tree.append(span_id, marker(MarkerKind::SectionMark, inner_end, end));
            ++report.attached;
        }
        tree.detach(leaf);
    }
}

// Phase 3: a group right after a link or image applies to it.
void apply_link_groups(AstTree& tree, std::string_view source, const std::vector<NodeId>& links,
                       ext_attrs::ParseExtReport& report, std::vector<NodeId>& grouped) {
    for (NodeId link : links) {
        const std::size_t u = tree[link].range().end;
        // substr throws when its start lies past the end of the source.
        if (u > source.size()) continue;
        auto found = match_inline_extras(source.substr(u));
        if (!found) continue;
        // The match counts from the link's end and cont_start lies just after the "{". With a link
        // ending at 8 and " {w=5}" after it, m is 14 and group_start is 9; the consumed range
        // [8,14) includes the space.
        const std::size_t m = u + found->end;
        const std::size_t group_start = u + found->cont_start - 1;
        auto items = items_of_group(source.substr(group_start, m - group_start));
        if (!items) {
            report.skipped.push_back({u, m, false});
            continue;
        }
        ExtAttrs ext = ext_attrs::normalize_ext_items(*items, group_start, m);
        ext.consumed_range = {u, m};

        std::vector<NodeId> texts;
        // Gathers the texts that overlap [u, m). Markers are stepped over, and any other node ends
        // the search.
        for (NodeId s = tree.next_sibling(link); s != kNoNode; s = tree.next_sibling(s)) {
            if (tree[s].is_marker()) continue;
            if (!is_text(tree, s)) break;
            ByteRange r = tree[s].range();
            if (r.start >= m) break;
            if (r.end > u) texts.push_back(s);
        }
        // The first text must reach back to the link's end and the last one up to the group's end.
        // Otherwise the tree has read part of the group as something else, and the link is left as
        // it is.
        if (texts.empty() || tree[texts.front()].range().start > u || tree[texts.back()].range().end < m) continue;

        // Asked before the attach, which gives the node its attributes; a node that already has
        // some is not listed.
        if (tree[link].ext() == nullptr) grouped.push_back(link);
        attach_or_merge_ext(tree[link], std::move(ext));
        insert_markers_after(tree, link, group_markers(source, group_start, m, *items));
        // Texts ending within the group go away; one that runs past it keeps only what follows,
        // from m on.
        for (NodeId t : texts) {
            ByteRange r = tree[t].range();
            if (r.end > m)
                tree[t].set_range({m, r.end});
            else
                tree.detach(t);
        }
        ++report.attached;
    }
}

// Phase 4: a group opening a paragraph or heading applies to it, or, when it is all the
// paragraph holds, to the block after it.
void apply_block_groups(AstTree& tree, std::string_view source, const std::vector<NodeId>& blocks,
                        ext_attrs::ParseExtReport& report, std::vector<NodeId>& grouped) {
    for (NodeId p : blocks) {
        NodeId f = tree.first_child(p);
        // A block that already has attributes, such as those given by a group-only paragraph
        // before it, does not read a group of its own.
        if (tree[p].ext() || !is_text(tree, f)) continue;
        const ByteRange fr = tree[f].range();
        auto found = match_block_extras(source.substr(fr.start, fr.end - fr.start));
        if (!found) continue;
        // The block match also takes the white space after the group, so the group's own end comes
        // from cont_end. For "{h=3}  Hi" at 20 the group is [20,25) and k is 27.
        const std::size_t k = fr.start + found->end;
        const std::size_t group_start = fr.start + found->cont_start - 1;
        const std::size_t group_end = fr.start + found->cont_end + 1;
        auto items = items_of_group(source.substr(group_start, group_end - group_start));
        if (!items) continue;
        ExtAttrs ext = ext_attrs::normalize_ext_items(*items, group_start, group_end);
        ext.consumed_range = {fr.start, k};

        // The group stands alone when its text leaf is the paragraph's only child and nothing but
        // white space follows in it.
        bool standalone = tree.next_sibling(f) == kNoNode && base::text::trim(source.substr(k, fr.end - k)).empty();
        if (standalone) {
            NodeId next = tree.next_sibling(p);
            // With no container to receive it, the group is reported as skipped and its paragraph
            // stays in the tree.
            if (next == kNoNode || !tree[next].container()) {
                report.skipped.push_back({group_start, group_end, true});
                continue;
            }
            if (tree[next].ext() == nullptr) grouped.push_back(next);
            attach_or_merge_ext(tree[next], std::move(ext));
            // These markers become siblings standing before the target, not its children, because
            // the group's source lies ahead of that block.
            insert_markers_before(tree, next, group_markers(source, group_start, group_end, *items));
            ByteRange pr = tree[p].range();
            tree.detach(p);
            // The removed paragraph's source range is reported, unless it is empty.
            if (pr.end > pr.start) report.hidden_ranges.push_back(pr);
            ++report.attached;
            continue;
        }

        std::size_t consumed_end = k;
        NodeId line_break = kNoNode;
        // When the group uses up its whole leaf, a line break right after it is consumed as well;
        // left in place, the paragraph would begin with an empty line.
        if (k >= fr.end) {
            NodeId next = tree.next_sibling(f);
            if (next != kNoNode && (tree[next].is(LeafKind::SoftBreak) || tree[next].is(LeafKind::HardBreak))) {
                line_break = next;
                consumed_end = tree[next].range().end;
            }
        }
        ext.consumed_range = {fr.start, consumed_end};
        grouped.push_back(p);
        // Set without a merge: the test at the top of the loop has passed over blocks that have
        // attributes.
        tree[p].set_ext(std::move(ext));
        insert_markers_before(tree, f, group_markers(source, group_start, group_end, *items));
        // True only when text is left after the group, and then no line break was taken. Otherwise
        // the leaf is used up and goes, with the break if there was one.
        if (consumed_end < fr.end) {
            tree[f].set_range({k, fr.end});
        } else {
            tree.detach(f);
            if (line_break != kNoNode) tree.detach(line_break);
        }
        ++report.attached;
    }
}

bool on_char_boundary(std::string_view text, std::size_t i) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so any other byte starts a character. The
    // end of the text and whatever lies past it count as boundaries.
    return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

}  // namespace

std::optional<GroupMatch> match_group_at(std::string_view text, std::size_t pos) {
    pos = skip_white_space(text, pos);
    if (pos >= text.size() || text[pos] != '{') return std::nullopt;
    // The first "}" closes the group, whatever stands before it, even inside quotes. An empty "{}"
    // is no group, so a match has at least one character between its braces.
    std::size_t close = text.find('}', pos + 1);
    if (close == std::string_view::npos || close == pos + 1) return std::nullopt;
    return GroupMatch{pos + 1, close, close + 1};
}

std::optional<GroupMatch> match_inline_extras(std::string_view text) { return match_group_at(text, 0); }

std::optional<GroupMatch> match_block_extras(std::string_view text) {
    auto m = match_group_at(text, 0);
    // Only end moves on over the white space; cont_end still marks the closing brace.
    if (m) m->end = skip_white_space(text, m->end);
    return m;
}

std::optional<std::vector<Item>> items_of_group(std::string_view group) {
    std::vector<Item> items;
    items.reserve(4);  // groups rarely hold more
    if (!read_items_of_group(group, items)) return std::nullopt;
    return items;
}

bool read_items_of_group(std::string_view group, std::vector<Item>& items) {
    // The group must come with both braces, which are cut off here; the size must be at least 2,
    // or the subtraction wraps around. Offsets start at 1 so that they count from the "{". Text
    // left over after the items makes the whole group unreadable.
    return read_extend_attrs_inner(Located{group.substr(1, group.size() - 2), 1, 1}, items).text.empty();
}

// The pieces cover the text in order without gaps. Empty text gives none, and no empty text piece
// is made between two touching sections.
std::vector<InlineSeg> cut_inline_sections(std::string_view text) {
    std::vector<InlineSeg> pieces;
    pieces.reserve(4);  // a text with one section: the text before it, the section, the text after
    std::size_t p = 0;
    while (p < text.size()) {
        auto found = next_inline_section(Located{text.substr(p), p, 1});
        if (!found) {
            pieces.push_back({InlineSeg::Text{p, text.size()}});
            break;
        }
        // start and end count from the rest of the text and need p added. The inner range does
        // not: the search was told that the rest begins at p, so its offsets already count from
        // the whole text.
        std::size_t start = p + found->start, end = p + found->end;
        if (start > p) pieces.push_back({InlineSeg::Text{p, start}});
        const Located& inner = found->token.inner;
        pieces.push_back(
            {InlineSeg::Section{owned_pairs(found->token.items), inner.offset, inner.end_offset(), start, end}});
        p = end;
    }
    return pieces;
}

std::optional<std::vector<ExtPair>> pairs_from_inner(std::string_view inner) {
    auto parsed = parse_extend_attrs_inner(Located{inner, 0, 1});
    // Items followed by text that cannot be read count as a failure, not as a partial result.
    if (!parsed || !parsed->rest.text.empty()) return std::nullopt;
    return owned_pairs(parsed->value);
}

std::vector<AstNode> brace_attr_markers(std::string_view source, std::size_t start, std::size_t end) {
    std::vector<AstNode> out;
    // A reversed range, one past the source or one that splits a character gives no markers at
    // all.
    if (end < start || end > source.size() || !on_char_boundary(source, start) || !on_char_boundary(source, end))
        return out;
    auto tokens = tokenize_extend_attrs_braces(source.substr(start, end - start));
    // Braces that cannot be split into tokens still get one marker over their whole range.
    if (!tokens) {
        out.push_back(marker(MarkerKind::Brace, start, end));
        return out;
    }
    return markers_of_tokens(start, *tokens);
}

// On a merge, tags and classes add up while a repeated attribute takes the newer value. The style
// string is one attribute, so a newer one replaces it whole and not property by property. The
// ranges stay those of the first group.
void attach_or_merge_ext(AstNode& node, ExtAttrs ext) {
    ExtAttrs* have = node.ext_mut();
    if (!have) {
        node.set_ext(std::move(ext));
        return;
    }
    have->tags.append(ext.tags);
    have->classes.append(ext.classes);
    for (auto& [name, value] : ext.attrs) have->attrs.insert_or_assign(name, std::move(value));
}

ext_attrs::ParseExtReport parse_vantle_ext(ast::MdAst& ast, std::string_view source) {
    ext_attrs::ParseExtReport report;
    // The lists are taken out of the tree's owner whether used or not, since the phases below
    // change the nodes they name.
    std::optional<ast::BuiltNodes> built = std::exchange(ast.built_nodes, std::nullopt);
    // The builder's lists spare a walk of the tree, but count only while its capacity is the one
    // recorded with them; otherwise the nodes are gathered anew.
    const bool as_built = built && built->tree_capacity == ast.tree.capacity();
    const PhaseNodes nodes =
        as_built ? join_text_of_built(ast.tree, source, std::move(*built)) : join_text_and_gather(ast.tree, source);
    std::vector<NodeId> grouped;
    apply_inline_sections(ast.tree, source, nodes.section_texts, report, grouped);
    apply_link_groups(ast.tree, source, nodes.links, report, grouped);
    apply_block_groups(ast.tree, source, nodes.blocks, report, grouped);
    // The list of nodes with groups is handed on only when the builder's lists were used; after a
    // walk it is dropped.
    if (as_built) ast.grouped_nodes = std::move(grouped);
    report.skipped_count = report.skipped.size();
    return report;
}

}  // namespace md_ast::vantle_ext
