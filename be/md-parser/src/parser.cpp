#include "md_parser/parser.hpp"

#include <algorithm>

#include "block_tree.hpp"
#include "content.hpp"
#include "inline_parser.hpp"
#include "scan.hpp"
#include "unicode_class.hpp"

namespace md_parser {

using detail::Block;
using detail::BlockKind;
using detail::kNoBlock;

struct Parser::Impl {
    std::string_view text;
    Options options;
    BrokenLinkCallback callback;
    detail::BrokenLinkHandler handler;
    detail::BlockTree tree;

    // Walk state: a stack of (block, children started) entries.
    struct Frame {
        std::uint32_t block;
        bool entered;
    };
    std::vector<Frame> stack;
    std::vector<Event> pending;
    std::size_t pending_pos = 0;
    // The inline events of one leaf block are taken straight from the workspace when the
    // walk reaches pending[inline_at].
    bool inline_live = false;
    std::size_t inline_at = 0;
    detail::Content content;
    detail::InlineWorkspace workspace;
    detail::InlineContext ictx;
    std::size_t reference_budget = 0;

    Impl(std::string_view t, Options o, BrokenLinkCallback cb) : text(t), options(o), callback(std::move(cb)) {
        if (callback) {
            handler = [this](const detail::BrokenLinkRequest& req) {
                return callback(BrokenLink{req.range, req.link_type, req.reference});
            };
        }
        tree = detail::parse_blocks(text, options);
        reference_budget = std::max<std::size_t>(text.size(), 100000);
        ictx = detail::InlineContext{text, &tree, options, callback ? &handler : nullptr, &reference_budget};
        if (tree.blocks[0].first_child != kNoBlock) stack.push_back({tree.blocks[0].first_child, false});
    }

    const Block& blk(std::uint32_t i) const { return tree.blocks[i]; }

    bool in_tight_container(const Block& b) const {
        if (b.parent == kNoBlock) return false;
        const Block& parent = blk(b.parent);
        if (parent.kind == BlockKind::Item) return blk(parent.parent).tight;
        if (parent.kind == BlockKind::DefinitionListDefinition) return blk(parent.parent).tight;
        return false;
    }

    Event start_event(const Block& b, TagKind kind) const {
        Event ev;
        ev.kind = EventKind::Start;
        ev.tag.kind = kind;
        ev.range = Range{b.start, b.end};
        return ev;
    }

    static Event end_of(const Event& start) {
        Event ev;
        ev.kind = EventKind::End;
        ev.tag.kind = start.tag.kind;
        ev.tag.level = start.tag.level;
        ev.tag.start_number = start.tag.start_number;
        ev.range = start.range;
        return ev;
    }

    void inlines(const Block& b, bool task_marker) {
        content.assign(text, tree.segments, b.seg_begin, b.seg_end, false);
        workspace.start(ictx, content, task_marker);
        inline_live = true;
        inline_at = pending.size();
    }

    // Text events of literal lines (code, metadata): one per run of touching source bytes.
    void literal_lines(const Block& b, EventKind kind) {
        for (std::uint32_t i = b.seg_begin; i < b.seg_end; ++i) {
            const detail::Segment& seg = tree.segments[i];
            if (seg.extra_spaces > 0) {
                Event sp;
                sp.kind = kind;
                sp.text = CowStr(std::string_view("    ").substr(0, seg.extra_spaces));
                sp.range = Range{seg.start, seg.start};
                pending.push_back(std::move(sp));
            }
            std::size_t content_end = seg.end;
            bool crlf = seg.eol >= seg.end + 2 && text[seg.end] == '\r';
            bool lone_cr = seg.eol == seg.end + 1 && text[seg.end] == '\r';
            std::size_t end = crlf || lone_cr ? content_end : seg.eol;
            append_literal(kind, seg.start, end);
            if (crlf) append_literal(kind, seg.end + 1, seg.eol);
            if (lone_cr) {
                Event nl;
                nl.kind = kind;
                nl.text = CowStr("\n");
                nl.range = Range{seg.end, seg.eol};
                pending.push_back(std::move(nl));
            }
            if (seg.eol == seg.end && i + 1 < b.seg_end) {
                Event nl;
                nl.kind = kind;
                nl.text = CowStr("\n");
                nl.range = Range{seg.end, seg.end};
                pending.push_back(std::move(nl));
            } else if (seg.eol == seg.end && kind == EventKind::Text && b.kind == BlockKind::CodeBlock) {
                Event nl;
                nl.kind = kind;
                nl.text = CowStr("\n");
                nl.range = Range{seg.end, seg.end};
                pending.push_back(std::move(nl));
            }
        }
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
        Event ev;
        ev.kind = kind;
        ev.text = CowStr(text.substr(a, b - a));
        ev.range = Range{a, b};
        pending.push_back(std::move(ev));
    }

