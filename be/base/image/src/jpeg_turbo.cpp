// JPEG through libjpeg-turbo's TurboJPEG interface: decoding whole or scaled down by the codec's
// DCT scaling, and encoding.

#include <turbojpeg.h>

#include <memory>

#include "base/image/image.hpp"
#include "formats.hpp"

namespace base::image {

namespace {

// Compressor and decompressor handles are both released by tjDestroy, so one owner type serves
// decoding and encoding.
struct HandleFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleFree>;

// Buffers that TurboJPEG allocates must go back through tjFree, not through delete.
struct BufferFree {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

// Copies the text out of the handle, so the message outlives it.
std::string reason(void* handle) { return tjGetErrorStr2(handle); }

}  // namespace

namespace formats {

// The start-of-image marker, then the 0xFF that opens the next marker.
bool is_jpeg(std::string_view bytes) { return bytes.starts_with("\xFF\xD8\xFF"); }

Result<Header> jpeg_header(std::string_view bytes) {
    Handle handle(tjInitDecompress());
    if (!handle) return fail_broken(tjGetErrorStr2(nullptr));
    // The call fills in all four values; only the sides are used here.
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &width,
                            &height, &subsampling, &colorspace) != 0)
        return fail_broken(reason(handle.get()));
    // The codec's coefficient rows and the RGB result.
    return Header{{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}, 6};
}

namespace {

// The image at `factor` of its size, to RGB (grey stays grey), with the codec's `flags`.
Result<Image> decompress(void* handle, std::string_view bytes, int width, int height, int colorspace,
                         tjscalingfactor factor, int flags) {
    Image image;
    // TJSCALED rounds up: a width of 1001 at 1/8 gives (1001 + 7) / 8 = 126. The factor itself is
    // never passed on: tjDecompress2 derives it from the sides requested, so these must be
    // computed exactly this way, and the buffer is sized from them.
    image.width = static_cast<std::uint32_t>(TJSCALED(width, factor));
    image.height = static_cast<std::uint32_t>(TJSCALED(height, factor));
    const bool grey = colorspace == TJCS_GRAY;
    image.channels = grey ? 1 : 3;
    image.pixels.resize(std::size_t{image.width} * image.height * image.channels);
    // The pitch of 0 means rows without padding, which matches the buffer. A nonzero result can
    // also be a mere warning, so only a fatal error code discards the image.
    if (tjDecompress2(handle, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      reinterpret_cast<unsigned char*>(image.pixels.data()), static_cast<int>(image.width), 0,
                      static_cast<int>(image.height), grey ? TJPF_GRAY : TJPF_RGB, flags) != 0 &&
        tjGetErrorCode(handle) == TJERR_FATAL)
        return fail_broken(reason(handle));
    return image;
}

// x * y / 255, rounded.
unsigned char scaled(unsigned x, unsigned y) {
    // Replaces the division by shifts, for factors up to 255. For 200 and 128, t is 25728, t >> 8
    // is 100, and 25828 >> 8 gives 100, where the exact quotient is 100.39. 255 times 255 gives
    // 255, so full values are preserved.
    const unsigned t = x * y + 128;
    return static_cast<unsigned char>((t + (t >> 8)) >> 8);
}

// A CMYK or YCCK image to RGB: the file stores each ink inverted, so a colour is its stored value
// scaled by black's stored value.
Result<Image> decompress_inks(void* handle, std::string_view bytes, int width, int height) {
    // Four bytes a pixel at full size. This scratch copy exists besides the RGB result until the
    // function returns.
    std::string inks(std::size_t(width) * std::size_t(height) * 4, '\0');
    if (tjDecompress2(handle, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      reinterpret_cast<unsigned char*>(inks.data()), width, 0, height, TJPF_CMYK, 0) != 0 &&
        tjGetErrorCode(handle) == TJERR_FATAL)
        return fail_broken(reason(handle));
    Image image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.channels = 3;
    image.pixels.resize(std::size_t(width) * std::size_t(height) * 3);
    const auto* in = reinterpret_cast<const unsigned char*>(inks.data());
    auto* out = reinterpret_cast<unsigned char*>(image.pixels.data());
    for (std::size_t i = 0, n = std::size_t(width) * std::size_t(height); i < n; ++i, in += 4, out += 3) {
        // A stored cyan of 255 (no ink) with a stored black of 128 gives red 128; a stored black
        // of 0 gives black whatever the other inks are.
        out[0] = scaled(in[0], in[3]);
        out[1] = scaled(in[1], in[3]);
        out[2] = scaled(in[2], in[3]);
    }
    return image;
}

}  // namespace

Result<Image> jpeg_decode_covering(std::string_view bytes, Size cover) {
    Handle handle(tjInitDecompress());
    if (!handle) return fail_broken(tjGetErrorStr2(nullptr));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), data, bytes.size(), &width, &height, &subsampling, &colorspace) != 0)
        return fail_broken(reason(handle.get()));
    // The factors come largest first; the last one that still covers the box wins.
    int count = 0;
    // The table belongs to the library and is not freed. If it is null the loop does not run and
    // the image is decoded at full size.
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    tjscalingfactor chosen{1, 1};
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor f = factors[i];
        // Factors above 1 would enlarge the image.
        if (f.num > f.denom) continue;
        // Both sides must still cover the box, and the fractions are compared by
        // cross-multiplying, which keeps the smallest one without division. For 4000x3000 and a
        // box of 1000x700, 1/4 gives 1000x750 and fits, while 1/8 gives 500x375 and does not, so
        // 1/4 is chosen. An image smaller than the box stays at 1/1.
        if (static_cast<std::uint32_t>(TJSCALED(width, f)) >= cover.width &&
            static_cast<std::uint32_t>(TJSCALED(height, f)) >= cover.height &&
            f.num * chosen.denom < chosen.num * f.denom)
            chosen = f;
    }
    // Speed is preferred over accuracy here, unlike in jpeg_decode, which passes no flags.
    return decompress(handle.get(), bytes, width, height, colorspace, chosen, TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE);
}

