#include <png.h>

#include <cstring>
#include <memory>

#include "base/image/image.hpp"

namespace base::image {

namespace {

png_uint_32 format_of(std::uint8_t channels) {
    switch (channels) {
        case 1: return PNG_FORMAT_GRAY;
        case 2: return PNG_FORMAT_GA;
        case 3: return PNG_FORMAT_RGB;
        default: return PNG_FORMAT_RGBA;
    }
}

}  // namespace

Result<std::string> encode_png(const Image& image) {
    if (image.channels < 1 || image.channels > 4 || image.width == 0 || image.height == 0 ||
        image.pixels.size() != std::size_t{image.width} * image.height * image.channels)
        return base::err::fail("cannot encode png");
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = format_of(image.channels);
    auto stride = static_cast<png_int_32>(image.width * image.channels);
    // One pass into a guessed buffer, left untouched beyond what the encoder writes; a second one
    // only when the image compresses worse than an eighth of its pixels' bytes.
    png_alloc_size_t size = image.pixels.size() / 8 + 64 * 1024;
    for (int pass = 0; pass < 2; ++pass) {
        const auto room = size;
        auto buffer = std::make_unique_for_overwrite<char[]>(room);
        if (png_image_write_to_memory(&png, buffer.get(), &size, 0, image.pixels.data(), stride, nullptr))
            return std::string(buffer.get(), size);
        // A buffer too small leaves the size it needs; an error leaves the size as it was.
        if (size <= room) return std::unexpected(Error(png.message).context("cannot encode png"));
        png.warning_or_error = 0;
    }
    return base::err::fail("cannot encode png");
}

}  // namespace base::image
