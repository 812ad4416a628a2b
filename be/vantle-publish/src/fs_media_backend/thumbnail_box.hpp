#pragma once
// The box a thumbnail is fitted into, from the source's size and the caller's limits.

#include <cstdint>
#include <optional>

#include "base/image/image.hpp"

namespace vantle_publish::fs_media_backend {

struct ThumbnailBox {
    base::image::Size box;
    float scale = 1.0f;
};

// Limits count at most as the source's sides (a thumbnail is never larger than its source);
// with both, the tighter one decides. Single-precision arithmetic, products truncated toward
// zero and held within 0 to 4294967295.
ThumbnailBox thumbnail_box(base::image::Size source, std::optional<std::uint32_t> width,
                           std::optional<std::uint32_t> height);

// The size of `source` scaled to fit inside `box` with its aspect ratio kept, rounded, at least
// one pixel each way.
base::image::Size fit_inside(base::image::Size source, base::image::Size box);

}  // namespace vantle_publish::fs_media_backend
