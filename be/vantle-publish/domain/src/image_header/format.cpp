/*
 * Ties file extensions to image formats and formats to their readers. A caller first turns an
 * extension into a Format, then passes that with a HeaderSource to read_size, which hands over to
 * one reader and returns its result unchanged. The extension alone picks the reader; the content
 * is not used to try another format.
 */
#include <array>
#include <utility>

#include "base/text/case.hpp"
#include "image_header/readers.hpp"

namespace vantle_publish_core::image_header {

std::optional<Format> format_for_extension(std::string_view extension) {
    // The array size has to match the list: a larger one would add entries with an empty name and
    // Format::Png, the enumerator with value 0.
    static constexpr std::array<std::pair<std::string_view, Format>, 22> kFormats{{
        {"png", Format::Png},     {"apng", Format::Png}, {"jpg", Format::Jpeg},  {"jpeg", Format::Jpeg},
        {"jfif", Format::Jpeg},   {"gif", Format::Gif},  {"webp", Format::Webp}, {"tif", Format::Tiff},
        {"tiff", Format::Tiff},   {"bmp", Format::Bmp},  {"ico", Format::Ico},   {"tga", Format::Tga},
        {"dds", Format::Dds},     {"hdr", Format::Hdr},  {"exr", Format::Exr},   {"pbm", Format::Pnm},
        {"pgm", Format::Pnm},     {"ppm", Format::Pnm},  {"pam", Format::Pnm},   {"pnm", Format::Pnm},
        {"ff", Format::Farbfeld}, {"qoi", Format::Qoi},
    }};
    for (const auto& [name, format] : kFormats)
        if (base::text::eq_ignore_ascii_case(name, extension)) return format;
    return std::nullopt;
}

base::Result<Size> read_size(Format format, HeaderSource& source) {
    // Without a default label, compilers can warn when a new Format has no case here.
    switch (format) {
        case Format::Png: return read_png(source);
        case Format::Jpeg: return read_jpeg(source);
        case Format::Gif: return read_gif(source);
        case Format::Webp: return read_webp(source);
        case Format::Tiff: return read_tiff(source);
        case Format::Bmp: return read_bmp(source);
        case Format::Ico: return read_ico(source);
        case Format::Tga: return read_tga(source);
        case Format::Dds: return read_dds(source);
        case Format::Hdr: return read_hdr(source);
        case Format::Exr: return read_exr(source);
        case Format::Pnm: return read_pnm(source);
        case Format::Farbfeld: return read_farbfeld(source);
        case Format::Qoi: return read_qoi(source);
    }
    // Reached for a value outside the enumerators.
    return base::err::fail("unsupported image format");
}

}  // namespace vantle_publish_core::image_header
