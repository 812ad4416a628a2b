#pragma once
// What the DOM writer and the string writer share: source-sync values, code block classes,
// footnote numbering and deferral, URL escaping and image alternative text.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/hash/text_map.hpp"
#include "md_parser/event.hpp"
#include "vantle_markdown/dom_writer.hpp"

namespace vantle_markdown::writer {

using dom_writer::DomWriterOptions;
using md_parser::Event;
using md_parser::Range;

// data-sp, then (unless range_only) data-line and data-hash, as the mapper answers, each given to
// `add(name, value)`; the value's text lasts for that call. Written in place: an element's values
// cost no allocation.
template <class Add>
void sync_values(const DomWriterOptions& options, Range range, bool range_only, Add&& add) {
    const auto* mapper = options.span_mapper;
    if (mapper == nullptr) return;
    char buffer[48];  // two decimal 64-bit numbers and a comma
    auto number = [&](char* at, std::uint64_t value, int base) {
        return std::to_chars(at, buffer + sizeof buffer, value, base).ptr;
    };
    if (options.sync_span) {
        if (auto sp = mapper->data_sp_range(range.start, range.end)) {
            char* end = number(buffer, sp->first, 10);
            *end++ = ',';
            end = number(end, sp->second, 10);
            add(std::string_view("data-sp"), std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
        }
    }
    if (range_only) return;
    if (options.sync_line) {
        if (auto line = mapper->line_pos(range.start)) {
            const char* end = number(buffer, *line, 10);
            add(std::string_view("data-line"), std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
        }
    }
    if (options.sync_hash) {
        if (auto hash = mapper->hash_code(range.start, range.end)) {
            const char* end = number(buffer, *hash, 16);
            add(std::string_view("data-hash"), std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
        }
    }
}

// ` data-sp="a,b"` injected into a raw HTML line's first tag, when sync_span is on. The
// block's range is asked first and cleared once it has been used.
std::optional<std::string> inject_data_sp(const DomWriterOptions& options, std::string_view html,
                                          std::optional<Range>& html_block_range, Range own);

// The data-meta and class values of a fenced code block, unescaped; each empty where the block
// has none. The strings keep their memory from block to block.
struct FencedCodeValues {
    std::string data_meta;
    std::string class_name;
};
void fenced_code_values(std::string_view info, FencedCodeValues& values);

// The class of a block quote of each alert kind, by the kind's value.
inline constexpr std::string_view alert_classes[] = {"markdown-alert-note", "markdown-alert-tip",
                                                     "markdown-alert-important", "markdown-alert-warning",
                                                     "markdown-alert-caution"};
constexpr std::string_view alert_class(md_parser::AlertKind kind) {
    return alert_classes[static_cast<std::size_t>(kind)];
}
// The style of a table cell of each alignment, by the alignment's value; none without one.
inline constexpr std::string_view alignment_styles[] = {"", "text-align: left", "text-align: center",
                                                        "text-align: right"};
constexpr std::string_view alignment_style(md_parser::Alignment alignment) {
    return alignment_styles[static_cast<std::size_t>(alignment)];
}

// Safe URL bytes pass; the others are percent-encoded. `amp` and `apos` are what the
// ampersand and the apostrophe become.
void escape_url(std::string& out, std::string_view url, std::string_view amp, std::string_view apos);

// A destination as an href or src value of the DOM, which escapes the value itself, appended.
void append_dom_url(std::string& out, std::string_view url);

// Footnote numbers in order of first sight, from 1.
class FootnoteNumbers {
public:
    std::uint64_t number(std::string_view label);
    // How many labels are numbered.
    std::uint64_t count() const { return numbers_.size(); }

private:
    base::hash::TextMap<std::uint64_t> numbers_;
};

// Events pulled one at a time; an event lasts until the next call and may be moved from.
class EventSource {
public:
    virtual Event* next() = 0;

protected:
    ~EventSource() = default;
};

// The stream a writer reads: the document's events, then each deferred definition's list.
class EventStream {
public:
    explicit EventStream(std::span<Event> events) : events_(events) {}
    explicit EventStream(EventSource& source) : source_(&source) {}
    Event* next() {
        if (source_ != nullptr) return source_->next();
        return pos_ < events_.size() ? &events_[pos_++] : nullptr;
    }
    void reset(std::span<Event> events) {
        source_ = nullptr;
        events_ = events;
        pos_ = 0;
    }

private:
    EventSource* source_ = nullptr;
    std::span<Event> events_;
    std::size_t pos_ = 0;
};

// Footnote definitions held back until the end of the document, and written in the order of
// their labels' numbers. Every definition's events go into one list, so holding one costs no
// allocation of its own.
class DeferredFootnotes {
public:
    // Takes the definition starting at `start` and what follows it up to its end.
    void hold(Event& start, EventStream& stream, FootnoteNumbers& numbers);
    bool empty() const { return held_.empty(); }
    // The events of each definition held, given to `write` in the order of their labels'
    // numbers, those of one label in the order they came.
    template <class Write>
    void for_each_in_order(Write&& write) {
        if (!std::is_sorted(held_.begin(), held_.end(), number_less)) {
            std::stable_sort(held_.begin(), held_.end(), number_less);
        }
        for (const Held& h : held_) write(std::span(events_).subspan(h.begin, h.end - h.begin));
    }

private:
    // A definition: its label's number and where its events lie in `events_`.
    struct Held {
        std::uint64_t number;
        std::size_t begin, end;
    };
    static bool number_less(const Held& a, const Held& b) { return a.number < b.number; }

    std::vector<Event> events_;  // the definitions' events, one after another
    std::vector<Held> held_;     // in the order they came
};

// The alternative text of an image: consumes the events after its start up to its end.
std::string gather_alt_text(EventStream& stream, FootnoteNumbers& numbers, bool& ends_with_newline);

// &, <, >, " and ' as character references.
void escape_attr(std::string& out, std::string_view text);
// &, < and > as character references.
void escape_body(std::string& out, std::string_view text);

}  // namespace vantle_markdown::writer
