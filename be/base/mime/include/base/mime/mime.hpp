#pragma once
// Media types guessed from file extensions: the common extension registry of about 1,350
// extensions, with the site's own choices for web assets (html, css, js, fonts, images, media)
// laid over it. One media type per extension, without parameters. Also media types recognised
// by a file's leading bytes.

#include <filesystem>
#include <optional>
#include <string_view>

namespace base::mime {

// The media type of an extension given without its dot ("png", "JS"), ASCII case ignored;
// nothing for an unknown one. The text lives as long as the program.
std::optional<std::string_view> from_extension(std::string_view extension);

// The media type of the extension of the path's last component: the text after its last ".",
// unless that "." is the name's first character ("a.tar.gz" gives gz; ".hidden", "LICENSE" and
// "a." give nothing). An extension that is not valid UTF-8 gives nothing.
std::optional<std::string_view> from_path(const std::filesystem::path& path);

// A type recognised by content: its media type and its usual extension (without the dot).
struct Sniffed {
    std::string_view mime;
    std::string_view extension;
    friend bool operator==(const Sniffed&, const Sniffed&) = default;
};

// The type whose signature the leading bytes `head` carry (at most the first 16 are looked at):
// PNG, JPEG, GIF, WebP, TIFF, ICO, PSD, AVIF, HEIC, BMP, MP4, QuickTime, WebM, MP3, Ogg, WAV,
// FLAC, PDF, ZIP, gzip, WOFF and WOFF2; nothing for any other content (text formats such as SVG
// among them).
std::optional<Sniffed> sniff(std::string_view head);

}  // namespace base::mime
