#pragma once
// One rendition of one image: its cache file reused when present, else the image scaled so that
// its longer side is `side` (never enlarged), encoded as lossy WebP of quality 80 and written
// through a temporary file of its own beside the cache file, flushed and renamed into place.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>

#include "base/image/image.hpp"
#include "lumora/thumbs_error.hpp"

namespace vnkn_serve::lumora_thumbs {

// The target size of a `width` x `height` image for `side`: the longer side becomes `side`, the
// other is scaled in proportion (double arithmetic, halves away from zero, at least 1); an image
// that fits already keeps its size.
base::image::Size target_size(std::uint32_t width, std::uint32_t height, std::uint32_t side);

// `rgb` is 8-bit RGB, shared read-only with the other sides' calls. Errors: "resize" with
// "src image: {}", "resize: {}" or "encode webp: {}"; "io" with "mkdir {}: {}", "create {}: {}",
// "write {}: {}", "sync {}: {}" or "rename {} → {}: {}" (the temporary file is removed again).
std::expected<std::pair<std::uint32_t, std::filesystem::path>, LumoraThumbsError> prepare_variant(
    const std::filesystem::path& root, std::string_view hash, const base::image::Image& rgb, std::uint32_t side);

}  // namespace vnkn_serve::lumora_thumbs
