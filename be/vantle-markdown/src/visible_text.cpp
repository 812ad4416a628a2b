/*
 * Flattens Markdown into plain text, link targets included, and maps hits in that text back to the
 * source. A projector takes the parser's events in order, appends their text to one string and
 * records segments that pair a visible byte range with a source range. Separating newlines are
 * added outside the segments, so parts of the text may belong to none. The mapping finds the
 * segments under a hit by binary search, which relies on their being appended in visible order.
 */
#include "vantle_markdown/visible_text.hpp"

#include <algorithm>
#include <utility>

#include "md_parser/parser.hpp"
#include "vantle_markdown/parser_options.hpp"

namespace vantle_markdown::visible_text {

namespace {

using md_parser::EventKind;
using md_parser::TagKind;

class Projector {
public:
    // Writes the newline owed after a closed block, delayed until more content comes, so a final
    // paragraph leaves no trailing newline and the ends of an item and its list together give one.
    // The flag stays set here; `add` clears it.
    void separate() {
        if (separator_pending_ && !doc_.text.empty() && doc_.text.back() != '\n') doc_.text += '\n';
    }

    // Text events pass true as the last argument, so an empty one leaves no segment; an empty code
    // span still gets one of zero width.
    void add(std::string_view text, md_parser::Range source, VisibleKind kind, bool only_when_non_empty) {
        std::size_t start = doc_.text.size();
        doc_.text += text;
        if (!only_when_non_empty || !text.empty()) {
            // A source end before its start is raised to the start, so the unsigned subtraction in
            // `source_offset` cannot wrap.
            doc_.segments.push_back({std::nullopt, std::nullopt, start, doc_.text.size(), source.start,
                                     std::max(source.start, source.end), kind});
        }
        separator_pending_ = false;
    }

    void on_event(const md_parser::Event& e) {
        switch (e.kind) {
            case EventKind::Start: return on_start(e);
            case EventKind::End: return on_end(e);
            case EventKind::Text: {
                separate();
                VisibleKind kind = in_metadata_     ? VisibleKind::Meta
                                   : in_code_block_ ? VisibleKind::Code
                                                    : VisibleKind::Text;
                return add(e.text.view(), e.range, kind, true);
            }
            case EventKind::Code: separate(); return add(e.text.view(), e.range, VisibleKind::Code, false);
            case EventKind::SoftBreak: separate(); return add(" ", e.range, VisibleKind::Text, false);
            case EventKind::HardBreak: separate(); return add("\n", e.range, VisibleKind::Text, false);
            default: return;  // math, raw HTML, footnote references, rules, task markers
        }
    }

    VisibleDocument finish() && { return std::move(doc_); }

private:
    void on_start(const md_parser::Event& e) {
        switch (e.tag.kind) {
            case TagKind::CodeBlock:
                in_code_block_ = true;
                separator_pending_ = false;
                return;
            case TagKind::MetadataBlock:
                in_metadata_ = true;
                separator_pending_ = false;
                return;
            case TagKind::Link:
            case TagKind::Image: {
                separate();
                if (!e.tag.dest_url().empty()) {
                    add(e.tag.dest_url().view(), e.range,
                        e.tag.kind == TagKind::Link ? VisibleKind::LinkUrl : VisibleKind::ImgPath, false);
                    // The link's end is not known yet. The URL's segment is remembered by index,
                    // not by pointer, because the vector may move its segments as it grows.
                    links_.emplace_back(e.range.start, doc_.segments.size() - 1);
                } else {
                    links_.emplace_back(e.range.start, doc_.segments.empty() ? 0 : doc_.segments.size() - 1);
                }
                separator_pending_ = false;
                return;
            }
            default: return;
        }
    }

