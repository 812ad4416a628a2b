#pragma once
// What a reader sees of a note, with segments tying each run of visible text to the source
// range it came from, and the mapping of a hit in the visible text back to the source: the
// readable domain of the text search. Offsets are UTF-8 bytes; the document owns its text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_markdown::visible_text {

enum class VisibleKind : std::uint8_t { Text, Code, LinkUrl, ImgPath, Meta };

// "text", "code", "link-url", "img-path", "meta".
std::string_view kind_name(VisibleKind kind);

struct VisibleSegment {
    std::optional<std::size_t> link_start;  // the link or image this segment names
    std::optional<std::size_t> link_end;
    std::size_t visible_start = 0, visible_end = 0;
    std::size_t source_start = 0, source_end = 0;
    VisibleKind kind = VisibleKind::Text;

    // Visible and source lengths agree, so offsets inside map one to one.
    bool verbatim() const noexcept { return visible_end - visible_start == source_end - source_start; }
    friend bool operator==(const VisibleSegment&, const VisibleSegment&) = default;
};

struct VisibleDocument {
    std::string text;
    std::vector<VisibleSegment> segments;  // increasing, not overlapping; gaps are separators
};

struct TextHitMapping {
    std::optional<std::size_t> link_start;
    std::optional<std::size_t> link_end;
    std::size_t source_start = 0, source_end = 0;
    VisibleKind kind = VisibleKind::Text;
    friend bool operator==(const TextHitMapping&, const TextHitMapping&) = default;
};

// The visible text of a Markdown note.
VisibleDocument extract_visible_document(std::string_view markdown);
// Any other text: itself, as one text segment (none when empty).
VisibleDocument visible_document_identity(std::string_view text);
// The source range of the visible hit [start, end).
std::optional<TextHitMapping> map_text_hit(const VisibleDocument& doc, std::size_t start, std::size_t end);

}  // namespace vantle_markdown::visible_text
