#include <stb_image.h>
#include <webp/decode.h>

#include <cstring>
#include <memory>

#include "base/image/image.hpp"
#include "stb_guards.hpp"

namespace base::image {

namespace {

bool is_webp(std::string_view bytes) {
    return bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP";
}

const stbi_uc* as_stb(std::string_view bytes) { return reinterpret_cast<const stbi_uc*>(bytes.data()); }

Result<Size> probe_webp(std::string_view bytes) {
    int w = 0, h = 0;
    if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h))
        return base::err::fail("unrecognised image data");
    return Size{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

Result<Size> probe_stb(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return base::err::fail("unrecognised image data");
    // stb meets these faults while it reads the header already.
    if (auto refusal = stb_refusal(bytes))
        return std::unexpected(Error(std::string(*refusal)).context("cannot decode image"));
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(as_stb(bytes), static_cast<int>(bytes.size()), &w, &h, &n))
        return base::err::fail("unrecognised image data");
    return Size{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

Result<Image> decode_webp(std::string_view bytes) {
    WebPBitstreamFeatures features;
    auto data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) return base::err::fail("cannot decode image");
    Image image;
    image.width = static_cast<std::uint32_t>(features.width);
    image.height = static_cast<std::uint32_t>(features.height);
    image.channels = features.has_alpha ? 4 : 3;
    image.pixels.resize(std::size_t{image.width} * image.height * image.channels);
    auto out = reinterpret_cast<uint8_t*>(image.pixels.data());
    auto stride = static_cast<int>(image.width * image.channels);
    bool ok = features.has_alpha ? WebPDecodeRGBAInto(data, bytes.size(), out, image.pixels.size(), stride)
                                 : WebPDecodeRGBInto(data, bytes.size(), out, image.pixels.size(), stride);
    if (!ok) return base::err::fail("cannot decode image");
    return image;
}

Result<Image> decode_stb(std::string_view bytes) {
    int w = 0, h = 0, n = 0;
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(as_stb(bytes), static_cast<int>(bytes.size()), &w, &h, &n, 0), &stbi_image_free);
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        return std::unexpected(Error(reason ? reason : "unknown failure").context("cannot decode image"));
    }
    Image image;
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    image.channels = static_cast<std::uint8_t>(n);
    image.pixels.assign(reinterpret_cast<const char*>(pixels.get()), std::size_t{image.width} * image.height * n);
    return image;
}

}  // namespace

std::optional<std::uint64_t> most_pixels(std::string_view bytes) {
    // Pixels one byte of each format can stand for at most.
    struct Bound {
        std::string_view magic;
        std::uint64_t per_byte;
    };
    static constexpr Bound kBounds[] = {
        {"\x89PNG", 1032 * 8},  // deflate expands a byte to at most 1032, a pixel takes a bit or more
        {"\xFF\xD8", 512},     // the DC code of every 8 x 8 luma block takes a bit
        {"GIF8", 2731},        // a 12-bit code stands for at most 4096 pixels
        {"BM", 128},           // a 2-byte run stands for at most 255 pixels
        {"8BPS", 64},          // a 2-byte PackBits run stands for at most 128 bytes
        {"#?", 64},            // Radiance runs of at most 127 per component
        {"P5", 1},
        {"P6", 1},
    };
    if (is_webp(bytes)) return std::nullopt;
    for (const auto& bound : kBounds)
        if (bytes.starts_with(bound.magic)) return bytes.size() * bound.per_byte;
    return bytes.size() * 128;  // TGA: a run packet of 1 + 1 bytes stands for at most 128 pixels
}

Result<Size> probe(std::string_view bytes) { return is_webp(bytes) ? probe_webp(bytes) : probe_stb(bytes); }

Result<Image> decode(std::string_view bytes, const DecodeLimits& limits) {
    auto size = probe(bytes);
    if (!size) return std::unexpected(std::move(size.error()));
    if (std::uint64_t{size->width} * size->height > limits.max_pixels)
        return base::err::fail("image too large: " + std::to_string(size->width) + "x" + std::to_string(size->height));
    // stb reads a header whose size is not a number (PNM) as a size of zero and "decodes" it.
    if (size->width == 0 || size->height == 0)
        return std::unexpected(Error("image has no pixels").context("cannot decode image"));
    if (limits.pixels_backed_by_bytes) {
        auto most = most_pixels(bytes);
        if (most && std::uint64_t{size->width} * size->height > *most)
            return base::err::fail("image data too short for " + std::to_string(size->width) + "x" +
                                   std::to_string(size->height));
    }
    return is_webp(bytes) ? decode_webp(bytes) : decode_stb(bytes);
}

}  // namespace base::image
