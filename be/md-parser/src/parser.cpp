#include "md_parser/parser.hpp"

#include <algorithm>

#include "block_tree.hpp"
#include "content.hpp"
#include "event_batch.hpp"
#include "inline_parser.hpp"
#include "scan.hpp"
#include "unicode_class.hpp"

namespace md_parser {

using detail::Block;
using detail::BlockKind;
using detail::kNoBlock;

struct Parser::Impl {
    // The events a batch is filled to before it is given out, unless its steps end sooner.
    static constexpr std::size_t kBatchEvents = 8;

    std::string_view text;
    Options options;
    BrokenLinkCallback callback;
    detail::BrokenLinkHandler handler;
    detail::BlockTree tree;

    // Walk state: the block at hand and whether its children have begun. The walk goes on
    // through the tree's own links, so deep nesting needs no stack.
    std::uint32_t walk_at = kNoBlock;
    bool walk_entered = false;
    detail::EventBatch pending;
    std::size_t pending_pos = 0;
    // The inline events of one leaf block are taken straight from the workspace when the
    // walk reaches pending[inline_at].
    bool inline_live = false;
    std::size_t inline_at = 0;
    // The one event object that inline events are written to, one after the other.
    Event inline_slot;
    // The table whose rows are being given, and its next row's segment.
    std::uint32_t table_block = kNoBlock;
    std::uint32_t table_row_at = 0;
    detail::SegmentList cell_segments;  // of the table cell at hand
    detail::Segment own_line;           // of the leaf block at hand, when it keeps its line in no segment
    detail::Content content;
    detail::InlineWorkspace workspace;
    detail::InlineContext ictx;
    std::size_t reference_budget = 0;
    detail::PayloadPool payloads;

    Impl(std::string_view t, Options o, BrokenLinkCallback cb) : text(t), options(o), callback(std::move(cb)) {
        if (callback) {
            handler = [this](const detail::BrokenLinkRequest& req) {
                return callback(BrokenLink{req.range, req.link_type, req.reference});
            };
        }
        if (!literal()) tree = detail::parse_blocks(text, options);
        ictx = detail::InlineContext{text, &tree, options, callback ? &handler : nullptr, &reference_budget, &payloads};
        start_walk();
    }

    // The batch given out so far, its payloads back to the pool.
    void clear_pending() {
        pending.clear(payloads);
        pending_pos = 0;
    }

    // The walk at the document's first block, nothing pending; the block pass is not changed by
    // the walk, so this also starts it over.
    void start_walk() {
        clear_pending();
        inline_live = false;
        inline_at = 0;
        table_block = kNoBlock;
        table_row_at = 0;
        reference_budget = std::max<std::size_t>(text.size(), 100000);
        walk_entered = false;
        if (literal()) {
            literal_text();
            walk_at = kNoBlock;
            return;
        }
        walk_at = tree.blocks[0].first_child;
    }

    // Whether the text is too long for the block pass, whose blocks hold 32-bit offsets.
    bool literal() const { return text.size() > detail::kLongestBlockText; }

    // The events of a text too long for the block pass: one code block of all of it, as written.
    void literal_text() {
        const Range all{0, text.size()};
        push_start(TagKind::CodeBlock, all).tag.code_block_kind = CodeBlockKind::Indented;
        push_text(EventKind::Text, text, all);
        push_end(TagKind::CodeBlock, all);
    }

    const Block& blk(std::uint32_t i) const { return tree.blocks[i]; }

    bool in_tight_container(const Block& b) const {
        if (b.parent == kNoBlock) return false;
        const Block& parent = blk(b.parent);
        if (parent.kind == BlockKind::Item) return blk(parent.parent).tight;
        if (parent.kind == BlockKind::DefinitionListDefinition) return blk(parent.parent).tight;
        return false;
    }

    // Events are made in place in `pending`; a returned reference lasts until the next push.
    Event& push(EventKind kind, Range range) { return pending.push(kind, range); }

    Event& push_start(TagKind kind, Range range) {
        Event& ev = push(EventKind::Start, range);
        ev.tag.kind = kind;
        return ev;
    }

