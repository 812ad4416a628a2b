#include "base/image/image.hpp"
#include "formats.hpp"

namespace base::image {

namespace {

using formats::Format;
using formats::Header;

Result<Header> header_of(Format format, std::string_view bytes) {
    switch (format) {
        case Format::Stb: return formats::stb_header(bytes);
        case Format::Webp: return formats::webp_header(bytes);
        case Format::Tiff: return formats::tiff_header(bytes);
        case Format::Qoi: return formats::qoi_header(bytes);
        case Format::Exr: return formats::exr_header(bytes);
        case Format::Ico: return formats::ico_header(bytes);
        case Format::Dds: return formats::dds_header(bytes);
        case Format::Farbfeld: return formats::farbfeld_header(bytes);
        case Format::Unknown: break;
    }
    return base::err::fail("unrecognised image data");
}

Result<Image> pixels_of(Format format, std::string_view bytes) {
    switch (format) {
        case Format::Stb: return formats::is_jpeg(bytes) ? formats::jpeg_decode(bytes) : formats::stb_decode(bytes);
        case Format::Webp: return formats::webp_decode(bytes);
        case Format::Tiff: return formats::tiff_decode(bytes);
        case Format::Qoi: return formats::qoi_decode(bytes);
        case Format::Exr: return formats::exr_decode(bytes);
        case Format::Ico: return formats::ico_decode(bytes);
        case Format::Dds: return formats::dds_decode(bytes);
        case Format::Farbfeld: return formats::farbfeld_decode(bytes);
        case Format::Unknown: break;
    }
    return base::err::fail("unrecognised image data");
}

std::string size_text(Size size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

}  // namespace

std::optional<std::uint64_t> most_pixels(std::string_view bytes) {
    // Pixels one byte of each format can stand for at most.
    struct Bound {
        std::string_view magic;
        std::uint64_t per_byte;
    };
    static constexpr Bound kBounds[] = {
        {"\x89PNG", 1032 * 8},  // deflate expands a byte to at most 1032, a pixel takes a bit or more
        {"\xFF\xD8", 512},      // the DC code of every 8 x 8 luma block takes a bit
        {"GIF8", 2731},         // a 12-bit code stands for at most 4096 pixels
        {"BM", 128},            // a 2-byte run stands for at most 255 pixels
        {"8BPS", 64},           // a 2-byte PackBits run stands for at most 128 bytes
        {"#?", 64},             // Radiance runs of at most 127 per component
        {"P5", 1},
        {"P6", 1},
        {"DDS ", 2},      // a block of 8 bytes stands for 16 pixels
        {"farbfeld", 1},  // 8 bytes a pixel
        {"qoif", 62},     // a run byte stands for at most 62 pixels
        // An icon holds a PNG or an uncompressed bitmap, a bit a pixel at the least.
        {std::string_view("\0\0\1\0", 4), 1032 * 8},
        {std::string_view("\0\0\2\0", 4), 1032 * 8},
    };
    const Format format = formats::sniff(bytes);
    if (format == Format::Webp || format == Format::Tiff || format == Format::Exr || format == Format::Unknown)
        return std::nullopt;
    for (const auto& bound : kBounds)
        if (bytes.starts_with(bound.magic)) return bytes.size() * bound.per_byte;
    return bytes.size() * 128;  // TGA: a run packet of 1 + 1 bytes stands for at most 128 pixels
}

Result<Size> probe(std::string_view bytes) {
    auto header = header_of(formats::sniff(bytes), bytes);
    if (!header) return std::unexpected(std::move(header.error()));
    return header->size;
}

namespace {

// The header's size checked against the limits.
Result<Header> checked(Result<Header> header, std::string_view bytes, const DecodeLimits& limits) {
    if (!header) return std::unexpected(std::move(header.error()));
    const Size size = header->size;
    const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
    if (pixels > limits.max_pixels || pixels > limits.max_pixel_bytes / header->bytes_per_pixel)
        return base::err::fail("image too large: " + size_text(size));
    // stb reads a header whose size is not a number (PNM) as a size of zero and "decodes" it.
    if (pixels == 0) return formats::fail_broken("image has no pixels");
    if (auto most = most_pixels(bytes); most && pixels > *most)
        return base::err::fail("image data too short for " + size_text(size));
    return header;
}

}  // namespace

Result<Header> formats::checked_header(Format format, std::string_view bytes, const DecodeLimits& limits) {
    return checked(header_of(format, bytes), bytes, limits);
}

Result<Image> decode(std::string_view bytes, const DecodeLimits& limits) {
    const Format format = formats::sniff(bytes);
    auto header = formats::checked_header(format, bytes, limits);
    if (!header) return std::unexpected(std::move(header.error()));
    return pixels_of(format, bytes);
}

Result<Image> decode_covering(std::string_view bytes, const CoverFor& cover_for, const DecodeLimits& limits) {
    if (formats::is_jpeg(bytes)) {
        auto header = checked(formats::jpeg_header(bytes), bytes, limits);
        if (!header) return std::unexpected(std::move(header.error()));
        return formats::jpeg_decode_covering(bytes, cover_for(header->size));
    }
    const Format format = formats::sniff(bytes);
    auto header = checked(header_of(format, bytes), bytes, limits);
    if (!header) return std::unexpected(std::move(header.error()));
    cover_for(header->size);
    return pixels_of(format, bytes);
}

}  // namespace base::image
