/*
 * Recognises a file type by comparing its leading bytes with a fixed table of signatures. Rows are
 * tried in order, and the first whose one or two signatures all match gives the answer. The
 * table's literals carry the `sv` suffix because several contain zero bytes, which a plain C
 * string conversion would take as the end.
 */
#include <array>

#include "base/mime/mime.hpp"

namespace base::mime {

namespace {

using namespace std::string_view_literals;

// A signature: bytes expected at an offset.
struct Signature {
    // Counted from the start of the file: the ISO media rows use 4, since a four-byte box size
    // comes before "ftyp".
    std::size_t at;
    std::string_view bytes;
};

// The second signature serves containers that share their opening bytes: WebP and WAV both begin
// with "RIFF" and differ only at offset 8.
struct Row {
    Sniffed type;
    Signature first;
    Signature second{};  // none when empty
};

// First match wins; ISO media files are told apart by their brand after "ftyp".
constexpr std::array kRows{
    Row{{"image/png", "png"}, {0, "\x89PNG\r\n\x1a\n"sv}},
    Row{{"image/jpeg", "jpg"}, {0, "\xFF\xD8\xFF"sv}},
    Row{{"image/gif", "gif"}, {0, "GIF87a"sv}},
    Row{{"image/gif", "gif"}, {0, "GIF89a"sv}},
    Row{{"image/webp", "webp"}, {0, "RIFF"sv}, {8, "WEBP"sv}},
    Row{{"image/tiff", "tif"}, {0, "II*\0"sv}},
    Row{{"image/tiff", "tif"}, {0, "MM\0*"sv}},
    Row{{"image/vnd.microsoft.icon", "ico"}, {0, "\0\0\1\0"sv}},
    Row{{"image/vnd.adobe.photoshop", "psd"}, {0, "8BPS"sv}},
    Row{{"image/avif", "avif"}, {4, "ftypavif"sv}},
    Row{{"image/avif", "avif"}, {4, "ftypavis"sv}},
    Row{{"image/heic", "heic"}, {4, "ftypheic"sv}},
    Row{{"image/heic", "heic"}, {4, "ftypheix"sv}},
    Row{{"image/bmp", "bmp"}, {0, "BM"sv}},
    Row{{"video/mp4", "mp4"}, {4, "ftypisom"sv}},
    Row{{"video/mp4", "mp4"}, {4, "ftypiso2"sv}},
    Row{{"video/mp4", "mp4"}, {4, "ftypmp41"sv}},
    Row{{"video/mp4", "mp4"}, {4, "ftypmp42"sv}},
    Row{{"video/mp4", "mp4"}, {4, "ftypavc1"sv}},
    Row{{"video/quicktime", "mov"}, {4, "ftypqt  "sv}},
    Row{{"video/webm", "webm"}, {0, "\x1A\x45\xDF\xA3"sv}},
    Row{{"audio/mpeg", "mp3"}, {0, "ID3"sv}},
    Row{{"audio/mpeg", "mp3"}, {0, "\xFF\xFB"sv}},
    Row{{"audio/ogg", "ogg"}, {0, "OggS"sv}},
    Row{{"audio/x-wav", "wav"}, {0, "RIFF"sv}, {8, "WAVE"sv}},
    Row{{"audio/x-flac", "flac"}, {0, "fLaC"sv}},
    Row{{"application/pdf", "pdf"}, {0, "%PDF-"sv}},
    Row{{"application/zip", "zip"}, {0, "PK\3\4"sv}},
    Row{{"application/gzip", "gz"}, {0, "\x1F\x8B"sv}},
    Row{{"font/woff", "woff"}, {0, "wOFF"sv}},
    Row{{"font/woff2", "woff2"}, {0, "wOF2"sv}},
};

// An empty signature matches anything, which lets rows without a second one pass. The length test
// must come before `substr`, which throws when the offset lies past the end. For "WEBP" at 8 the
// head needs 12 bytes, so a shorter RIFF head matches neither RIFF row.
bool matches(std::string_view head, const Signature& signature) {
    return signature.bytes.empty() ||
           (head.size() >= signature.at + signature.bytes.size() &&
            head.substr(signature.at, signature.bytes.size()) == signature.bytes);
}

}  // namespace

std::optional<Sniffed> sniff(std::string_view head) {
    for (const Row& row : kRows)
        if (matches(head, row.first) && matches(head, row.second)) return row.type;
    return std::nullopt;
}

}  // namespace base::mime
