#pragma once
// Raster images: decoding by content (PNG, JPEG, GIF first frame, BMP, TGA, PSD, HDR, PNM,
// WebP) into 8-bit pixels, and PNG encoding. Byte buffers are held in strings.

#include <cstdint>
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
};

// Fails with "unrecognised image data", "image too large: {w}x{h}" or "cannot decode image",
// the last caused by the decoder's own words.
Result<Image> decode(std::string_view bytes, const DecodeLimits& limits = {});

// The size a decode would give, read from the header only.
Result<Size> probe(std::string_view bytes);

// Fails with "cannot encode png" for an image whose pixels do not match its size.
Result<std::string> encode_png(const Image& image);

}  // namespace base::image