    void on_end(const md_parser::Event& e) {
        switch (e.tag.kind) {
            case TagKind::Paragraph:
            case TagKind::Heading:
            case TagKind::BlockQuote:
            case TagKind::HtmlBlock:
            case TagKind::List:
            case TagKind::Item:
            case TagKind::FootnoteDefinition:
            case TagKind::Table:
            case TagKind::TableHead:
            case TagKind::TableRow:
            case TagKind::TableCell: separator_pending_ = true; return;
            case TagKind::CodeBlock:
            case TagKind::MetadataBlock:
                // The closing newline is written at once here, not left pending: "a" becomes
                // "a\n", while "a\n" and an empty text stay as they are.
                if (!doc_.text.empty() && doc_.text.back() != '\n') doc_.text += '\n';
                (e.tag.kind == TagKind::CodeBlock ? in_code_block_ : in_metadata_) = false;
                separator_pending_ = false;
                return;
            case TagKind::Link:
            case TagKind::Image: {
                if (links_.empty()) return;
                // The innermost open link or image closes first, so an image inside a link takes
                // its own entry and leaves the link's for the later end.
                auto [start, index] = links_.back();
                links_.pop_back();
                if (index < doc_.segments.size()) {
                    doc_.segments[index].link_start = start;
                    doc_.segments[index].link_end = e.range.end;
                }
                return;
            }
            default: return;
        }
    }

    VisibleDocument doc_;
    std::vector<std::pair<std::size_t, std::size_t>> links_;  // (source start, segment index)
    bool in_code_block_ = false;
    bool in_metadata_ = false;
    bool separator_pending_ = false;
};

// The segment a visible offset falls in, else the last one ending at or before it.
const VisibleSegment* segment_at(const std::vector<VisibleSegment>& segments, std::size_t offset) {
    // First segment whose end lies beyond the offset.
    auto it = std::upper_bound(segments.begin(), segments.end(), offset,
                               [](std::size_t o, const VisibleSegment& s) { return o < s.visible_end; });
    // An offset between segments falls back to the one before. With segments [0, 3) and [4, 7),
    // offset 3 finds the second by its end, but that starts at 4, so the first is returned. An
    // offset before the first segment gives null.
    if (it != segments.end() && it->visible_start <= offset) return &*it;
    if (it == segments.begin()) return nullptr;
    return &*std::prev(it);
}

// A verbatim segment maps byte for byte, held within its source range: with visible 10 to 15 from
// source 20 to 25, offset 12 gives 22 and offset 17 gives 25. Any other segment maps as a whole to
// its source start.
std::size_t source_offset(const VisibleSegment& s, std::size_t offset) {
    if (!s.verbatim()) return s.source_start;
    std::size_t delta = offset >= s.visible_start ? offset - s.visible_start : 0;
    return s.source_start + std::min(delta, s.source_end - s.source_start);
}

}  // namespace

std::string_view kind_name(VisibleKind kind) {
    switch (kind) {
        case VisibleKind::Text: return "text";
        case VisibleKind::Code: return "code";
        case VisibleKind::LinkUrl: return "link-url";
        case VisibleKind::ImgPath: return "img-path";
        case VisibleKind::Meta: return "meta";
    }
    return "";
}

VisibleDocument extract_visible_document(std::string_view markdown) {
    Projector projector;
    md_parser::Parser parser(markdown, note_extension_options());
    while (md_parser::Event* event = parser.next_event()) projector.on_event(*event);
    return std::move(projector).finish();
}

// Gives unparsed text the same shape: one segment whose visible and source offsets coincide. An
// empty text gets no segment, so `map_text_hit` finds nothing in it.
VisibleDocument visible_document_identity(std::string_view text) {
    VisibleDocument doc{std::string(text), {}};
    if (!text.empty())
        doc.segments.push_back({std::nullopt, std::nullopt, 0, text.size(), 0, text.size(), VisibleKind::Text});
    return doc;
}

// The hit is the half-open range [start, end); an empty or reversed one gives nothing. Link range
// and kind come from the first segment, even when the hit runs on into others.
std::optional<TextHitMapping> map_text_hit(const VisibleDocument& doc, std::size_t start, std::size_t end) {
    if (doc.segments.empty() || start >= end) return std::nullopt;
    const VisibleSegment* first = segment_at(doc.segments, start);
    const VisibleSegment* last = segment_at(doc.segments, end - 1);
    if (!first || !last) return std::nullopt;
    std::size_t source_start = source_offset(*first, start);
    // The last byte is mapped and one added, since `end` itself may already lie in the next
    // segment. A hit inside one non-verbatim segment starting at source 30 thus becomes 30 to 31.
    // The maximum keeps the end from falling before the start.
    std::size_t source_end = std::max(source_offset(*last, end - 1) + 1, source_start);
    return TextHitMapping{first->link_start, first->link_end, source_start, source_end, first->kind};
}

}  // namespace vantle_markdown::visible_text
