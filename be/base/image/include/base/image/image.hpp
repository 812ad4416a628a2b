#pragma once
// Raster images: decoding by content (PNG, JPEG, GIF first frame, BMP, TGA, PSD, HDR, PNM,
// WebP) into 8-bit pixels, and PNG encoding. Byte buffers are held in strings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"

namespace base::image {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA; rows top to bottom, no padding.
    std::uint8_t channels = 4;
    std::string pixels;
};

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct DecodeLimits {
    // Images with more pixels are refused before their pixels are decoded.
    std::uint64_t max_pixels = 64ull * 1024 * 1024;
    // Refuses an image whose header promises more pixels than its bytes can hold in its format
    // (see `most_pixels`), before its pixels are decoded.
    bool pixels_backed_by_bytes = false;
};

// The most pixels `bytes` can hold in their format at its highest compression: deflate's ratio
// for PNG, one bit per 8 x 8 block for JPEG, full LZW codes for GIF, run-length packets for BMP,
// TGA, PSD and HDR, one bit a pixel for PNM; none for WebP, whose coding has no such bound.
std::optional<std::uint64_t> most_pixels(std::string_view bytes);

// Fails with "unrecognised image data", "image too large: {w}x{h}", "image data too short for
// {w}x{h}" or "cannot decode image", the last caused by the decoder's own words.
Result<Image> decode(std::string_view bytes, const DecodeLimits& limits = {});

// The size a decode would give, read from the header only.
Result<Size> probe(std::string_view bytes);

// Fails with "cannot encode png" for an image whose pixels do not match its size.
Result<std::string> encode_png(const Image& image);

}  // namespace base::image