Result<Image> jpeg_decode(std::string_view bytes) {
    Handle handle(tjInitDecompress());
    if (!handle) return fail_broken(tjGetErrorStr2(nullptr));
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &width,
                            &height, &subsampling, &colorspace) != 0)
        return fail_broken(reason(handle.get()));
    // Four-ink files are unpacked as CMYK and converted by decompress_inks; the codec's own
    // conversion to RGB serves the other colour spaces.
    if (colorspace != TJCS_CMYK && colorspace != TJCS_YCCK)
        return decompress(handle.get(), bytes, width, height, colorspace, tjscalingfactor{1, 1}, 0);
    return decompress_inks(handle.get(), bytes, width, height);
}

}  // namespace formats

Result<std::string> encode_jpeg(const Image& image, int quality) {
    // The codec gets only a pointer and the sides, so the buffer's length has to be matched
    // against them here.
    if ((image.channels != 1 && image.channels != 3) || image.width == 0 || image.height == 0 ||
        image.pixels.size() != std::size_t{image.width} * image.height * image.channels)
        return base::err::fail("cannot encode jpeg");
    Handle handle(tjInitCompress());
    if (!handle) return std::unexpected(Error(tjGetErrorStr2(nullptr)).context("cannot encode jpeg"));
    // A null pointer and a zero size make tjCompress2 allocate the output itself.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool grey = image.channels == 1;
    // Colour is stored with chroma halved in both directions (4:2:0); grey has no chroma planes.
    // The quality is handed on unchanged.
    const int done = tjCompress2(handle.get(), reinterpret_cast<const unsigned char*>(image.pixels.data()),
                                 static_cast<int>(image.width), 0, static_cast<int>(image.height),
                                 grey ? TJPF_GRAY : TJPF_RGB, &out, &size, grey ? TJSAMP_GRAY : TJSAMP_420, quality, 0);
    // Takes ownership before the result is examined, so a buffer allocated by a failed call is
    // freed too.
    const std::unique_ptr<unsigned char, BufferFree> owned(out);
    if (done != 0) return std::unexpected(Error(reason(handle.get())).context("cannot encode jpeg"));
    // The bytes are copied into the string before the guard frees the buffer.
    return std::string(reinterpret_cast<const char*>(out), size);
}

}  // namespace base::image
