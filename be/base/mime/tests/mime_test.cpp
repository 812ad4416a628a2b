/*
 * Checks media types found by extension, by path and by leading bytes. The tables compare whole
 * results, with an empty optional for inputs that must give nothing. Extension lookup and content
 * sniffing are separate sources and may name a type differently: "wav" gives audio/wav by
 * extension, but WAV content gives audio/x-wav.
 */
#include "base/mime/mime.hpp"

#include <gtest/gtest.h>

namespace {

using base::mime::from_extension;
using base::mime::from_path;

// Pins the extensions a website depends on, so that regenerating the table cannot change them
// unnoticed. Some values are less obvious choices, such as "ts" being a video type and "map" plain
// text.
TEST(Mime, SiteRows) {
    const std::pair<const char*, const char*> rows[] = {
        {"html", "text/html"},
        {"htm", "text/html"},
        {"css", "text/css"},
        {"js", "text/javascript"},
        {"jsx", "text/javascript"},
        {"mjs", "application/javascript"},
        {"json", "application/json"},
        {"map", "text/plain"},
        {"txt", "text/plain"},
        {"xml", "text/xml"},
        {"md", "text/markdown"},
        {"yaml", "text/x-yaml"},
        {"yml", "text/x-yaml"},
        {"csv", "text/csv"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"apng", "image/apng"},
        {"ico", "image/x-icon"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"woff", "application/font-woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "application/font-sfnt"},
        {"eot", "application/vnd.ms-fontobject"},
        {"wasm", "application/wasm"},
        {"pdf", "application/pdf"},
        {"zip", "application/zip"},
        {"mp4", "video/mp4"},
        {"webm", "video/webm"},
        {"mov", "video/quicktime"},
        {"ts", "video/vnd.dlna.mpeg-tts"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},
        {"m4a", "audio/m4a"},
    };
    for (const auto& [ext, type] : rows) EXPECT_EQ(from_extension(ext), std::optional<std::string_view>(type)) << ext;
}

// Covers entries beyond the web assets, upper and mixed case, and exact matching: "png " with a
// trailing space is not trimmed and so gives nothing.
TEST(Mime, RegistryRowsAndCase) {
    const std::pair<const char*, std::optional<std::string_view>> rows[] = {
        {"7z", "application/x-7z-compressed"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"123", "application/vnd.lotus-1-2-3"},
        {"zmm", "application/vnd.handheld-entertainment+xml"},
        {"toml", "text/x-toml"},
        {"JS", "text/javascript"},
        {"Png", "image/png"},
        {"", std::nullopt},
        {"nosuchext", std::nullopt},
        {"png ", std::nullopt},
    };
    for (const auto& [ext, type] : rows) EXPECT_EQ(from_extension(ext), type) << ext;
}

// Only the last component counts, so "a/b.png/" has an empty name and gives nothing. The two \xff
// rows show that invalid UTF-8 matters in the extension alone: in a folder name it does no harm.
TEST(Mime, ExtensionOfThePath) {
    const std::pair<std::string, std::optional<std::string_view>> rows[] = {
        {"a/b.tar.gz", "application/gzip"},
        {"/site/assets/App.JS", "text/javascript"},
        {"notes.d/readme", std::nullopt},
        {".hidden", std::nullopt},
        {"dir/.md", std::nullopt},
        {"LICENSE", std::nullopt},
        {"a.", std::nullopt},
        {"a/b.png/", std::nullopt},
        {"a/b.\xff", std::nullopt},
        {"\xff/b.css", "text/css"},
    };
    for (const auto& [path, type] : rows) EXPECT_EQ(from_path(path), type) << path;
}

}  // namespace

namespace mime_sniff_test {

using base::mime::Sniffed;
using namespace std::string_view_literals;

// The heads hold zero bytes, so they need the `sv` suffix to keep their full length. The "ftyp"
// rows are written as two adjacent literals because a hex escape takes in every hex digit after
// it, and the "f" would become part of the number. Two of the heads that give nothing are cut
// short: the PNG one has 6 of its 8 signature bytes, and the RIFF one ends before offset 8, where
// its kind is told.
TEST(MimeSniff, LeadingBytes) {
    struct Case {
        std::string_view head;
        std::optional<Sniffed> expected;
    } cases[] = {
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, Sniffed{"image/png", "png"}},
        {"\xFF\xD8\xFF\xE0\0\x10JFIF"sv, Sniffed{"image/jpeg", "jpg"}},
        {"GIF89a\1\0\1\0"sv, Sniffed{"image/gif", "gif"}},
        {"RIFF\x24\0\0\0WEBPVP8 "sv, Sniffed{"image/webp", "webp"}},
        {"RIFF\x24\0\0\0WAVEfmt "sv, Sniffed{"audio/x-wav", "wav"}},
        {"\0\0\0\x1c" "ftypavif"sv, Sniffed{"image/avif", "avif"}},
        {"\0\0\0\x18" "ftypmp42"sv, Sniffed{"video/mp4", "mp4"}},
        {"%PDF-1.7\n"sv, Sniffed{"application/pdf", "pdf"}},
        {"\x89PNG\r\n"sv, std::nullopt},
        {"RIFF\x24\0\0"sv, std::nullopt},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>"sv, std::nullopt},
        {"plain words"sv, std::nullopt},
        {""sv, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(base::mime::sniff(c.head), c.expected) << c.head;
}

}  // namespace mime_sniff_test
