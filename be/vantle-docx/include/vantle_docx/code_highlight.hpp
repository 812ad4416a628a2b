#pragma once
// Code blocks split into coloured pieces per line with the built-in grammars and a light theme.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_docx::code_highlight {

struct HighlightedSpan {
    std::string text;                  // without line breaks
    std::optional<std::string> color;  // "RRGGBB"; none for a transparent foreground
    bool bold = false;
    bool italic = false;
};

// A highlighted block kept compactly, as spans over the code it was made from (where each starts
// and a look index, a few bytes a span), so that a block of many lines costs little beyond its
// code; each line is handed out as spans when asked for. The block refers to the code, which must
// outlive it unchanged.
class HighlightedBlock {
public:
    explicit HighlightedBlock(std::string_view code) noexcept : code_(code) {}

    std::string background;  // "RRGGBB"

    std::size_t line_count() const noexcept { return line_ends_.size(); }
    // The spans of line `index` (below line_count()), none for a line without text.
    std::vector<HighlightedSpan> line(std::size_t index) const;

    // Filled by the highlighter: a piece of the code in a look (a slice of it after the piece
    // before, with only line breaks between them, and ending in none), joined to the span before
    // it on the same line when that has the same look (false, keeping nothing, when the piece is
    // no such slice or the block already has 65,536 looks); then the end of each line.
    bool add_span(std::string_view text, std::optional<std::uint32_t> rgb, bool bold, bool italic);
    void end_line();

private:
    struct Look {
        std::uint32_t rgb = 0;
        bool has_colour = false, bold = false, italic = false;
        friend bool operator==(const Look&, const Look&) = default;
    };
    bool follows_last_span(std::string_view text) const;
    // A span ends where the next one starts, less the line breaks between them; the last at end_.
    std::string_view span_text(std::uint32_t index) const;

    std::string_view code_;
    std::uint32_t end_ = 0;                   // of the last span, in code_
    std::vector<Look> looks_;                 // the distinct looks, a few per theme
    std::vector<std::uint32_t> span_starts_;  // in code_
    std::vector<std::uint16_t> span_looks_;   // in looks_
    std::vector<std::uint32_t> line_ends_;    // one past each line's last span
};

// The language word as looked up: first word, ASCII lower case, common aliases resolved.
std::string lookup_token(std::string_view language);

// None when there is no language, no grammar for it (or only plain text), no theme, the
// highlighter fails on any line, or the code exceeds 4 GiB. The block refers to `code`.
std::optional<HighlightedBlock> highlight_block(std::optional<std::string_view> language, std::string_view code);

}  // namespace vantle_docx::code_highlight
