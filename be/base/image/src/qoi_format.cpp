// QOI through the reference decoder.

#define QOI_NO_STDIO
#define QOI_IMPLEMENTATION
#include <qoi.h>

#include <cstdlib>
#include <memory>

#include "formats.hpp"

namespace base::image::formats {

Result<Header> qoi_header(std::string_view bytes) {
    // A file too short to hold byte 12 gives 0 channels, which the next check refuses.
    const unsigned channels = bytes.size() > 12 ? static_cast<unsigned char>(bytes[12]) : 0;
    if (bytes.size() < 14 || (channels != 3 && channels != 4)) return fail_broken("bad QOI header");
    // The decoder's buffer and the copy made here.
    return Header{{be32(bytes, 4), be32(bytes, 8)}, 2 * channels};
}

Result<Image> qoi_decode(std::string_view bytes) {
    // The decoder takes the length as an int, so the cast below must not narrow it.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return fail_broken("QOI file too large");
    qoi_desc desc{};
    // Passing 0 for the channels keeps the file's own count, so desc.channels is the bytes per
    // pixel of this buffer.
    std::unique_ptr<void, decltype(&std::free)> pixels(
        ::qoi_decode(bytes.data(), static_cast<int>(bytes.size()), &desc, 0), &std::free);
    if (!pixels) return fail_broken("damaged QOI data");
    Image image{desc.width, desc.height, desc.channels, {}};
    image.pixels.assign(static_cast<const char*>(pixels.get()), std::size_t{desc.width} * desc.height * desc.channels);
    return image;
}

}  // namespace base::image::formats
