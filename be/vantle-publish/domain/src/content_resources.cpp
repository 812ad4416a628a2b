/*
 * Recognises media and download files by their extension and gathers references to them from text.
 * The scanner for quoted $media: references classifies each source it finds and appends those of a
 * known kind, using a caller-owned set to skip repeats. Link reference definitions are collected
 * separately, through the Markdown parser, into a map keyed by label. The name functions give the
 * text form of the enums.
 */
#include "vantle_publish_core/content_resources.hpp"

#include <algorithm>
#include <array>

#include "base/text/case.hpp"
#include "base/text/white_space.hpp"
#include "md_parser/parser.hpp"

namespace vantle_publish_core::content_resources {
namespace {

struct ExtensionKind {
    std::string_view ext;
    ContentResourceKind kind;
};

// Extensions are listed in lower case without the dot, because the lookup lowers its input and
// compares exactly. One that is not listed has no kind at all, which differs from Other.
constexpr std::array kExtensions{
    ExtensionKind{"jpg", ContentResourceKind::Image},  ExtensionKind{"jpeg", ContentResourceKind::Image},
    ExtensionKind{"png", ContentResourceKind::Image},  ExtensionKind{"gif", ContentResourceKind::Image},
    ExtensionKind{"webp", ContentResourceKind::Image}, ExtensionKind{"svg", ContentResourceKind::Image},
    ExtensionKind{"bmp", ContentResourceKind::Image},  ExtensionKind{"ico", ContentResourceKind::Image},
    ExtensionKind{"avif", ContentResourceKind::Image}, ExtensionKind{"mp3", ContentResourceKind::Audio},
    ExtensionKind{"wav", ContentResourceKind::Audio},  ExtensionKind{"ogg", ContentResourceKind::Audio},
    ExtensionKind{"m4a", ContentResourceKind::Audio},  ExtensionKind{"aac", ContentResourceKind::Audio},
    ExtensionKind{"flac", ContentResourceKind::Audio}, ExtensionKind{"mp4", ContentResourceKind::Video},
    ExtensionKind{"mov", ContentResourceKind::Video},  ExtensionKind{"mkv", ContentResourceKind::Video},
    ExtensionKind{"m4v", ContentResourceKind::Video},  ExtensionKind{"webm", ContentResourceKind::Video},
    ExtensionKind{"pdf", ContentResourceKind::Other},  ExtensionKind{"zip", ContentResourceKind::Other},
    ExtensionKind{"rar", ContentResourceKind::Other},  ExtensionKind{"tar", ContentResourceKind::Other},
    ExtensionKind{"gz", ContentResourceKind::Other},   ExtensionKind{"7z", ContentResourceKind::Other},
};

// Sizes the stack buffer used for lowering an extension. The assertion below stops the build if a
// longer extension is added without raising this number.
constexpr std::size_t kLongestExtension = 4;
static_assert(std::all_of(kExtensions.begin(), kExtensions.end(),
                          [](const ExtensionKind& e) { return e.ext.size() <= kLongestExtension; }));

constexpr std::string_view kMediaOpen = "\"$media:";

}  // namespace

std::string_view kind_name(ContentResourceKind kind) {
    switch (kind) {
        case ContentResourceKind::Image: return "image";
        case ContentResourceKind::Audio: return "audio";
        case ContentResourceKind::Video: return "video";
        case ContentResourceKind::Other: break;
    }
    return "other";
}

std::string_view via_name(ContentResourceVia via) { return via == ContentResourceVia::Image ? "image" : "link"; }

// Only the extension decides: "img/Photo.JPG?w=20" is cut to "img/Photo.JPG", then to "Photo.JPG",
// and "jpg" gives Image. The query goes first, so a slash or dot inside it cannot mislead the
// later searches.
std::optional<ContentResourceKind> classify_media_kind(std::string_view src) {
    std::size_t path_end = 0;  // before any query or fragment
    while (path_end < src.size() && src[path_end] != '?' && src[path_end] != '#') ++path_end;
    src = src.substr(0, path_end);
    src = base::text::trim(src);
    if (src.empty()) return std::nullopt;
    if (auto slash = src.rfind('/'); slash != std::string_view::npos) src = src.substr(slash + 1);
    const auto dot = src.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view ext = src.substr(dot + 1);
    // This check must come before the copy, since the buffer holds just kLongestExtension
    // characters.
    if (ext.size() > kLongestExtension) return std::nullopt;
    char lower[kLongestExtension];
    for (std::size_t i = 0; i < ext.size(); ++i) lower[i] = base::text::ascii_lower(ext[i]);
    const std::string_view wanted(lower, ext.size());
    for (const auto& entry : kExtensions) {
        if (entry.ext == wanted) return entry.kind;
    }
    return std::nullopt;
}

// Appends to out without clearing it. Passing the same seen set to several calls drops repeats
// across all of those texts.
void push_dollar_media_refs(std::string_view text, std::vector<ContentResourceRef>& out, SeenSources& seen) {
    std::size_t pos = 0;
    while ((pos = text.find(kMediaOpen, pos)) != std::string_view::npos) {
        const std::size_t start = pos + kMediaOpen.size();
        const std::size_t close = text.find('"', start);
        // With no closing quote left in the text, no later reference could be complete either.
        if (close == std::string_view::npos) return;
        // In `"$media:"$media:a.png"` the first match has start and close both at 8. Searching
        // again from 8 finds the second opening, and its file is "a.png".
        if (close == start) {
            // "$media:" with nothing before the quote: the quote may open the next reference.
            pos = start;
            continue;
        }
        pos = close + 1;
        const std::string_view file = base::text::trim(text.substr(start, close - start));
        if (file.empty()) continue;
        const auto kind = classify_media_kind(file);
        if (!kind) continue;
        // Sources enter the set only after they have been classified. The stored source keeps its
        // query and fragment, which were cut only for classification.
        if (!seen.emplace(file).second) continue;
        out.push_back({*kind, std::string(file), ContentResourceVia::Link, std::nullopt, std::nullopt});
    }
}

std::unordered_map<std::string, RefDefinition> extract_ref_def_map(std::string_view markdown) {
    // A definition's label is followed at once by its colon, so a text without "]:" defines none
    // and needs no parse.
    if (markdown.find("]:") == std::string_view::npos) return {};
    const md_parser::Parser parser(markdown, md_parser::Options::note_extensions());
    std::unordered_map<std::string, RefDefinition> out;
    for (const auto& def : parser.reference_definitions()) {
        // Where a label is defined more than once, only the definition that the parser itself
        // resolves the label to is kept, so the map agrees with how links are resolved.
        if (parser.find_reference(def.label) != &def) continue;
        out.try_emplace(def.label.str(), RefDefinition{def.dest.str(), def.title.str()});
    }
    return out;
}

}  // namespace vantle_publish_core::content_resources
