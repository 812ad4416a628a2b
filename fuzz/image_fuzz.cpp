// Fuzzes the image decoders: the input is the bytes of an image file of any format. The size read
// from the header alone must be the size the decode gives; decoded pixels must fill the image
// exactly, encode as PNG and decode back unchanged, convert to RGB, resample to a third of their
// size (Lanczos3 and area average) and encode as JPEG. The decode that may scale JPEG down must
// still cover the third it is asked for. A PNG made again row by row must be the decoded image's
// PNG, and only of images that decode. Decodes are held to a small pixel budget so that the run
// stays fast. A broken rule aborts the run like a crash does.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/image/image.hpp"

namespace {

constexpr std::size_t kMaxBytes = 256 * 1024;
constexpr std::uint64_t kMaxPixels = 1 << 20;

[[noreturn]] void broken(const char* what, const base::image::Image& image) {
    std::fprintf(stderr, "%s (%ux%u, %u channels, %zu bytes of pixels)\n", what, image.width, image.height,
                 static_cast<unsigned>(image.channels), image.pixels.size());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxBytes) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto probed = base::image::probe(bytes);
    const base::image::DecodeLimits limits{.max_pixels = kMaxPixels};
    auto image = base::image::decode(bytes, limits);
    auto remade = base::image::remake_png_by_rows(bytes, limits);
    if (!image) {
        if (remade) std::abort();  // made again row by row, yet the decoder refuses it
        return 0;
    }
    if (image->channels < 1 || image->channels > 4) broken("decoded with an unknown channel count", *image);
    if (image->pixels.size() != std::uint64_t{image->width} * image->height * image->channels)
        broken("decoded pixels do not fill the image", *image);
    if (!probed || probed->width != image->width || probed->height != image->height)
        broken("the header gives another size than the decode", *image);
    auto png = base::image::encode_png(*image);
    if (!png) broken("decoded image does not encode", *image);
    if (remade && (remade->png != *png || remade->size.width != image->width || remade->size.height != image->height))
        broken("the PNG made again row by row is not the decoded image's PNG", *image);
    auto back = base::image::decode(*png);
    if (!back || back->width != image->width || back->height != image->height || back->channels != image->channels ||
        back->pixels != image->pixels)
        broken("decoded image does not survive a PNG round trip", *image);
    const base::image::Image rgb = base::image::to_rgb(std::move(*image));
    if (rgb.channels != 3 || rgb.pixels.size() != std::uint64_t{rgb.width} * rgb.height * 3)
        broken("RGB conversion does not fill the image", rgb);
    const base::image::Size third{std::max(rgb.width / 3, 1u), std::max(rgb.height / 3, 1u)};
    auto small = base::image::resize_lanczos3(rgb, third);
    if (!small || small->width != third.width || small->height != third.height ||
        small->pixels.size() != std::uint64_t{third.width} * third.height * 3)
        broken("resampling does not give the target size", rgb);
    auto averaged = base::image::resize_area(rgb, third);
    if (!averaged || averaged->width != third.width || averaged->height != third.height ||
        averaged->pixels.size() != std::uint64_t{third.width} * third.height * 3)
        broken("area averaging does not give the target size", rgb);
    if (!base::image::encode_jpeg(*averaged)) broken("the averaged image does not encode as JPEG", *averaged);
    auto covering = base::image::decode_covering(bytes, [&](base::image::Size) { return third; }, limits);
    if (covering && (covering->width < third.width || covering->height < third.height ||
                     covering->pixels.size() != std::uint64_t{covering->width} * covering->height * covering->channels))
        broken("the scaled decode does not cover its box", *covering);
    return 0;
}