    void push_end(TagKind kind, Range range, std::uint8_t level = 0, std::optional<std::uint64_t> start_number = {}) {
        Event& ev = push(EventKind::End, range);
        ev.tag.kind = kind;
        ev.tag.level = level;
        ev.tag.set_start_number(start_number);
    }

    void push_text(EventKind kind, std::string_view piece, Range range) { push(kind, range).text = CowStr(piece); }

    // The lines of leaf block `b`; the line of a block of `own_line` is made in `own_line`.
    std::span<const detail::Segment> lines_of(const Block& b) {
        if (!b.own_line) return detail::segments_of(tree.segments, b);
        own_line = detail::own_line_of(text, b);
        return {&own_line, 1};
    }

    void inlines(const Block& b, bool task_marker) {
        content.assign(text, lines_of(b), false);
        if (plain_content()) return;
        workspace.start(ictx, content, task_marker);
        inline_live = true;
        inline_at = pending.size();
    }

    // The one Text event of plain content, given without the inline pass; false for other content.
    bool plain_content() {
        const std::string_view t = content.text();
        if (!workspace.plain(ictx, t)) return false;
        if (t.empty()) return true;
        Event& ev = push(EventKind::Text, Range{content.source_start(0), content.source_end(t.size())});
        ev.text = content.borrowable(0, t.size()) ? CowStr(content.source_view(0, t.size())) : CowStr::owned(t);
        return true;
    }

    // Text events of literal lines (code, metadata): one per run of touching source bytes. The
    // run at hand is kept in locals and given when other text comes between or the lines end.
    void literal_lines(const Block& b) {
        std::size_t run_a = 0, run_b = 0;
        auto flush = [&] {
            if (run_b > run_a) push_text(EventKind::Text, text.substr(run_a, run_b - run_a), Range{run_a, run_b});
            run_a = run_b = 0;
        };
        auto extend = [&](std::size_t a, std::size_t z) {
            if (z <= a) return;
            if (run_b > run_a && run_b == a) {
                run_b = z;
                return;
            }
            flush();
            run_a = a;
            run_b = z;
        };
        auto put = [&](std::string_view literal, Range range) {
            flush();
            push_text(EventKind::Text, literal, range);
        };
        for (std::uint32_t i = b.seg_begin; i < b.seg_end; ++i) {
            const detail::Segment& seg = tree.segments[i];
            // Most lines are their own bytes up to a line feed: the run goes on over them.
            if (seg.extra_spaces() == 0 && seg.eol() == seg.end() + 1 && text[seg.end()] == '\n') {
                extend(seg.start(), seg.eol());
                continue;
            }
            if (seg.extra_spaces() > 0)
                put(std::string_view("    ").substr(0, seg.extra_spaces()), Range{seg.start(), seg.start()});
            bool crlf = seg.eol() >= seg.end() + 2 && text[seg.end()] == '\r';
            bool lone_cr = seg.eol() == seg.end() + 1 && text[seg.end()] == '\r';
            extend(seg.start(), crlf || lone_cr ? seg.end() : seg.eol());
            if (crlf) extend(seg.end() + 1, seg.eol());
            if (lone_cr) put("\n", Range{seg.end(), seg.eol()});
            if (seg.eol() == seg.end() && (i + 1 < b.seg_end || b.kind == BlockKind::CodeBlock))
                put("\n", Range{seg.end(), seg.end()});
        }
        flush();
    }

    void append_literal(EventKind kind, std::size_t a, std::size_t b) {
        if (b <= a) return;
        if (kind == EventKind::Text && !pending.empty()) {
            Event& last = pending.back();
            if (last.kind == EventKind::Text && !last.text.is_owned() && last.range.end == a &&
                last.text.view().data() + last.text.size() == text.data() + a) {
                last.text = CowStr(text.substr(last.range.start, b - last.range.start));
                last.range.end = b;
                return;
            }
        }
        push_text(kind, text.substr(a, b - a), Range{a, b});
    }

