#include "md_ast/event_groups.hpp"

#include <algorithm>
#include <cstdint>

#include "base/text/white_space.hpp"
#include "vantle_ext.hpp"

namespace md_ast::event_groups {
namespace {

using ast::ContainerKind;
using md_parser::Event;
using md_parser::EventKind;
using md_parser::TagKind;

// The kinds of tags the pass looks at, as sets of bits.
constexpr std::uint32_t kind_bit(TagKind kind) { return std::uint32_t{1} << static_cast<unsigned>(kind); }
constexpr std::uint32_t link_kinds = kind_bit(TagKind::Link) | kind_bit(TagKind::Image);
constexpr std::uint32_t block_kinds = kind_bit(TagKind::Paragraph) | kind_bit(TagKind::Heading);
// Code, HTML and metadata blocks: their text holds no inline sections.
constexpr std::uint32_t raw_kinds =
    kind_bit(TagKind::CodeBlock) | kind_bit(TagKind::HtmlBlock) | kind_bit(TagKind::MetadataBlock);
constexpr std::uint32_t indexed_kinds = link_kinds | block_kinds | raw_kinds;

constexpr std::size_t npos = std::string_view::npos;

ByteRange cover(ByteRange a, ByteRange b) { return {std::min(a.start, b.start), std::max(a.end, b.end)}; }

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Whether a group may stand in `text` from `at` on, after white space: a quick test before the
// full match, which passes ASCII white space and then wants "{" or a character beyond ASCII (that
// may be white space too).
bool may_open_group(std::string_view text, std::size_t at) {
    while (at < text.size() && is_ascii_space(static_cast<unsigned char>(text[at]))) ++at;
    return at < text.size() && (text[at] == '{' || static_cast<unsigned char>(text[at]) >= 0x80);
}

// A child the pass sees where text events stand: a text leaf, or an inline section.
struct Segment {
    ByteRange range;
    bool section = false;
};

// Touching text events holding an inline section, which the pass joins into one leaf and cuts
// into segments.
struct CutRun {
    std::size_t first = 0, end = 0;  // its events [first, end)
    std::uint32_t first_segment = 0, end_segment = 0;
};

// A paragraph or heading: its start and end events.
struct Span {
    std::size_t start = 0, end = 0;
    bool grouped = false;  // a block given the group of a group-only paragraph before it
};

// One child node as the pass meets it, after text runs are joined and cut.
struct Node {
    enum class Kind : std::uint8_t { Text, Section, Other };
    Kind kind = Kind::Other;
    ByteRange range;
    std::size_t event = 0;  // Other: the event that starts it or is it
};

class Reader {
public:
    Reader(std::string_view source, std::span<const Event* const> events) : source_(source), events_(events) {}

    std::optional<EventGroups> read() {
        index();
        out_.groups.reserve(out_.groups.size() + links_.size() + blocks_.size());
        // Links and blocks in the order of their starts, so that their groups come in the order
        // of the note, as their hosts and cuts are sorted by.
        std::size_t link = 0;
        for (std::size_t b = 0; b <= blocks_.size(); ++b) {
            const std::size_t until = b < blocks_.size() ? blocks_[b].start : events_.size();
            for (; link < links_.size() && links_[link] < until; ++link) link_group(links_[link]);
            if (b < blocks_.size() && !block_group(b)) return std::nullopt;
        }
        return std::move(out_);
    }

private:
    // The children of one parent from an event on, in order, up to the first container or leaf
    // that is no text (what follows it is never asked for).
    class Children {
    public:
        Children(const Reader& reader, std::size_t event) : reader_(reader), event_(event) {}
        bool next(Node& node) {
            if (segment_ < end_segment_) {
                const Segment& p = reader_.segments_[segment_++];
                node = {p.section ? Node::Kind::Section : Node::Kind::Text, p.range, 0};
                return true;
            }
            const auto& events = reader_.events_;
            if (event_ >= events.size()) return false;
            const Event& e = *events[event_];
            if (e.kind == EventKind::End) return false;
            if (e.kind != EventKind::Text) {
                node = {Node::Kind::Other, e.range, event_};
                event_ = events.size();
                return true;
            }
            if (const CutRun* run = reader_.cut_run_at(event_)) {
                segment_ = run->first_segment;
                end_segment_ = run->end_segment;
                event_ = run->end;
                return next(node);
            }
            std::size_t end = event_ + 1;
            while (end < events.size() && events[end]->kind == EventKind::Text &&
                   events[end - 1]->range.end == events[end]->range.start)
                ++end;
            node = {Node::Kind::Text, {e.range.start, events[end - 1]->range.end}, 0};
            event_ = end;
            return true;
        }

