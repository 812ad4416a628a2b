#pragma once
// Media references to published files: the file a reference names, its copy in the site output,
// its pixel size and, when a size is asked for, a thumbnail file or an online thumbnail directive.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "vantle_publish_core/engine_hosts.hpp"

namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::render::media {

struct MediaDist {
    std::string public_url;
    std::string dist_file;                  // the published copy, or its thumbnail
    std::optional<engine::ImageSize> size;  // present for images
};

// Resolves `media_src` (a path with an optional query and fragment) against the folder of
// `ref_file` inside the content root, against the content root for a path starting with "/",
// or against the output folder without a referring file, and publishes the file. A reference
// that leads outside that root is refused.
base::Result<MediaDist> media_dist(const render::RenderSite& engine, std::string_view media_src,
                                   std::optional<std::string_view> ref_file);
// The same with relative references taken from `base_folder` itself (the folder of the
// referring file), against the output folder without one.
base::Result<MediaDist> media_dist_in_folder(const render::RenderSite& engine, std::string_view media_src,
                                             std::optional<std::string_view> base_folder);

// `url` with the online thumbnail directive for `wxh` (else the configured default size)
// appended to its query. `site_cfg` is the merged site configuration.
base::Result<std::string> append_thumbnail_qs(std::string_view url, std::optional<std::string_view> wxh,
                                              const base::json::Object& site_cfg);

struct Wxh {
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    friend bool operator==(const Wxh&, const Wxh&) = default;
};

// "400x300", "400x", "x300"; pieces beyond the second are ignored, unreadable ones are absent.
Wxh wxh_parse(std::string_view text);

// Whether the text is a size: digits "x" digits, digits "x", or "x" digits.
bool is_wxh(std::string_view text);

}  // namespace vantle_publish_core::render::media
