/*
 * Tests the head against one magic number after another and gives the extension of the first that
 * fits, or none. A head too short for a pattern fails it, since substr clips at the end.
 */
#include "sniff.hpp"

namespace vantle_typst::images::detail {

std::optional<std::string_view> sniff_extension(std::string_view head) {
    head = head.substr(0, 20);
    auto starts = [&](std::string_view magic) { return head.substr(0, magic.size()) == magic; };
    if (starts("\x89PNG\r\n\x1a\n")) return "png";
    if (starts("\xff\xd8\xff")) return "jpg";
    if (starts("GIF87a") || starts("GIF89a")) return "gif";
    if (starts("RIFF") && head.size() >= 12 && head.substr(8, 4) == "WEBP") return "webp";
    if (starts("BM")) return "bmp";
    // The length is given because the literal would otherwise end at its first zero byte.
    if (starts(std::string_view("\x00\x00\x01\x00", 4))) return "ico";
    if (starts("II*") || starts(std::string_view("MM\x00*", 4))) return "tif";
    if (starts("%PDF-")) return "pdf";
    if (head.size() >= 12 && head.substr(4, 4) == "ftyp" &&
        (head.substr(8, 4) == "avif" || head.substr(8, 4) == "avis"))
        return "avif";
    return std::nullopt;
}

}  // namespace vantle_typst::images::detail
