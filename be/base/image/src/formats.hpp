#pragma once
// The image formats the decoder reads, each recognised by its leading bytes, with what its header
// announces and its pixel decoder. Every decoder is given bytes whose header it has read already
// and whose size passed the limits.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/image/image.hpp"

namespace base::image::formats {

enum class Format { Stb, Webp, Tiff, Qoi, Exr, Ico, Dds, Farbfeld, Unknown };

// What a header announces: the size, and the bytes a pixel takes while it is decoded (the
// format's own samples and the 8-bit result together).
struct Header {
    Size size;
    std::uint64_t bytes_per_pixel = 4;
};

// The format of `bytes` by its signature; `Stb` for the formats stb reads (TGA, which has no
// signature, among them), `Unknown` for those nobody reads (AVIF and HEIF).
Format sniff(std::string_view bytes);

// A fault of the data: "cannot decode image" caused by `reason`.
inline Error broken(std::string reason) { return Error(std::move(reason)).context("cannot decode image"); }
inline std::unexpected<Error> fail_broken(std::string reason) { return std::unexpected(broken(std::move(reason))); }

Result<Header> stb_header(std::string_view bytes);
Result<Image> stb_decode(std::string_view bytes);
Result<Header> webp_header(std::string_view bytes);
Result<Image> webp_decode(std::string_view bytes);
Result<Header> tiff_header(std::string_view bytes);
Result<Image> tiff_decode(std::string_view bytes);
Result<Header> qoi_header(std::string_view bytes);
Result<Image> qoi_decode(std::string_view bytes);
Result<Header> exr_header(std::string_view bytes);
Result<Image> exr_decode(std::string_view bytes);
Result<Header> ico_header(std::string_view bytes);
Result<Image> ico_decode(std::string_view bytes);
Result<Header> dds_header(std::string_view bytes);
Result<Image> dds_decode(std::string_view bytes);
Result<Header> farbfeld_header(std::string_view bytes);
Result<Image> farbfeld_decode(std::string_view bytes);

// The header of `bytes` in their format, checked against the limits as every decode checks it.
Result<Header> checked_header(Format format, std::string_view bytes, const DecodeLimits& limits);

// Whether `bytes` begin with the JPEG signature.
bool is_jpeg(std::string_view bytes);
// The size of a JPEG as libjpeg-turbo reads its header.
Result<Header> jpeg_header(std::string_view bytes);
// The JPEG decoded to RGB (grey stays grey) by libjpeg-turbo, scaled down by the largest of the
// codec's factors (7/8 down to 1/8) that keeps both sides at least those of `cover`.
Result<Image> jpeg_decode_covering(std::string_view bytes, Size cover);
// The JPEG decoded whole by libjpeg-turbo with its accurate DCT and smooth chroma upsampling: grey
// stays grey, the rest gives RGB (CMYK and YCCK as each stored ink scaled by black's). Warnings of
// the codec, such as data that ends early, leave the image as decoded.
Result<Image> jpeg_decode(std::string_view bytes);

// Little- and big-endian integers at `at`; 0 past the end.
std::uint32_t le16(std::string_view bytes, std::size_t at);
std::uint32_t le32(std::string_view bytes, std::size_t at);
std::uint32_t be32(std::string_view bytes, std::size_t at);

// A 16-bit sample scaled to 8 bits, rounded.
inline std::uint8_t from16(std::uint32_t v) { return static_cast<std::uint8_t>((v * 255 + 32767) / 65535); }
// A floating-point sample clamped to 0..1 and scaled to 8 bits, rounded; not-a-number gives 0.
inline std::uint8_t from_float(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

}  // namespace base::image::formats