    void table(const Block& b) {
        Event start = start_event(b, TagKind::Table);
        auto extras = std::make_shared<TagExtras>();
        extras->alignments.assign(tree.alignments.begin() + b.align_begin,
                                  tree.alignments.begin() + b.align_begin + b.columns);
        start.tag.extras = std::move(extras);
        Event start_end = end_of(start);
                pending.push_back(std::move(start));
        std::vector<std::pair<std::size_t, std::size_t>> cells;
        for (std::uint32_t i = b.seg_begin; i < b.seg_end; ++i) {
            const detail::Segment& seg = tree.segments[i];
            bool head = i == b.seg_begin;
            Event row;
            row.kind = EventKind::Start;
            row.tag.kind = head ? TagKind::TableHead : TagKind::TableRow;
            row.range = Range{seg.start, seg.eol};
            Event row_end = end_of(row);
            pending.push_back(std::move(row));
            detail::split_table_row(text, seg.start, seg.end, cells);
            for (std::uint32_t col = 0; col < b.columns; ++col) {
                std::size_t a = col < cells.size() ? cells[col].first : seg.end;
                std::size_t z = col < cells.size() ? cells[col].second : seg.end;
                Event cell;
                cell.kind = EventKind::Start;
                cell.tag.kind = TagKind::TableCell;
                cell.range = Range{a, z};
                Event cell_end = end_of(cell);
                pending.push_back(std::move(cell));
                cell_inlines(a, z);
                pending.push_back(std::move(cell_end));
            }
            pending.push_back(std::move(row_end));
        }
        pending.push_back(std::move(start_end));
    }

    void cell_inlines(std::size_t a, std::size_t z) {
        if (z <= a) return;
        std::vector<detail::Segment> segs{detail::Segment{a, z, z, 0}};
        std::string_view cell = text.substr(a, z - a);
        if (cell.find("\\|") == std::string_view::npos) {
            content.assign(text, segs, 0, 1, false);
            workspace.parse(ictx, content, false, pending);
            return;
        }
        // An escaped pipe stands for a plain pipe, in code spans too: the backslash is left out.
        std::vector<detail::Segment> pieces;
        std::size_t from = a;
        for (std::size_t k = cell.find("\\|"); k != std::string_view::npos; k = cell.find("\\|", k + 2)) {
            pieces.push_back(detail::Segment{from, a + k, a + k, 0});
            from = a + k + 1;
        }
        pieces.push_back(detail::Segment{from, z, z, 0});
        content.assign(text, pieces, 0, static_cast<std::uint32_t>(pieces.size()), false, false);
        workspace.parse(ictx, content, false, pending);
    }

