#pragma once
// Raster images: decoding by content into 8-bit pixels (PNG, JPEG, GIF first frame, BMP, TGA,
// PSD, HDR, PNM, WebP, TIFF, QOI, OpenEXR, ICO, DDS, farbfeld), JPEG decoding scaled down by the
// codec, conversion to RGB, Lanczos3 and area-average resampling, PNG, JPEG and lossy WebP
// encoding, and plain PNGs made again row by row. Byte buffers are held in strings.

#include <cstdint>
#include <functional>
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
    // Images whose decoding would hold more bytes of pixels (the format's own samples and the
    // 8-bit result together, as the header announces them) are refused before their pixels are
    // decoded.
    std::uint64_t max_pixel_bytes = UINT64_MAX;
};

// The most pixels `bytes` can hold in their format at its highest compression: deflate's ratio
// for PNG and ICO, one bit per 8 x 8 block for JPEG, full LZW codes for GIF, run-length packets
// for BMP, TGA, PSD and HDR, one bit a pixel for PNM, block sizes for DDS, raw samples for
// farbfeld, full runs for QOI; none for WebP, TIFF and OpenEXR, whose codings have no such bound
// (the limits alone hold them). Every decode refuses an image whose header promises more, before
// its pixels are decoded: a header of a few bytes never makes a large allocation.
std::optional<std::uint64_t> most_pixels(std::string_view bytes);

// The format is recognised by the leading bytes alone (TGA, which has no signature, is tried
// last); AVIF and other formats are not read. JPEG is read by libjpeg-turbo with its accurate DCT
// and smooth chroma upsampling (CMYK and YCCK to RGB); its warnings, such as data that ends early,
// leave the image as decoded. 16-bit samples are scaled to 8 bits, floating-point samples (HDR,
// OpenEXR) are clamped to 0..1 and scaled linearly. Fails with "unrecognised image
// data", "image too large: {w}x{h}", "image data too short for {w}x{h}" or "cannot decode image",
// the last caused by the decoder's own words.
Result<Image> decode(std::string_view bytes, const DecodeLimits& limits = {});

// The box a decode must still cover, chosen once the header's size is known.
using CoverFor = std::function<Size(Size source)>;

// As `decode`, except that a JPEG is read by libjpeg-turbo (header included; to RGB, or grey for
// a grey image, with the codec's fast DCT and upsampling) and scaled down by its DCT scaling, by the smallest of its factors (7/8
// to 1/8) that still gives both sides at least those of the box `cover_for` answers for the
// header's size. `cover_for` is called once, after the limits (which apply to the header's size)
// passed, for every format. Warnings of the JPEG codec (extra bytes, data that ends early) leave
// the image as decoded.
Result<Image> decode_covering(std::string_view bytes, const CoverFor& cover_for, const DecodeLimits& limits = {});

// The size a decode would give, read from the header only.
Result<Size> probe(std::string_view bytes);

// The image as 8-bit RGB: grey is spread to three channels and alpha is dropped without
// blending, so transparent pixels keep the colour they store. An image whose pixels do not match
// its size is returned unchanged.
Image to_rgb(Image image);

// `rgb` (3 channels) resampled to `target` with the separable Lanczos3 filter (support 3 pixels,
// widened by the scale when shrinking; weights cut at the edges and renormalised). Fails with
// "pixel buffer of {n} bytes does not fit {w}x{h} RGB" or "empty target size {w}x{h}".
Result<Image> resize_lanczos3(const Image& rgb, Size target);

// `image` (1 to 4 channels) scaled to `target` by area averaging: each pixel is the mean of the
// source area it covers, edge pixels weighted by the part inside; meant for shrinking. Fails with
// "pixel buffer of {n} bytes does not fit {w}x{h} with {c} channels" or "empty target size {w}x{h}".
Result<Image> resize_area(const Image& image, Size target);

// Fails with "pixel buffer of {n} bytes does not fit {w}x{h} RGB" before resampling; the check
// `resize_lanczos3` and `encode_webp` make first.
Result<void> check_rgb(const Image& rgb);

// Lossy WebP of `rgb` (3 channels) at `quality` (0 to 100) with libwebp's default configuration
// otherwise; the file has no alpha channel. Fails as `check_rgb` does, or with "libwebp refused
// the picture: {reason}" (a side above 16383 among others).
Result<std::string> encode_webp(const Image& rgb, float quality);

// Baseline JPEG of `image` (1 grey or 3 RGB channels) at `quality` (1 to 100), colour with 4:2:0
// chroma subsampling, through libjpeg-turbo. Fails with "cannot encode jpeg" for other channel
// counts or pixels that do not match the size, or over the codec's reason.
Result<std::string> encode_jpeg(const Image& image, int quality = 75);

// Fails with "cannot encode png" for an image whose pixels do not match its size.
Result<std::string> encode_png(const Image& image);

// A PNG file made again, and the size of its image.
struct RemadePng {
    std::string png;
    Size size;
};

// The PNG that `encode_png(*decode(bytes, limits))` makes, made a row at a time: the pixels are
// never held whole, only a row and the output. Taken are 8-bit PNGs without interlacing, palette
// or transparency chunk that libpng reads to their end without a fault or a warning; for any
// other bytes (other formats, PNGs that break a limit included) there is no answer, and the
// caller decodes them instead.
std::optional<RemadePng> remake_png_by_rows(std::string_view bytes, const DecodeLimits& limits = {});

}  // namespace base::image
