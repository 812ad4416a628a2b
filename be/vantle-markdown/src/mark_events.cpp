/*
 * Pairs of "==" in text events become inline HTML for a mark, which may span other inline events
 * but not a block boundary or a code block. Events are pushed in document order. While a mark is
 * open, what follows its opening waits in held_, until a closing marker or a block boundary
 * releases it. The caller ends with finish, or the events of a mark still open are never written
 * out.
 */
#include "mark_events.hpp"

#include <algorithm>

namespace vantle_markdown::mark_events {
namespace {

using md_parser::CowStr;
using md_parser::EventKind;
using md_parser::TagKind;

constexpr std::string_view marker = "==";

Event text_event(CowStr text, Range range) {
    Event e;
    e.kind = EventKind::Text;
    e.range = range;
    e.text = std::move(text);
    return e;
}

Event inline_html(std::string_view html, Range range) {
    Event e;
    e.kind = EventKind::InlineHtml;
    e.range = range;
    e.text = CowStr(html);
    return e;
}

// Decides where an open mark is given up. Any tag not listed counts as a block, so a new inline
// tag kind has to be added here or it would cut marks short. Code blocks can be listed as false
// because push handles their start and contents before asking.
bool is_block_boundary(const Event& e) {
    if (e.kind == EventKind::Rule) return true;
    if (e.kind != EventKind::Start && e.kind != EventKind::End) return false;
    switch (e.tag.kind) {
        case TagKind::Emphasis:
        case TagKind::Strong:
        case TagKind::Strikethrough:
        case TagKind::Superscript:
        case TagKind::Subscript:
        case TagKind::Link:
        case TagKind::Image:
        case TagKind::CodeBlock: return false;
        default: return true;
    }
}

void find_occurrences(std::string_view text, std::vector<std::size_t>& found) {
    found.clear();
    // Stepping by two keeps matches from overlapping: "===" yields only offset 0, "====" yields 0
    // and 2.
    for (std::size_t pos = text.find(marker); pos != std::string_view::npos; pos = text.find(marker, pos + 2)) {
        found.push_back(pos);
    }
}

bool is_char_boundary(std::string_view text, std::size_t pos) {
    // The end of the text is a boundary, anything past it is not. Elsewhere a byte of the form
    // 10xxxxxx continues a UTF-8 character.
    if (pos >= text.size()) return pos == text.size();
    return (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

// The opening and the closing "==" of a mark as written: as `<mark>` and `</mark>`, or as the
// text "==" again when the mark holds no text.
Event mark_open(bool empty, Range range) {
    return empty ? text_event(CowStr(marker), range) : inline_html("<mark>", range);
}
Event mark_close(bool empty, Range range) {
    return empty ? text_event(CowStr(marker), range) : inline_html("</mark>", range);
}

// A piece of the event's text: borrowed when the text is, owned otherwise.
CowStr piece_of(const CowStr& text, std::size_t from, std::size_t to) {
    // A view into an owned text would dangle: the event in split_text is destroyed on return,
    // while its pieces live on in the lists.
    std::string_view part = text.view().substr(from, to - from);
    return text.is_owned() ? CowStr::owned(part) : CowStr(part);
}

}  // namespace

void MarkRewriter::give_held(Event&& first, std::vector<Event>& out) {
    out.push_back(std::move(first));
    out.insert(out.end(), std::make_move_iterator(held_.begin()), std::make_move_iterator(held_.end()));
    held_.clear();
    pending_.reset();
}

void MarkRewriter::close_mark(std::vector<Event>& out, Range close) {
    // Empty pieces are never held, so "====" arrives here with an empty list, for which all_of is
    // true, and comes out as text again. A held event of another kind makes the mark count as
    // filled. This is worked out before give_held empties the list.
    const bool empty = std::all_of(held_.begin(), held_.end(),
                                   [](const Event& e) { return e.kind == EventKind::Text && e.text.empty(); });
    give_held(mark_open(empty, *pending_), out);
    out.push_back(mark_close(empty, close));
}

// For "a ==b== c" at source 10 to 19 the markers are at 2 and 5: "a " gets 10 to 12, the opening
// 12 to 14, "b" 14 to 15, the closing 15 to 17 and " c" 17 to 19.
void MarkRewriter::split_text(Event event, std::vector<Event>& out) {
    const CowStr& text = event.text;
    const std::string_view t = text.view();
    const std::size_t s = event.range.start;
    const std::size_t e = event.range.end;
    find_occurrences(t, found_);
    const std::vector<std::size_t>& found = found_;

    std::string_view slice;
    if (s <= e && is_char_boundary(source_, s) && is_char_boundary(source_, e) && e <= source_.size()) {
        slice = source_.substr(s, e - s);
    }
    // A text borrowed from its source range, as most are, has its markers where the source has.
    const bool same_bytes = slice.data() == t.data() && slice.size() == t.size();
    if (!same_bytes) find_occurrences(slice, source_found_);
    const std::vector<std::size_t>& source_found = same_bytes ? found : source_found_;
    // Markers are matched by order when the counts agree: in "&==x==" written as "&amp;==x==",
    // those at 1 and 4 take the source offsets 5 and 8. Otherwise text offsets are used, clamped
    // to the event's end. Pieces of a text whose length differs from its range take the whole
    // range.
    const bool exact_markers = source_found.size() == found.size();
    const bool exact_pieces = t.size() == e - s;

    auto marker_range = [&](std::size_t k) {
        if (exact_markers) return Range{s + source_found[k], s + source_found[k] + 2};
        std::size_t start = std::min(e, s + found[k]);
        return Range{start, std::min(e, start + 2)};
    };
    auto piece_range = [&](std::size_t a, std::size_t b) { return exact_pieces ? Range{s + a, s + b} : Range{s, e}; };

    std::size_t cursor = 0;
    for (std::size_t k = 0; k < found.size(); ++k) {
        const std::size_t o = found[k];
        // Pushed before pending_ changes, so the text ahead of a closing marker still lands inside
        // the mark.
        push_text_piece(out, piece_of(text, cursor, o), piece_range(cursor, o));
        const Range m = marker_range(k);
        cursor = o + 2;
        if (pending_) {
            close_mark(out, m);
        } else if (k + 1 < found.size()) {
            // A mark that closes in the same text, as most do, is written out at once: its one
            // piece held back by no list.
            const std::size_t close = found[++k];
            CowStr piece = piece_of(text, cursor, close);
            const Range piece_at = piece_range(cursor, close);
            cursor = close + 2;
            const bool empty = piece.empty();
            out.push_back(mark_open(empty, m));
            if (!empty) out.push_back(text_event(std::move(piece), piece_at));
            out.push_back(mark_close(empty, marker_range(k)));
        } else {
            // An unpaired last marker stays open, so the tail pushed after the loop goes to held_.
            pending_ = m;
        }
    }
    push_text_piece(out, piece_of(text, cursor, t.size()), piece_range(cursor, t.size()));
}

void MarkRewriter::flush_unclosed(std::vector<Event>& out) {
    if (pending_) give_held(text_event(CowStr(marker), *pending_), out);
}

void MarkRewriter::push_text_piece(std::vector<Event>& out, CowStr piece, Range range) {
    if (piece.empty()) return;
    Event& e = (pending_ ? held_ : out).emplace_back();
    e.range = range;
    e.text = std::move(piece);
}

void MarkRewriter::push(Event&& event, std::vector<Event>& out) {
    if (in_code_) {
        if (event.is_end(TagKind::CodeBlock)) in_code_ = false;
        out.push_back(std::move(event));
    } else if (event.is_start(TagKind::CodeBlock)) {
        flush_unclosed(out);
        out.push_back(std::move(event));
        in_code_ = true;
    } else if (is_block_boundary(event)) {
        flush_unclosed(out);
        out.push_back(std::move(event));
    } else if (event.kind == EventKind::Text) {
        if (!pending_ && event.text.view().find(marker) == std::string_view::npos) {
            out.push_back(std::move(event));
        } else {
            // With a mark open, text without a marker comes here too and is held back whole.
            split_text(std::move(event), out);
        }
    } else {
        (pending_ ? held_ : out).push_back(std::move(event));
    }
}

void MarkRewriter::finish(std::vector<Event>& out) { flush_unclosed(out); }

std::vector<Event> rewrite_mark_events(std::string_view source, std::vector<Event> events) {
    const bool any_marker = std::any_of(events.begin(), events.end(), [](const Event& e) {
        return e.kind == EventKind::Text && e.text.view().find(marker) != std::string_view::npos;
    });
    if (!any_marker) return events;
    std::vector<Event> out;
    out.reserve(events.size());
    MarkRewriter rewriter(source);
    for (Event& event : events) rewriter.push(std::move(event), out);
    rewriter.finish(out);
    return out;
}

}  // namespace vantle_markdown::mark_events
