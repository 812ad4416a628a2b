#pragma once
// The text of a leaf block as one string (lines joined by "\n", leading white space of
// paragraph lines removed) with the way back to source offsets.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "block_tree.hpp"

namespace md_parser::detail {

class Content {
public:
    Content() = default;
    // The content reads `lines` in place: they must stay unchanged while it is used.
    Content(std::string_view source, std::span<const Segment> lines, bool keep_trailing_space, bool join_lines = true) {
        assign(source, lines, keep_trailing_space, join_lines);
    }
    // Re-targets the content; its buffers are kept for reuse.
    void assign(std::string_view source, std::span<const Segment> lines, bool keep_trailing_space,
                bool join_lines = true) {
        // Most leaf blocks are one line, whose text is a slice of the source: that is set here,
        // in the caller.
        if (lines.size() == 1 && join_lines) {
            assign_line(source, lines.data(), keep_trailing_space);
        } else {
            assign_lines(source, lines, keep_trailing_space, join_lines);
        }
    }

    std::string_view text() const noexcept { return text_; }
    // Source offset of the content byte at `v` (a start position).
    std::size_t source_start(std::size_t v) const { return identity_ ? base_ + v : mapped_start(v); }
    // Source offset for an end position `v`; right after a joined "\n" it is the line end's end.
    // (Joined line ends of a slice of the source are the source's own "\n".)
    std::size_t source_end(std::size_t v) const { return identity_ ? base_ + v : mapped_end(v); }
    // Whether [a, b) of the content is the same bytes in the source (one line, no transformation).
    bool borrowable(std::size_t a, std::size_t b) const { return identity_ || within_line(a, b); }
    // A view of [a, b) that points into the source when possible.
    std::string_view source_view(std::size_t a, std::size_t b) const {
        return identity_ ? source_.substr(base_ + a, b - a) : mapped_view(a, b);
    }
    // source_view(a, b), with the range from source_start(a) to source_end(b) in `range`.
    std::string_view source_span(std::size_t a, std::size_t b, Range& range) const {
        if (identity_) {
            range = Range{base_ + a, base_ + b};
            return source_.substr(base_ + a, b - a);
        }
        return mapped_span(a, b, range);
    }
    // Number of lines that begin before content offset `v`.
    std::uint32_t lines_before(std::size_t v) const;

private:
    // The content of the one line `seg`. The buffers are left as they are: content that is a
    // slice of the source never reads them.
    void assign_line(std::string_view source, const Segment* seg, bool keep_trailing_space) {
        source_ = source;
        identity_ = true;
        segs_ = seg;
        count_ = 1;
        std::size_t end = seg->end();
        if (!keep_trailing_space) {
            while (end > seg->start() && (source[end - 1] == ' ' || source[end - 1] == '\t')) --end;
        }
        last_end_ = end;
        base_ = seg->start();
        text_ = std::string_view(source.data() + base_, end - base_);
    }
    void assign_lines(std::string_view source, std::span<const Segment> lines, bool keep_trailing_space,
                      bool join_lines);
    // Line `i` ends here: the last line's end is trimmed of trailing white space unless kept.
    std::size_t line_end(std::size_t i) const { return i + 1 == count_ ? last_end_ : segs_[i].end(); }
    // Content offset where line `i` begins.
    std::size_t line_start(std::size_t i) const { return identity_ ? segs_[i].start() - base_ : vstarts_[i]; }
    std::size_t segment_at(std::size_t v) const;
    // The same answers for content copied out of several lines.
    std::size_t mapped_start(std::size_t v) const;
    std::size_t mapped_end(std::size_t v) const;
    bool within_line(std::size_t a, std::size_t b) const;
    std::string_view mapped_view(std::size_t a, std::size_t b) const;
    std::string_view mapped_span(std::size_t a, std::size_t b, Range& range) const;

    std::string_view source_;
    std::string owned_;
    std::string_view text_;
    bool identity_ = false;  // text_ is a slice of source_
    std::size_t base_ = 0;   // source offset of text_[0] when identity_
    const Segment* segs_ = nullptr;
    std::size_t count_ = 0;
    std::size_t last_end_ = 0;
    std::vector<std::size_t> vstarts_;   // content offsets of the line starts, unless identity_
    mutable std::size_t line_hint_ = 0;  // the line segment_at() found last, unless identity_
};

// Parses link reference definitions at the start of `content` into the tree's table
// (first definition of a label wins). Returns the number of content bytes they take.
std::size_t parse_reference_definitions(const Content& content, BlockTree& tree);

}  // namespace md_parser::detail
