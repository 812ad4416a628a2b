#pragma once
// Header readers of the image formats whose sizes are read without decoding a pixel.

#include <optional>
#include <string_view>

#include "image_header/header_source.hpp"

namespace vantle_publish_core::image_header {

enum class Format { Png, Jpeg, Gif, Webp, Tiff, Bmp, Ico, Tga, Dds, Hdr, Exr, Pnm, Farbfeld, Qoi };

// The format of a file extension (without the dot), in any letter case.
std::optional<Format> format_for_extension(std::string_view extension);

base::Result<Size> read_size(Format format, HeaderSource& source);

base::Result<Size> read_png(HeaderSource& source);
base::Result<Size> read_jpeg(HeaderSource& source);
base::Result<Size> read_gif(HeaderSource& source);
base::Result<Size> read_webp(HeaderSource& source);
base::Result<Size> read_tiff(HeaderSource& source);
base::Result<Size> read_bmp(HeaderSource& source);
base::Result<Size> read_ico(HeaderSource& source);
base::Result<Size> read_tga(HeaderSource& source);
base::Result<Size> read_dds(HeaderSource& source);
base::Result<Size> read_hdr(HeaderSource& source);
base::Result<Size> read_exr(HeaderSource& source);
base::Result<Size> read_pnm(HeaderSource& source);
base::Result<Size> read_farbfeld(HeaderSource& source);
base::Result<Size> read_qoi(HeaderSource& source);

}  // namespace vantle_publish_core::image_header
