// WebP: the size of the lossy, lossless or extended bitstream (the canvas of the latter).

#include <cstring>

#include "image_header/readers.hpp"

namespace vantle_publish_core::image_header {
namespace {

// Compares four characters and leaves out the literal's closing NUL; the array type refuses tags
// of another length at compile time. The caller must have read at least four bytes from the offset
// on.
bool tag_is(std::span<const std::uint8_t> b, std::size_t at, const char (&tag)[5]) {
    return std::memcmp(b.data() + at, tag, 4) == 0;
}

}  // namespace

base::Result<Size> read_webp(HeaderSource& source) {
    auto head = source.at(0, 16);
    if (!head) return std::unexpected(std::move(head.error()));
    if (!tag_is(*head, 0, "RIFF") || !tag_is(*head, 8, "WEBP")) return base::err::fail("not a WebP file");
    const bool lossless = tag_is(*head, 12, "VP8L");
    // The lossless branch reads no further than byte 24, while the other two reach byte 29.
    auto b = source.at(0, lossless ? 25 : 30);
    if (!b) return std::unexpected(std::move(b.error()));
    const auto& h = *b;
    if (tag_is(h, 12, "VP8 ")) {
        if (h[23] != 0x9D || h[24] != 0x01 || h[25] != 0x2A)
            return base::err::fail("WebP lossy frame without start code");
        // The low 14 bits are the size; the two above them hold a scaling hint and are masked off.
        return nonzero(le16(h, 26) & 0x3FFF, le16(h, 28) & 0x3FFF);
    }
    if (lossless) {
        if (h[20] != 0x2F) return base::err::fail("WebP lossless stream without signature");
        const std::uint32_t bits = le32(h, 21);
        // Width minus one lies in bits 0 to 13 and height minus one in bits 14 to 27, so a stored
        // 639 means 640.
        return nonzero((bits & 0x3FFF) + 1, (bits >> 14 & 0x3FFF) + 1);
    }
    if (tag_is(h, 12, "VP8X")) {
        // Three little-endian bytes hold the canvas width minus one: 7F 02 00 is 639, giving 640.
        const std::uint32_t width = (std::uint32_t{h[24]} | std::uint32_t{h[25]} << 8 | std::uint32_t{h[26]} << 16) + 1;
        const std::uint32_t height =
            (std::uint32_t{h[27]} | std::uint32_t{h[28]} << 8 | std::uint32_t{h[29]} << 16) + 1;
        return nonzero(width, height);
    }
    return base::err::fail("WebP file with an unknown bitstream");
}

}  // namespace vantle_publish_core::image_header
