/*
 * Picks the content type of a file from its name alone; the bytes are never read. The extension is
 * lower-cased and looked up in a fixed table, and whatever finds no row gets the octet-stream
 * fallback.
 */
#include "fs/content_type.hpp"

#include <utility>

#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "fs/file_extension.hpp"

namespace vnkn_serve::fs {
namespace {

// Keys are lower case and without the dot, since the lookup compares them with a lower-cased
// extension; a key with a capital would never match.
constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"cjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"txt", "text/plain; charset=utf-8"},
    {"log", "text/plain; charset=utf-8"},
    {"text", "text/plain; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"xml", "application/xml"},
    {"pdf", "application/pdf"},
    {"wasm", "application/wasm"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"bmp", "image/bmp"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"ogv", "video/ogg"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"oga", "audio/ogg"},
    {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},
    {"flac", "audio/flac"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
};

constexpr std::string_view kFallback = "application/octet-stream";

}  // namespace

std::string_view content_type_for_path(const std::filesystem::path& path) {
    // A copy, because `ext` is a view into it and `filename()` returns a temporary.
    const std::string name = path.filename().native();
    const auto ext = detail::file_extension(name);
    if (!ext || !base::text::is_valid_utf8(*ext)) return kFallback;
    // `Photo.JPG` gives `jpg` and so image/jpeg; `a.tar.gz` gives `gz`, which has no row; `a.`
    // gives an empty text, which also ends at the fallback.
    const std::string lower = base::text::ascii_lowercase(*ext);
    for (const auto& [e, type] : kTypes)
        if (e == lower) return type;
    return kFallback;
}

}  // namespace vnkn_serve::fs