    private:
        const Reader& reader_;
        std::size_t event_;
        std::uint32_t segment_ = 0, end_segment_ = 0;
    };

    // The links and blocks that may take a group, and the text runs holding inline sections.
    // Most events are passed by a test of their kind, or of the bit of their tag's kind. Kept out
    // of line, so that the loop over every event is compiled on its own, its values in registers.
    [[gnu::noinline]] void index() {
        const std::span<const Event* const> events = events_;  // a copy the loop keeps at hand
        // About as many as a note full of groups has of each, so that the lists are not regrown
        // a dozen times each.
        out_.groups.reserve(events.size() / 32);
        links_.reserve(events.size() / 32);
        blocks_.reserve(events.size() / 32);
        cut_run_starts_.assign(events.size(), false);
        for (std::size_t i = 0; i < events.size(); ++i) {
            const Event& e = *events[i];
            // Tags first: they are most of the events.
            if (e.kind == EventKind::Start || e.kind == EventKind::End) {
                const std::uint32_t bit = kind_bit(e.tag.kind);
                if ((bit & indexed_kinds) == 0) continue;
                if (e.kind == EventKind::Start)
                    tag_start(i, bit);
                else
                    tag_end(i, bit);
            } else if (e.kind == EventKind::Text) {
                // No "}#" starts before the text's end: the run holding it holds no section.
                if (e.range.end > next_section_end_) i = text_run(i);
            }
        }
    }

    // A link, image, block or raw block starting at event `i`. A link's end is found when it is
    // asked for; paragraphs and headings nest in none of the others, so the block started last
    // is the one an end closes.
    void tag_start(std::size_t i, std::uint32_t bit) {
        if ((bit & block_kinds) != 0) {
            block_open_ = may_open_block_group(i);
            if (block_open_) blocks_.push_back({i, events_.size()});
        } else if ((bit & link_kinds) != 0) {
            if (may_take_link_group(*events_[i])) links_.push_back(i);
        } else {
            ++raw_;
        }
    }

    // A block's or raw block's end at event `i` (a link's end is passed).
    void tag_end(std::size_t i, std::uint32_t bit) {
        if ((bit & block_kinds) != 0) {
            if (block_open_) blocks_.back().end = i;
            block_open_ = false;
        } else if ((bit & raw_kinds) != 0 && raw_ > 0) {
            --raw_;
        }
    }

    // The run of touching text events holding event `i`, cut unless it is raw text; the run's
    // last event.
    [[gnu::noinline]] std::size_t text_run(std::size_t i) {
        if (raw_ > 0) return run_end(i) - 1;
        std::size_t first = i;
        while (first > 0 && events_[first - 1]->kind == EventKind::Text &&
               events_[first - 1]->range.end == events_[first]->range.start)
            --first;
        const std::size_t end = run_end(i);
        cut(first, end);
        return end - 1;
    }

    // The end of the link or image starting at event `start`: links and images nest in one
    // another, so it is the first end of either kind that closes as many as were opened.
    std::size_t link_end(std::size_t start) const {
        std::size_t open = 1;
        for (std::size_t i = start + 1; i < events_.size(); ++i) {
            const Event& e = *events_[i];
            if (e.kind != EventKind::Start && e.kind != EventKind::End) continue;
            if ((kind_bit(e.tag.kind) & link_kinds) == 0) continue;
            if (e.kind == EventKind::Start)
                ++open;
            else if (--open == 0)
                return i;
        }
        return events_.size();
    }

    // The end of the run of touching text events from `first` on.
    std::size_t run_end(std::size_t first) const {
        std::size_t end = first + 1;
        while (end < events_.size() && events_[end]->kind == EventKind::Text &&
               events_[end - 1]->range.end == events_[end]->range.start)
            ++end;
        return end;
    }

    // Whether a group may follow the link or image that event `link` starts.
    bool may_take_link_group(const Event& link) const { return may_open_group(source_, link.range.end); }

    // Whether the paragraph or heading event `start` starts opens with a text a group may open.
    bool may_open_block_group(std::size_t start) const {
        if (start + 1 >= events_.size() || events_[start + 1]->kind != EventKind::Text) return false;
        return may_open_group(source_, events_[start + 1]->range.start);
    }