    // The table's start; its rows follow one batch each (see table_row), then its end. Out of
    // line for the alignments' copy, like the payload fillers below.
    [[gnu::noinline]] void table(std::uint32_t i) {
        const Block& b = blk(i);
        const detail::TableFields& fields = tree.tables[b.table_index];
        payloads.payload_of(push_start(TagKind::Table, Range{b.start, b.end}).tag)
            .alignments.assign(tree.alignments.begin() + fields.align_begin,
                               tree.alignments.begin() + fields.align_begin + fields.columns);
        table_block = i;
        table_row_at = b.seg_begin;
    }

    // The events of the table's next row, or the table's end after the last one.
    void table_row() {
        const Block& b = blk(table_block);
        if (table_row_at == b.seg_end) {
            push_end(TagKind::Table, Range{b.start, b.end});
            table_block = kNoBlock;
            return;
        }
        const detail::Segment& seg = tree.segments[table_row_at];
        TagKind row = table_row_at == b.seg_begin ? TagKind::TableHead : TagKind::TableRow;
        ++table_row_at;
        push_start(row, Range{seg.start(), seg.eol()});
        detail::TableRowCells cells(text, seg.start(), seg.end());
        const std::uint32_t columns = tree.tables[b.table_index].columns;
        for (std::uint32_t col = 0; col < columns; ++col) {
            // A row short of cells is filled up with empty ones at its end.
            std::size_t a = seg.end(), z = seg.end();
            cells.next(a, z);
            push_start(TagKind::TableCell, Range{a, z});
            cell_inlines(a, z);
            push_end(TagKind::TableCell, Range{a, z});
        }
        push_end(row, Range{seg.start(), seg.eol()});
    }

    void cell_inlines(std::size_t a, std::size_t z) {
        if (z <= a) return;
        // Cells come trimmed: a plain one is its own source bytes, needing no content copy.
        std::string_view cell = text.substr(a, z - a);
        if (workspace.plain(ictx, cell)) {
            push_text(EventKind::Text, cell, Range{a, z});
            return;
        }
        cell_segments.clear();
        auto escaped_pipe = [](char c, char next) { return c == '\\' && next == '|'; };
        if (std::adjacent_find(cell.begin(), cell.end(), escaped_pipe) == cell.end()) {
            cell_segments.emplace_back(a, z, z);
            content.assign(text, cell_segments, false);
            workspace.parse(ictx, content, false, pending);
            return;
        }
        // An escaped pipe stands for a plain pipe, in code spans too: the backslash is left out.
        std::size_t from = a;
        for (std::size_t k = cell.find("\\|"); k != std::string_view::npos; k = cell.find("\\|", k + 2)) {
            cell_segments.emplace_back(from, a + k, a + k);
            from = a + k + 1;
        }
        cell_segments.emplace_back(from, z, z);
        content.assign(text, cell_segments, false, false);
        if (!plain_content()) workspace.parse(ictx, content, false, pending);
    }

