/*
 * Reads WebP through libwebp's one-call decoder, either for the header alone or for all the
 * pixels. Both paths start with WebPGetFeatures and take three or four channels from its alpha
 * flag, so the reported header and the decoded image agree on the layout.
 */
#include <webp/decode.h>

#include "formats.hpp"

namespace base::image::formats {

namespace {

const uint8_t* webp_bytes(std::string_view bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

}  // namespace

Result<Header> webp_header(std::string_view bytes) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(webp_bytes(bytes), bytes.size(), &features) != VP8_STATUS_OK)
        return base::err::fail("unrecognised image data");
    return Header{{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)},
                  features.has_alpha ? 4u : 3u};
}

Result<Image> webp_decode(std::string_view bytes) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(webp_bytes(bytes), bytes.size(), &features) != VP8_STATUS_OK)
        return fail_broken("bad WebP header");
    Image image;
    image.width = static_cast<std::uint32_t>(features.width);
    image.height = static_cast<std::uint32_t>(features.height);
    image.channels = features.has_alpha ? 4 : 3;
    // Starting from a size_t keeps the whole product out of 32-bit arithmetic.
    image.pixels.resize(std::size_t{image.width} * image.height * image.channels);
    auto out = reinterpret_cast<uint8_t*>(image.pixels.data());
    auto stride = static_cast<int>(image.width * image.channels);
    // Rows are packed without padding, so stride times height is exactly the buffer size, which
    // libwebp also gets as its bound.
    bool ok = features.has_alpha ? WebPDecodeRGBAInto(webp_bytes(bytes), bytes.size(), out, image.pixels.size(), stride)
                                 : WebPDecodeRGBInto(webp_bytes(bytes), bytes.size(), out, image.pixels.size(), stride);
    if (!ok) return fail_broken("damaged WebP data");
    return image;
}

}  // namespace base::image::formats