    // Produces the events of entering block `i`; returns whether children follow.
    bool enter(std::uint32_t i) {
        const Block& b = blk(i);
        switch (b.kind) {
            case BlockKind::Paragraph: {
                if (b.seg_begin == b.seg_end) return false;
                bool tight = in_tight_container(b);
                bool task = options.contains(Option::TaskLists) && b.parent != kNoBlock &&
                            blk(b.parent).kind == BlockKind::Item && blk(b.parent).first_child == i;
                Event start = start_event(b, TagKind::Paragraph);
                Event start_end = end_of(start);
                if (!tight) pending.push_back(std::move(start));
                inlines(b, task);
                if (!tight) pending.push_back(std::move(start_end));
                return false;
            }
            case BlockKind::Heading: {
                Event start = start_event(b, TagKind::Heading);
                start.tag.level = b.level;
                if (b.attrs_index != kNoBlock) {
                    const detail::HeadingAttrs& a = tree.heading_attrs[b.attrs_index];
                    auto extras = std::make_shared<TagExtras>();
                    extras->heading_id = a.id;
                    extras->classes = a.classes;
                    extras->attributes = a.attributes;
                    start.tag.extras = std::move(extras);
                }
                Event start_end = end_of(start);
                pending.push_back(std::move(start));
                inlines(b, false);
                pending.push_back(std::move(start_end));
                return false;
            }
            case BlockKind::ThematicBreak: {
                Event ev;
                ev.kind = EventKind::Rule;
                ev.range = Range{b.start, b.end};
                pending.push_back(std::move(ev));
                return false;
            }
            case BlockKind::CodeBlock: {
                Event start = start_event(b, TagKind::CodeBlock);
                start.tag.code_block_kind = b.fenced ? CodeBlockKind::Fenced : CodeBlockKind::Indented;
                if (b.fenced) start.tag.info = tree.strings[b.info_index];
                Event start_end = end_of(start);
                pending.push_back(std::move(start));
                literal_lines(b, EventKind::Text);
                pending.push_back(std::move(start_end));
                return false;
            }
            case BlockKind::HtmlBlock: {
                Event start = start_event(b, TagKind::HtmlBlock);
                Event start_end = end_of(start);
                pending.push_back(std::move(start));
                for (std::uint32_t s = b.seg_begin; s < b.seg_end; ++s) {
                    const detail::Segment& seg = tree.segments[s];
                    bool cr = seg.eol > seg.end && text[seg.end] == '\r';
                    if (cr) {
                        append_literal(EventKind::Html, seg.start, seg.end);
                        Event nl;
                        nl.kind = EventKind::Html;
                        nl.text = CowStr("\n");
                        nl.range = Range{seg.end, seg.eol};
                        pending.push_back(std::move(nl));
                    } else {
                        append_literal(EventKind::Html, seg.start, seg.eol);
                    }
                }
                pending.push_back(std::move(start_end));
                return false;
            }
            case BlockKind::MetadataBlock: {
                Event start = start_event(b, TagKind::MetadataBlock);
                start.tag.metadata_kind = b.metadata_kind;
                Event start_end = end_of(start);
                pending.push_back(std::move(start));
                literal_lines(b, EventKind::Text);
                pending.push_back(std::move(start_end));
                return false;
            }
            case BlockKind::Table: table(b); return false;
            case BlockKind::DefinitionListTitle: {
                Event start = start_event(b, TagKind::DefinitionListTitle);
                Event start_end = end_of(start);
                pending.push_back(std::move(start));
                inlines(b, false);
                pending.push_back(std::move(start_end));
                return false;
            }
            default: break;
        }
        Event start = start_event(b, container_tag(b.kind));
        switch (b.kind) {
            case BlockKind::BlockQuote:
                if (b.alert >= 0) start.tag.alert = static_cast<AlertKind>(b.alert);
                break;
            case BlockKind::List:
                if (b.ordered) start.tag.start_number = b.start_number;
                break;
            case BlockKind::FootnoteDefinition:
                start.tag.label = CowStr(text.substr(b.label_start, b.label_len));
                break;
            default: break;
        }
        pending.push_back(std::move(start));
        return true;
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
        Event ev;
        ev.kind = EventKind::End;
        ev.tag.kind = container_tag(b.kind);
        if (b.kind == BlockKind::List && b.ordered) ev.tag.start_number = b.start_number;
        ev.range = Range{b.start, b.end};
        pending.push_back(std::move(ev));
    }

    // Fills `pending` with the next batch of events; false at the end.
    bool refill() {
        pending.clear();
        pending_pos = 0;
        while (pending.empty() && !inline_live) {
            if (stack.empty()) return false;
            Frame& top = stack.back();
            if (!top.entered) {
                top.entered = true;
                std::uint32_t b = top.block;
                if (enter(b)) {
                    std::uint32_t child = blk(b).first_child;
                    if (child != kNoBlock) stack.push_back({child, false});
                    continue;
                }
                advance();
            } else {
                leave(top.block);
                advance();
            }
        }
        return true;
    }

    // Pops the finished block and moves to its next sibling.
    void advance() {
        std::uint32_t b = stack.back().block;
        stack.pop_back();
        std::uint32_t next = blk(b).next;
        if (next != kNoBlock) stack.push_back({next, false});
    }
};

Parser::Parser(std::string_view text, Options options, BrokenLinkCallback broken_link)
    : impl_(std::make_unique<Impl>(text, options, std::move(broken_link))) {}
Parser::Parser(Parser&&) noexcept = default;
Parser& Parser::operator=(Parser&&) noexcept = default;
Parser::~Parser() = default;

std::optional<Event> Parser::next() {
    Impl& m = *impl_;
    std::optional<Event> ev(std::in_place);  // the one result object: every path returns it
    for (;;) {
        if (m.inline_live && m.pending_pos == m.inline_at) {
            if (m.workspace.next(*ev)) return ev;
            m.inline_live = false;
        }
        if (m.pending_pos < m.pending.size()) {
            *ev = std::move(m.pending[m.pending_pos++]);
            return ev;
        }
        if (!m.refill()) {
            ev.reset();
            return ev;
        }
    }
}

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
