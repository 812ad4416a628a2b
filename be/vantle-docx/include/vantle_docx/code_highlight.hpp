#pragma once
// Code blocks split into coloured pieces per line with the built-in grammars and a light theme.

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

struct HighlightedBlock {
    std::string background;  // "RRGGBB"
    std::vector<std::vector<HighlightedSpan>> lines;
};

// The language word as looked up: first word, ASCII lower case, common aliases resolved.
std::string lookup_token(std::string_view language);

// None when there is no language, no grammar for it (or only plain text), no theme, or the
// highlighter fails on any line.
std::optional<HighlightedBlock> highlight_block(std::optional<std::string_view> language, std::string_view code);

}  // namespace vantle_docx::code_highlight