    // The run of events [first, end), when it holds inline sections, into segments, its sections
    // into groups.
    void cut(std::size_t first, std::size_t end) {
        const ByteRange range{events_[first]->range.start, events_[end - 1]->range.end};
        // Runs come in the order of the source: the next "}#" at or after the run's start is
        // found by a search that moves on only, so the note is searched once in all.
        if (next_section_end_ <= range.start) next_section_end_ = source_.find("}#", range.start);
        if (next_section_end_ == npos || next_section_end_ + 2 > range.end) return;
        const std::string_view text = source_.substr(range.start, range.end - range.start);
        // The sections in order, as vantle_ext::cut_inline_sections finds them, their items
        // read in place.
        if (cut_runs_.empty()) {
            // Room for as many runs as a note full of sections has, each in about three segments.
            cut_runs_.reserve(events_.size() / 32);
            segments_.reserve(events_.size() / 32 * 3);
        }
        CutRun run{first, end, static_cast<std::uint32_t>(segments_.size()), 0};
        const std::size_t base = range.start;
        std::size_t p = 0;
        while (p < text.size()) {
            auto found = md_ext_attr::extend_attr::next_inline_section({text.substr(p), p, 1}, items_);
            if (!found) break;
            const std::size_t start = p + found->start;
            if (start > p) segments_.push_back({{base + p, base + start}, false});
            const ByteRange whole{base + start, base + p + found->end};
            const auto& inner = found->inner;
            segments_.push_back({whole, true});
            HostedGroup& group = out_.groups.emplace_back(ContainerKind::ExtSpan, whole,
                                                          ByteRange{base + inner.offset, base + inner.end_offset()});
            ext_attrs::normalize_ext_items_into(group.ext, items_, whole.start, whole.end);
            p += found->end;
            // Every section ends in "}#": without one more in the run, the run holds no more.
            next_section_end_ = source_.find("}#", base + p);
            if (next_section_end_ == npos || next_section_end_ + 2 > range.end) break;
        }
        // What follows the run is searched from its end on: the runs after it start there or later.
        if (next_section_end_ < range.end) next_section_end_ = source_.find("}#", range.end);
        if (run.first_segment == segments_.size()) return;
        if (p < text.size()) segments_.push_back({{base + p, base + text.size()}, false});
        run.end_segment = static_cast<std::uint32_t>(segments_.size());
        cut_runs_.push_back(run);
        cut_run_starts_[first] = true;
    }

    // The cut run starting at event `first`, if any.
    const CutRun* cut_run_at(std::size_t first) const {
        if (!cut_run_starts_[first]) return nullptr;
        auto it = std::lower_bound(cut_runs_.begin(), cut_runs_.end(), first,
                                   [](const CutRun& r, std::size_t i) { return r.first < i; });
        return it != cut_runs_.end() && it->first == first ? &*it : nullptr;
    }

    // A group right after the link or image starting at event `start`.
    void link_group(std::size_t start) {
        const Event& link = *events_[start];
        const std::size_t u = link.range.end;
        auto found = vantle_ext::match_inline_extras(source_.substr(u));
        if (!found) return;
        const std::size_t m = u + found->end;
        const std::size_t group_start = u + found->cont_start - 1;
        if (!vantle_ext::read_items_of_group(source_.substr(group_start, m - group_start), items_)) return;
        HostedGroup& group = out_.groups.emplace_back(ast::container_kind(link.tag.kind), link.range);
        ext_attrs::normalize_ext_items_into(group.ext, items_, group_start, m);
        group.ext.consumed_range = {u, m};
        // The texts after the link must hold the whole group.
        bool any = false;
        std::size_t front_start = 0, back_end = 0;
        Children after(*this, link_end(start) + 1);
        for (Node node; after.next(node);) {
            if (node.kind != Node::Kind::Text || node.range.start >= m) break;
            if (node.range.end <= u) continue;
            if (!any) front_start = node.range.start;
            any = true;
            back_end = node.range.end;
        }
        if (!any || front_start > u || back_end < m) out_.groups.pop_back();
    }

