#pragma once
// "==text==" as mark elements: pairs of "==" in text events become inline HTML
// "<mark>" and "</mark>" events; an unpaired "==" is given back as text at its block's end.

#include <optional>
#include <string_view>
#include <vector>

#include "md_parser/event.hpp"

namespace vantle_markdown::mark_events {

using md_parser::Event;
using md_parser::Range;

std::vector<Event> rewrite_mark_events(std::string_view source, std::vector<Event> events);

// The same rewrite, one event at a time in document order.
class MarkRewriter {
public:
    explicit MarkRewriter(std::string_view source) : source_(source) {}
    void push(Event&& event, std::vector<Event>& out);
    // True when push would pass this event on unchanged and alone, without holding anything
    // back; then it has taken note of it as push would. Inline: most events pass at a compare
    // or two. No mark is open inside a code block.
    bool passes(const Event& event) {
        using md_parser::EventKind;
        if (event.kind == EventKind::Text) {
            return in_code_ || (!pending_ && event.text.view().find("==") == std::string_view::npos);
        }
        if (pending_) return false;
        if (event.tag.kind == md_parser::TagKind::CodeBlock) {
            if (event.kind == EventKind::Start) in_code_ = true;
            if (event.kind == EventKind::End) in_code_ = false;
        }
        return true;
    }
    // Whether a mark is open, its closing "==" not yet found.
    bool holds_open_mark() const { return pending_.has_value(); }
    // What `passes` says of a text event known to hold no "=".
    bool passes_text_without_equals() const { return in_code_ || !pending_; }
    // Gives back a mark still open at the end.
    void finish(std::vector<Event>& out);

private:
    void split_text(Event event, std::vector<Event>& out);
    void close_mark(std::vector<Event>& out, Range close);
    // Gives an open mark back: the text "==" at its opening range, then the held-back events.
    void flush_unclosed(std::vector<Event>& out);
    // A non-empty piece of text as a text event, held back by an open mark or written out.
    void push_text_piece(std::vector<Event>& out, md_parser::CowStr piece, Range range);
    // The events of the open mark after `first` (the text "==" or "<mark>" it opens with) into
    // `out`, the list of held-back events emptied for the next mark.
    void give_held(Event&& first, std::vector<Event>& out);

    std::string_view source_;
    // The opening "==" of a mark waiting for its closing "==", and the events held back since.
    std::optional<Range> pending_;
    std::vector<Event> held_;
    // The offsets of "==" in a text and in its source range, kept for the next text.
    std::vector<std::size_t> found_, source_found_;
    bool in_code_ = false;
};

}  // namespace vantle_markdown::mark_events
