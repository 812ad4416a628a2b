#pragma once
// Media a post refers to: the recorded references, their materialised form, the
// classification of a source by its extension and the scans that find references.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vantle_publish_core::content_resources {

enum class ContentResourceKind : std::uint8_t { Image, Audio, Video, Other };
enum class ContentResourceVia : std::uint8_t { Image, Link };

std::string_view kind_name(ContentResourceKind kind);
std::string_view via_name(ContentResourceVia via);

struct ContentResourceRef {
    ContentResourceKind kind = ContentResourceKind::Other;
    std::string src;
    ContentResourceVia via = ContentResourceVia::Link;
    std::optional<std::string> alt;
    std::optional<std::string> title;
    friend bool operator==(const ContentResourceRef&, const ContentResourceRef&) = default;
};

struct ContentResource {
    ContentResourceKind kind = ContentResourceKind::Other;
    std::string src;
    ContentResourceVia via = ContentResourceVia::Link;
    std::string url;
    std::optional<std::string> alt;
    std::optional<std::string> title;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<bool> external;  // true or absent
    friend bool operator==(const ContentResource&, const ContentResource&) = default;
};

// Sources already recorded for one post.
using SeenSources = std::unordered_set<std::string>;

// The kind named by the source's last extension, or nothing for a source that is no tracked media.
std::optional<ContentResourceKind> classify_media_kind(std::string_view src);

// Appends a reference for every new quoted "$media:file" in the text.
void push_dollar_media_refs(std::string_view text, std::vector<ContentResourceRef>& out, SeenSources& seen);

struct RefDefinition {
    std::string dest;
    std::string title;  // empty when the definition has none
};

// Link reference definitions of a Markdown text by label (first definition of a label wins).
std::unordered_map<std::string, RefDefinition> extract_ref_def_map(std::string_view markdown);

}  // namespace vantle_publish_core::content_resources
