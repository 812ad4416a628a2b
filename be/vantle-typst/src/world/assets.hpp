#pragma once
// The pictures built into the document worlds.

#include <string_view>

namespace vantle_typst::world::detail {

// 400 × 260, the caption drawn as outlines.
extern const std::string_view MISSING_IMAGE_SVG;
// The same picture in the raster forms the engine decodes by a path's extension.
extern const std::string_view MISSING_IMAGE_PNG;
extern const std::string_view MISSING_IMAGE_JPEG;
extern const std::string_view MISSING_IMAGE_GIF;
extern const std::string_view MISSING_IMAGE_WEBP;

// The missing-image picture in the form the engine expects at `path` (SVG unless the extension
// names a raster format).
std::string_view missing_image_for(std::string_view path);

// The outline check-box icons, 24 × 24.
extern const std::string_view CHECK_BOX_SVG;
extern const std::string_view CHECK_BOX_BLANK_SVG;

}  // namespace vantle_typst::world::detail
