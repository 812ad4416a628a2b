/*
 * Works out thumbnail sizes in two steps: the limits and the source give a box and a scale in
 * single precision with truncated sides, then the source is fitted into that box in double
 * precision with rounded sides.
 */
#include "fs_media_backend/thumbnail_box.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantle_publish::fs_media_backend {

namespace {

std::uint32_t truncated(float value) {
    // Written as a negation so that NaN, which 0/0 gives for a source side of zero, also ends as
    // 0. Both guards are needed because converting a float outside the integer's range is
    // undefined.
    if (!(value > 0.0f)) return 0;
    if (static_cast<double>(value) >= std::numeric_limits<std::uint32_t>::max()) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

ThumbnailBox thumbnail_box(base::image::Size source, std::optional<std::uint32_t> width,
                           std::optional<std::uint32_t> height) {
    const auto sw = static_cast<float>(source.width);
    const auto sh = static_cast<float>(source.height);
    if (width && height) {
        const auto w = static_cast<float>(std::min(*width, source.width));
        const auto h = static_cast<float>(std::min(*height, source.height));
        const float rw = w / sw;
        const float rh = h / sh;
        // The smaller ratio decides: 1000x500 limited to 400x100 gives 0.4 and 0.2, so the box is
        // 200x100 with scale 0.2. Equal ratios take the height branch.
        if (rh > rw) return {{static_cast<std::uint32_t>(w), truncated(sh * rw)}, rw};
        return {{truncated(sw * rh), static_cast<std::uint32_t>(h)}, rh};
    }
    if (width) {
        const auto w = static_cast<float>(std::min(*width, source.width));
        const float scale = w / sw;
        return {{static_cast<std::uint32_t>(w), truncated(sh * scale)}, scale};
    }
    if (height) {
        const auto h = static_cast<float>(std::min(*height, source.height));
        const float scale = h / sh;
        return {{truncated(sw * scale), static_cast<std::uint32_t>(h)}, scale};
    }
    return {source, 1.0f};
}

base::image::Size fit_inside(base::image::Size source, base::image::Size box) {
    const double ratio = std::min(static_cast<double>(box.width) / source.width,
                                  static_cast<double>(box.height) / source.height);
    auto side = [ratio](std::uint32_t length) {
        // The lower bound matters when a box side was truncated to 0: the ratio is then 0, and
        // both sides become 1.
        return static_cast<std::uint32_t>(std::clamp(std::round(length * ratio), 1.0, 4294967295.0));
    };
    return {side(source.width), side(source.height)};
}

}  // namespace vantle_publish::fs_media_backend