    // Produces the events of entering block `i`; returns whether children follow. Made part of
    // the walk's loop: as a call of its own, for each block, it saved and restored registers
    // that the loop holds anyway.
    [[gnu::always_inline]] bool enter(std::uint32_t i) {
        const Block& b = blk(i);
        switch (b.kind) {
            case BlockKind::Paragraph: {
                if (!detail::has_lines(b)) return false;
                bool tight = in_tight_container(b);
                bool task = options.contains(Option::TaskLists) && b.parent != kNoBlock &&
                            blk(b.parent).kind == BlockKind::Item && blk(b.parent).first_child == i &&
                            blk(b.parent).task_offset == kNoBlock;
                if (!tight) push_start(TagKind::Paragraph, Range{b.start, b.end});
                inlines(b, task);
                if (!tight) push_end(TagKind::Paragraph, Range{b.start, b.end});
                return false;
            }
            case BlockKind::Heading: {
                Event& start = push_start(TagKind::Heading, Range{b.start, b.end});
                start.tag.level = b.level;
                if (b.attrs_index != kNoBlock) give_heading_attributes(start.tag, tree.heading_attrs[b.attrs_index]);
                inlines(b, false);
                push_end(TagKind::Heading, Range{b.start, b.end}, b.level);
                return false;
            }
            case BlockKind::ThematicBreak: {
                push(EventKind::Rule, Range{b.start, b.end});
                return false;
            }
            case BlockKind::CodeBlock: {
                Event& start = push_start(TagKind::CodeBlock, Range{b.start, b.end});
                start.tag.code_block_kind = b.fenced ? CodeBlockKind::Fenced : CodeBlockKind::Indented;
                if (b.fenced) give_info(start.tag, tree.strings[b.info_index]);
                literal_lines(b);
                push_end(TagKind::CodeBlock, Range{b.start, b.end});
                return false;
            }
            case BlockKind::HtmlBlock: html_block(b); return false;
            case BlockKind::MetadataBlock: {
                push_start(TagKind::MetadataBlock, Range{b.start, b.end}).tag.metadata_kind = b.metadata_kind;
                literal_lines(b);
                push_end(TagKind::MetadataBlock, Range{b.start, b.end});
                return false;
            }
            case BlockKind::Table: table(i); return false;
            case BlockKind::DefinitionListTitle: {
                push_start(TagKind::DefinitionListTitle, Range{b.start, b.end});
                inlines(b, false);
                push_end(TagKind::DefinitionListTitle, Range{b.start, b.end});
                return false;
            }
            default: break;
        }
        Event& start = push_start(container_tag(b.kind), Range{b.start, b.end});
        switch (b.kind) {
            case BlockKind::BlockQuote:
                if (b.alert >= 0) start.tag.alert = static_cast<AlertKind>(b.alert);
                break;
            case BlockKind::List:
                if (b.ordered) start.tag.set_start_number(b.start_number);
                break;
            case BlockKind::Item:
                if (b.task_offset != kNoBlock) {
                    std::size_t box = b.start + b.task_offset;
                    push(EventKind::TaskListMarker, Range{box, box + 3}).checked = b.checked;
                }
                break;
            case BlockKind::FootnoteDefinition: give_label(start.tag, text.substr(b.start + 2, b.label_len)); break;
            default: break;
        }
        return true;
    }

    // The payload fillers of a few start tags are kept out of line, as is the rare HTML block:
    // the copies they make would spread enter()'s common steps over many more cache lines.

    // Copied, not moved: a rewound walk reaches the heading again.
    [[gnu::noinline]] void give_heading_attributes(Tag& tag, const detail::HeadingAttrs& a) {
        TagPayload& extras = payloads.payload_of(tag);
        extras.heading_id = a.id;
        extras.classes.assign(tree.heading_classes.begin() + a.classes_begin,
                              tree.heading_classes.begin() + a.classes_end);
        extras.attributes = a.attributes;
    }

    [[gnu::noinline]] void give_info(Tag& tag, const CowStr& info) { payloads.payload_of(tag).info = info; }

    [[gnu::noinline]] void give_label(Tag& tag, std::string_view label) {
        payloads.payload_of(tag).label = CowStr(label);
    }

    [[gnu::noinline]] void html_block(const Block& b) {
        push_start(TagKind::HtmlBlock, Range{b.start, b.end});
        for (std::uint32_t s = b.seg_begin; s < b.seg_end; ++s) {
            const detail::Segment& seg = tree.segments[s];
            bool cr = seg.eol() > seg.end() && text[seg.end()] == '\r';
            if (cr) {
                append_literal(EventKind::Html, seg.start(), seg.end());
                push_text(EventKind::Html, "\n", Range{seg.end(), seg.eol()});
            } else {
                append_literal(EventKind::Html, seg.start(), seg.eol());
            }
        }
        push_end(TagKind::HtmlBlock, Range{b.start, b.end});
    }