    // A group opening the paragraph or heading blocks_[b]; false when it is a group-only
    // paragraph whose group the next node may merge with its own.
    bool block_group(std::size_t b) {
        const Span span = blocks_[b];
        if (span.grouped) return true;
        Children children(*this, span.start + 1);
        Node f;
        if (!children.next(f) || f.kind != Node::Kind::Text) return true;
        const ByteRange fr = f.range;
        auto found = vantle_ext::match_block_extras(source_.substr(fr.start, fr.end - fr.start));
        if (!found) return true;
        const std::size_t k = fr.start + found->end;
        const std::size_t group_start = fr.start + found->cont_start - 1;
        const std::size_t group_end = fr.start + found->cont_end + 1;
        if (!vantle_ext::read_items_of_group(source_.substr(group_start, group_end - group_start), items_)) return true;
        HostedGroup& group = out_.groups.emplace_back();
        ext_attrs::normalize_ext_items_into(group.ext, items_, group_start, group_end);
        group.ext.consumed_range = {fr.start, k};

        Node second;
        const bool more = children.next(second);
        if (!more && base::text::trim(source_.substr(k, fr.end - k)).empty()) {
            // Only a group: it goes to the container after the paragraph, which is removed.
            const Lone lone = give_to_next(b, group);
            if (lone != Lone::Given) {
                out_.groups.pop_back();
                return lone == Lone::Dropped;
            }
            const ByteRange hidden = block_range(span);
            if (hidden.end > hidden.start) out_.hidden_ranges.push_back(hidden);
            return true;
        }
        std::size_t consumed_end = k;
        if (k >= fr.end && more && second.kind == Node::Kind::Other) {
            const Event& after = *events_[second.event];
            if (after.kind == EventKind::SoftBreak || after.kind == EventKind::HardBreak)
                consumed_end = after.range.end;
        }
        group.ext.consumed_range = {fr.start, consumed_end};
        group.host = ast::container_kind(events_[span.start]->tag.kind);
        group.host_range = block_range(span);
        return true;
    }

    // What becomes of the group of a group-only paragraph.
    enum class Lone : std::uint8_t { Given, Dropped, LeftToTree };

    // The group of the group-only paragraph blocks_[b] given to the container after it, which
    // becomes `group`'s host.
    Lone give_to_next(std::size_t b, HostedGroup& group) {
        Children after(*this, blocks_[b].end + 1);
        Node next;
        if (!after.next(next) || next.kind == Node::Kind::Text) return Lone::Dropped;
        if (next.kind == Node::Kind::Section) return Lone::LeftToTree;
        const Event& target = *events_[next.event];
        if (target.kind != EventKind::Start) return Lone::Dropped;
        const ContainerKind kind = ast::container_kind(target.tag.kind);
        if (kind == ContainerKind::Link || kind == ContainerKind::Image) return Lone::LeftToTree;
        if (kind == ContainerKind::Paragraph || kind == ContainerKind::Heading) {
            // Blocks hold no blocks: the next block in order is the target, unless it opens
            // with no group and so was kept out.
            if (b + 1 < blocks_.size() && blocks_[b + 1].start == next.event) blocks_[b + 1].grouped = true;
        }
        group.host = kind;
        group.host_range = target.range;
        return Lone::Given;
    }

    // The block's range in the tree: a paragraph opening a list item covers everything below it.
    ByteRange block_range(const Span& span) const {
        const std::size_t start = span.start;
        ByteRange range = events_[start]->range;
        if (start == 0 || !events_[start]->is_start(TagKind::Paragraph) || !events_[start - 1]->is_start(TagKind::Item))
            return range;
        for (std::size_t i = start + 1; i < span.end && i < events_.size(); ++i) {
            if (events_[i]->kind != EventKind::End) range = cover(range, events_[i]->range);
        }
        return range;
    }

    std::string_view source_;
    std::span<const Event* const> events_;
    std::vector<std::size_t> links_;    // the links' and images' start events, in order
    std::vector<Span> blocks_;          // in order of their starts
    std::vector<CutRun> cut_runs_;      // in order
    std::vector<bool> cut_run_starts_;  // by event: whether a cut run starts there
    std::vector<Segment> segments_;
    std::vector<md_ext_attr::extend_attr::Item> items_;  // the items of the group being read
    std::size_t next_section_end_ = 0;                   // where the next "}#" is, as far as known; npos for none
    std::size_t raw_ = 0;                                // open code, HTML and metadata blocks
    bool block_open_ = false;                            // the last block started is in blocks_ and open
    EventGroups out_;
};

}  // namespace

std::optional<EventGroups> read_event_groups(std::string_view source, std::span<const md_parser::Event* const> events) {
    return Reader(source, events).read();
}

}  // namespace md_ast::event_groups
