// TIFF through libtiff, read from memory with the errors caught per file and libtiff's own
// allocations capped; the first directory is decoded through libtiff's RGBA interface.

#include <tiffio.h>

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "formats.hpp"

namespace base::image::formats {

namespace {

// The most one allocation of libtiff may take (strips, tiles, tables).
constexpr tmsize_t kTiffMaxAlloc = 256 * 1024 * 1024;

struct TiffSource {
    std::string_view bytes;
    toff_t at = 0;
    std::string error;  // libtiff's first error
};

tmsize_t tiff_read(thandle_t handle, void* out, tmsize_t size) {
    auto& source = *static_cast<TiffSource*>(handle);
    if (size < 0 || source.at >= source.bytes.size()) return 0;
    const auto n = std::min<toff_t>(static_cast<toff_t>(size), source.bytes.size() - source.at);
    std::memcpy(out, source.bytes.data() + source.at, n);
    source.at += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }

toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
    auto& source = *static_cast<TiffSource*>(handle);
    toff_t base = whence == SEEK_CUR ? source.at : whence == SEEK_END ? source.bytes.size() : 0;
    source.at = base + offset;  // offsets are unsigned: libtiff passes negative ones wrapped
    return source.at;
}

int tiff_close(thandle_t) { return 0; }

toff_t tiff_size(thandle_t handle) { return static_cast<TiffSource*>(handle)->bytes.size(); }

int tiff_map(thandle_t handle, void** base, toff_t* size) {
    auto& source = *static_cast<TiffSource*>(handle);
    *base = const_cast<char*>(source.bytes.data());  // read only: the file is opened for reading
    *size = source.bytes.size();
    return 1;
}

void tiff_unmap(thandle_t, void*, toff_t) {}

int tiff_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto& source = *static_cast<TiffSource*>(user);
    if (source.error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        source.error = module && *module ? std::string(module) + ": " + text : std::string(text);
    }
    return 1;
}

int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

// Opens the bytes of `source`; fails with libtiff's words.
Result<TiffFile> tiff_open(TiffSource& source) {
    std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                            &TIFFOpenOptionsFree);
    if (!options) return fail_broken("out of memory");
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kTiffMaxAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_error, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_warning, &source);
    TiffFile tif(TIFFClientOpenExt("memory", "r", &source, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
                                   tiff_map, tiff_unmap, options.get()));
    if (!tif) return fail_broken(source.error.empty() ? "cannot open TIFF" : source.error);
    return tif;
}

Result<Size> tiff_size_of(TIFF* tif, const TiffSource& source) {
    std::uint32_t w = 0, h = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h))
        return fail_broken(source.error.empty() ? "TIFF without a size" : source.error);
    return Size{w, h};
}

}  // namespace

Result<Header> tiff_header(std::string_view bytes) {
    TiffSource source{bytes, 0, {}};
    auto tif = tiff_open(source);
    if (!tif) return std::unexpected(std::move(tif.error()));
    auto size = tiff_size_of(tif->get(), source);
    if (!size) return std::unexpected(std::move(size.error()));
    // The RGBA raster, which is the result itself, and libtiff's strip or tile buffers.
    return Header{*size, 5};
}

Result<Image> tiff_decode(std::string_view bytes) {
    TiffSource source{bytes, 0, {}};
    auto tif = tiff_open(source);
    if (!tif) return std::unexpected(std::move(tif.error()));
    auto size = tiff_size_of(tif->get(), source);
    if (!size) return std::unexpected(std::move(size.error()));
    char refusal[1024] = {};
    if (!TIFFRGBAImageOK(tif->get(), refusal)) return fail_broken(refusal);
    Image image{size->width, size->height, 4, {}};
    // Each pixel a 32-bit word, red in its lowest byte: in memory the bytes R, G, B, A.
    static_assert(std::endian::native == std::endian::little);
    image.pixels.resize(std::size_t{size->width} * size->height * 4);
    auto* raster = reinterpret_cast<std::uint32_t*>(image.pixels.data());
    if (!TIFFReadRGBAImageOriented(tif->get(), size->width, size->height, raster, ORIENTATION_TOPLEFT, 1))
        return fail_broken(source.error.empty() ? "cannot read TIFF pixels" : source.error);
    return image;
}

}  // namespace base::image::formats
