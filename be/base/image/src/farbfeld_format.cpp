// farbfeld: "farbfeld", width and height as big-endian 32-bit words, then 16-bit big-endian RGBA.

#include "formats.hpp"

namespace base::image::formats {

namespace {

constexpr std::size_t kFarbfeldHeader = 16;

}  // namespace

Result<Header> farbfeld_header(std::string_view bytes) {
    if (bytes.size() < kFarbfeldHeader) return fail_broken("farbfeld header too short");
    return Header{{be32(bytes, 8), be32(bytes, 12)}, 4};
}

Result<Image> farbfeld_decode(std::string_view bytes) {
    Image image{be32(bytes, 8), be32(bytes, 12), 4, {}};
    const std::uint64_t samples = std::uint64_t{image.width} * image.height * 4;
    // The subtraction cannot wrap, because farbfeld_header has refused anything under 16 bytes. A
    // 2x1 picture has 8 samples and so needs 16 bytes after the header; extra bytes are ignored.
    if ((bytes.size() - kFarbfeldHeader) / 2 < samples) return fail_broken("farbfeld data too short");
    image.pixels.resize(samples);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data()) + kFarbfeldHeader;
    // The high byte comes first: 0x80 0x00 is 32768, which from16 turns into 128.
    for (std::uint64_t i = 0; i < samples; ++i) image.pixels[i] = static_cast<char>(from16(in[2 * i] << 8 | in[2 * i + 1]));
    return image;
}

}  // namespace base::image::formats
