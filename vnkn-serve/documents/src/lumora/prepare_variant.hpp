#pragma once
// One rendition of one image in two steps: made in memory (its cache file reused when present,
// else the image scaled so that its longer side is `side`, never enlarged, and encoded as lossy
// WebP of quality 80), then stored through a temporary file of its own beside the cache file,
// flushed and renamed into place.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/image/image.hpp"
#include "lumora/thumbs_error.hpp"

namespace vnkn_serve::lumora_thumbs {

// The target size of a `width` x `height` image for `side`: the longer side becomes `side`, the
// other is scaled in proportion (double arithmetic, halves away from zero, at least 1); an image
// that fits already keeps its size.
base::image::Size target_size(std::uint32_t width, std::uint32_t height, std::uint32_t side);

struct PreparedVariant {
    std::uint32_t side = 0;
    // The cache file of the side.
    std::filesystem::path path;
    // The encoded rendition; none when the cache file exists already.
    std::optional<std::string> webp;
};

// `rgb` is 8-bit RGB, shared read-only with the other sides' calls; nothing is written. Errors:
// "resize" with "src image: {}", "resize: {}" or "encode webp: {}".
std::expected<PreparedVariant, LumoraThumbsError> prepare_variant(const std::filesystem::path& root,
                                                                  std::string_view hash, const base::image::Image& rgb,
                                                                  std::uint32_t side);

// Writes a made rendition to its cache file; nothing for one that was there. Errors: "io" with
// "mkdir {}: {}", "create {}: {}", "write {}: {}", "sync {}: {}" or "rename {} → {}: {}" (the
// temporary file is removed again).
std::expected<void, LumoraThumbsError> store_variant(const PreparedVariant& variant);

}  // namespace vnkn_serve::lumora_thumbs
