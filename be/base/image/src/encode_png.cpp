#include <png.h>

#include <cstring>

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
    png_alloc_size_t size = 0;
    auto stride = static_cast<png_int_32>(image.width * image.channels);
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), stride, nullptr))
        return std::unexpected(Error(png.message).context("cannot encode png"));
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), stride, nullptr))
        return std::unexpected(Error(png.message).context("cannot encode png"));
    out.resize(size);
    return out;
}

}  // namespace base::image
