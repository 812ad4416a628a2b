#pragma once
// Code blocks split into coloured pieces per line with the built-in grammars and a light theme.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mem/chunked_store.hpp"

namespace vantle_docx::code_highlight {

struct HighlightedSpan {
    std::string text;                  // without line breaks
    std::optional<std::string> color;  // "RRGGBB"; none for a transparent foreground
    bool bold = false;
    bool italic = false;
};

// A highlighted block kept compactly, as spans over the code it was made from (a byte or two a
// span: its length, its look and any line breaks before it), so that a block of many lines costs
// little beyond its code; the lines are handed out in order, as spans. The block refers to the
// code, which must outlive it unchanged.
class HighlightedBlock {
public:
    explicit HighlightedBlock(std::string_view code) noexcept : code_(code) {}

    std::string background;  // "RRGGBB"

    std::size_t line_count() const noexcept { return line_count_; }

    // The lines from the first on.
    class LineReader {
    public:
        explicit LineReader(const HighlightedBlock& block) noexcept : block_(block) {}
        // The spans of the next line (none for a line without text); none after the last line.
        std::optional<std::vector<HighlightedSpan>> next();

    private:
        std::uint32_t read_number() noexcept;

        const HighlightedBlock& block_;
        std::size_t lines_read_ = 0;
        std::size_t record_ = 0;  // in records_
        std::uint32_t at_ = 0;    // in the code: the end of the span read last
    };
    LineReader lines() const noexcept { return LineReader(*this); }

    // Filled by the highlighter: a piece of the code in a look (a slice of it after the piece
    // before, with only line breaks between them, not empty and ending in none), joined to the
    // span before it on the same line when that has the same look (false, keeping nothing, when
    // the piece is no such slice or the block already has 65,536 looks); then the end of each line.
    bool add_span(std::string_view text, std::optional<std::uint32_t> rgb, bool bold, bool italic);
    void end_line();

private:
    struct Look {
        std::uint32_t rgb = 0;
        bool has_colour = false, bold = false, italic = false;
        friend bool operator==(const Look&, const Look&) = default;
    };
    struct Span {
        std::uint32_t start = 0, end = 0;  // in the code
        std::uint16_t look = 0;
    };
    bool follows_last_span(std::string_view text) const;
    void write_open_span();
    void write_number(std::uint32_t number);

    std::string_view code_;
    std::vector<Look> looks_;  // the distinct looks, a few per theme
    // Numbers of 7 bits a byte, the high bit set on all but a number's last byte. Each span is its
    // length, twice its look index plus one when line breaks come before it, then their count; a
    // zero ends a line. Kept in chunks, so that a long block's records are never copied as they
    // grow.
    base::mem::ChunkedStore<std::uint8_t, 12> records_;
    std::size_t line_count_ = 0;
    std::uint32_t written_end_ = 0;  // of the last span in records_
    // The span the next piece may join, written once another starts or its line ends.
    std::optional<Span> open_span_;
};

// The language word as looked up: first word, ASCII lower case, common aliases resolved.
std::string lookup_token(std::string_view language);

// None when there is no language, no grammar for it (or only plain text), no theme, the
// highlighter fails on any line, or the code exceeds 4 GiB. The block refers to `code`.
std::optional<HighlightedBlock> highlight_block(std::optional<std::string_view> language, std::string_view code);

}  // namespace vantle_docx::code_highlight
