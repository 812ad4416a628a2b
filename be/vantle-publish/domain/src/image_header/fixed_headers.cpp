// Formats whose size stands at fixed places near the start of the file.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image_header/readers.hpp"

namespace vantle_publish_core::image_header {
namespace {

// The length test comes first so that memcmp stays within the span.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

std::int32_t le32_signed(std::span<const std::uint8_t> b, std::size_t i) {
    return static_cast<std::int32_t>(le32(b, i));
}

}  // namespace

base::Result<Size> read_png(HeaderSource& source) {
    // These 24 bytes hold the 8-byte signature, the chunk length at 8, the chunk type at 12, then
    // width and height.
    auto b = source.at(0, 24);
    if (!b) return std::unexpected(std::move(b.error()));
    if (!starts_with(*b, "\x89PNG\r\n\x1a\n")) return base::err::fail("not a PNG file");
    // IHDR has to be the first chunk, and its body is 13 bytes long; this is what puts the sides
    // at 16 and 20.
    if (be32(*b, 8) != 13 || !starts_with(b->subspan(12), "IHDR"))
        return base::err::fail("PNG file without IHDR chunk");
    return nonzero(be32(*b, 16), be32(*b, 20));
}

base::Result<Size> read_gif(HeaderSource& source) {
    auto b = source.at(0, 10);
    if (!b) return std::unexpected(std::move(b.error()));
    if (!starts_with(*b, "GIF87a") && !starts_with(*b, "GIF89a")) return base::err::fail("not a GIF file");
    // This is the logical screen, the canvas for all frames, and not the size of a single frame.
    return nonzero(le16(*b, 6), le16(*b, 8));
}

base::Result<Size> read_bmp(HeaderSource& source) {
    // A 14-byte file header and the info header's own size field, which tells the header kinds
    // apart.
    auto b = source.at(0, 18);
    if (!b) return std::unexpected(std::move(b.error()));
    if (!starts_with(*b, "BM")) return base::err::fail("not a BMP file");
    const std::uint32_t info_size = le32(*b, 14);
    // The old 12-byte header stores its sides as 16-bit values, later ones as 32-bit values.
    if (info_size == 12) {
        auto core = source.at(18, 4);
        if (!core) return std::unexpected(std::move(core.error()));
        return nonzero(le16(*core, 0), le16(*core, 2));
    }
    if (info_size < 16) return base::err::fail("BMP file with an unknown info header");
    auto info = source.at(18, 8);
    if (!info) return std::unexpected(std::move(info.error()));
    const std::int64_t width = le32_signed(*info, 0);
    // A negative height means rows stored from the top down, so its absolute value is the size. It
    // is widened to 64 bits first because the absolute value of -2147483648 does not fit an int32.
    const std::int64_t height = le32_signed(*info, 4);
    if (width < 0) return base::err::fail("BMP file with a negative width");
    return nonzero(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(std::llabs(height)));
}

// The largest picture of the directory.
base::Result<Size> read_ico(HeaderSource& source) {
    auto head = source.at(0, 6);
    if (!head) return std::unexpected(std::move(head.error()));
    const std::uint16_t type = le16(*head, 2);
    const std::uint16_t count = le16(*head, 4);
    // Type 1 is an icon and type 2 a cursor; both share this directory layout.
    if (le16(*head, 0) != 0 || (type != 1 && type != 2)) return base::err::fail("not an ICO file");
    if (count == 0) return base::err::fail("ICO file without pictures");
    // The whole directory is fetched in one piece and so has to fit the read budget. In a large
    // file the first read takes 1024 of the 65536 bytes, which leaves room for 4032 entries of 16
    // bytes.
    auto entries = source.at(6, std::size_t{16} * count);
    if (!entries) return std::unexpected(std::move(entries.error()));
    std::uint32_t width = 0, height = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // A side is one byte, so 256 is stored as 0.
        const std::uint32_t w = (*entries)[i * 16] == 0 ? 256 : (*entries)[i * 16];
        const std::uint32_t h = (*entries)[i * 16 + 1] == 0 ? 256 : (*entries)[i * 16 + 1];
        // Areas are compared, at most 256 * 256, and on a tie the earlier entry stays.
        if (w * h > width * height) width = w, height = h;
    }
    return nonzero(width, height);
}

base::Result<Size> read_tga(HeaderSource& source) {
    auto b = source.at(0, 18);
    if (!b) return std::unexpected(std::move(b.error()));
    // TGA has no magic at its start, so the file is recognised by whether these three bytes make
    // sense together.
    const std::uint8_t map_type = (*b)[1], image_type = (*b)[2], depth = (*b)[16];
    constexpr std::uint8_t kTypes[] = {1, 2, 3, 9, 10, 11};
    constexpr std::uint8_t kDepths[] = {8, 15, 16, 24, 32};
    // Colour-mapped types need a map; the other types may carry one as well.
    const bool mapped = image_type == 1 || image_type == 9;
    if (map_type > 1 || std::ranges::find(kTypes, image_type) == std::end(kTypes) ||
        std::ranges::find(kDepths, depth) == std::end(kDepths) || (mapped && map_type != 1))
        return base::err::fail("not a TGA file");
    return nonzero(le16(*b, 12), le16(*b, 14));
}

base::Result<Size> read_dds(HeaderSource& source) {
    auto b = source.at(0, 20);
    if (!b) return std::unexpected(std::move(b.error()));
    if (!starts_with(*b, "DDS ") || le32(*b, 4) != 124) return base::err::fail("not a DDS file");
    // DDS stores the height at 12, before the width at 16.
    return nonzero(le32(*b, 16), le32(*b, 12));
}

base::Result<Size> read_farbfeld(HeaderSource& source) {
    auto b = source.at(0, 16);
    if (!b) return std::unexpected(std::move(b.error()));
    if (!starts_with(*b, "farbfeld")) return base::err::fail("not a farbfeld file");
    return nonzero(be32(*b, 8), be32(*b, 12));
}

base::Result<Size> read_qoi(HeaderSource& source) {
    auto b = source.at(0, 14);
    if (!b) return std::unexpected(std::move(b.error()));
    if (!starts_with(*b, "qoif")) return base::err::fail("not a QOI file");
    return nonzero(be32(*b, 4), be32(*b, 8));
}

}  // namespace vantle_publish_core::image_header
