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

// A highlighted block kept compactly (its text once, a few bytes a span) so that a block of many
// lines costs little more than its text; each line is handed out as spans when asked for.
class HighlightedBlock {
public:
    std::string background;  // "RRGGBB"

    std::size_t line_count() const noexcept { return line_ends_.size(); }
    // The spans of line `index` (below line_count()), none for a line without text.
    std::vector<HighlightedSpan> line(std::size_t index) const;

    // Filled by the highlighter: a piece of text (no line breaks) in a look, joined to the span
    // before it on the same line when that has the same look (false, keeping nothing, when the
    // block already has 65,536 looks); then the end of each line.
    bool add_span(std::string_view text, std::optional<std::uint32_t> rgb, bool bold, bool italic);
    void end_line();

private:
    struct Look {
        std::uint32_t rgb = 0;
        bool has_colour = false, bold = false, italic = false;
        friend bool operator==(const Look&, const Look&) = default;
    };
    std::string text_;
    std::vector<Look> looks_;                // the distinct looks, a few per theme
    std::vector<std::uint32_t> span_ends_;   // in text_
    std::vector<std::uint16_t> span_looks_;  // in looks_
    std::vector<std::uint32_t> line_ends_;   // one past each line's last span
};

// The language word as looked up: first word, ASCII lower case, common aliases resolved.
std::string lookup_token(std::string_view language);

// None when there is no language, no grammar for it (or only plain text), no theme, the
// highlighter fails on any line, or the code exceeds 4 GiB.
std::optional<HighlightedBlock> highlight_block(std::optional<std::string_view> language, std::string_view code);

}  // namespace vantle_docx::code_highlight