    static TagKind container_tag(BlockKind k) {
        switch (k) {
            case BlockKind::BlockQuote: return TagKind::BlockQuote;
            case BlockKind::List: return TagKind::List;
            case BlockKind::Item: return TagKind::Item;
            case BlockKind::FootnoteDefinition: return TagKind::FootnoteDefinition;
            case BlockKind::DefinitionList: return TagKind::DefinitionList;
            case BlockKind::DefinitionListDefinition: return TagKind::DefinitionListDefinition;
            default: return TagKind::Paragraph;
        }
    }

    void leave(std::uint32_t i) {
        const Block& b = blk(i);
        std::optional<std::uint64_t> number;
        if (b.kind == BlockKind::List && b.ordered) number = b.start_number;
        push_end(container_tag(b.kind), Range{b.start, b.end}, 0, number);
    }

    // Fills `pending` with the next batch of events; false at the end. A batch takes in walk
    // steps until it holds a few events or a leaf block's inline events are under way: a step
    // alone often makes one or two events, fewer than a batch costs to give out.
    bool refill() {
        clear_pending();
        while (pending.size() < kBatchEvents && !inline_live) {
            if (table_block != kNoBlock) {
                table_row();
                continue;
            }
            if (walk_at == kNoBlock) return !pending.empty();
            if (!walk_entered) {
                walk_entered = true;
                if (enter(walk_at)) {
                    std::uint32_t child = blk(walk_at).first_child;
                    if (child != kNoBlock) {
                        walk_at = child;
                        walk_entered = false;
                    }
                    continue;
                }
                advance();
            } else {
                leave(walk_at);
                advance();
            }
        }
        return true;
    }

    // The leaf block's next inline event, or null once they are all given.
    Event* next_inline() {
        Event* ev = workspace.next(inline_slot);
        if (ev == nullptr) inline_live = false;
        return ev;
    }

    // The first event of the next batch, or null at the end. Kept out of line: the walk needs
    // registers that the common path of next_event() would otherwise save and restore.
    [[gnu::noinline]] Event* next_after_refill() {
        for (;;) {
            if (!refill()) return nullptr;
            if (inline_live && pending_pos == inline_at) {
                if (Event* ev = next_inline()) return ev;
            }
            if (pending_pos < pending.size()) return &pending[pending_pos++];
        }
    }

    // From the finished block to its next sibling, or else to its parent, which is left next;
    // the document itself is not left.
    void advance() {
        const Block& b = blk(walk_at);
        if (b.next != kNoBlock) {
            walk_at = b.next;
            walk_entered = false;
        } else {
            walk_at = b.parent == 0 ? kNoBlock : b.parent;
            walk_entered = true;
        }
    }
};

Parser::Parser(std::string_view text, Options options, BrokenLinkCallback broken_link)
    : impl_(std::make_unique<Impl>(text, options, std::move(broken_link))) {}
Parser::Parser(Parser&&) noexcept = default;
Parser& Parser::operator=(Parser&&) noexcept = default;
Parser::~Parser() = default;

Event* Parser::next_event() {
    Impl& m = *impl_;
    if (m.inline_live && m.pending_pos == m.inline_at) {
        if (Event* ev = m.next_inline()) return ev;
    }
    if (m.pending_pos < m.pending.size()) return &m.pending[m.pending_pos++];
    return m.next_after_refill();
}

std::optional<Event> Parser::next() {
    Event* ev = next_event();
    if (ev == nullptr) return std::nullopt;
    return std::optional<Event>(std::move(*ev));
}

void Parser::rewind() { impl_->start_walk(); }

void Parser::lend_payloads() { impl_->payloads.lend_from_store(); }

const std::vector<ReferenceDefinition>& Parser::reference_definitions() const noexcept {
    return impl_->tree.references;
}

const ReferenceDefinition* Parser::find_reference(std::string_view label) const {
    auto it = impl_->tree.reference_index.find(detail::normalize_label(label));
    if (it == impl_->tree.reference_index.end()) return nullptr;
    return &impl_->tree.references[it->second];
}

std::vector<Event> parse_all(std::string_view text, Options options) {
    std::vector<Event> events;
    Parser parser(text, options);
    while (auto ev = parser.next()) events.push_back(std::move(*ev));
    return events;
}

}  // namespace md_parser
