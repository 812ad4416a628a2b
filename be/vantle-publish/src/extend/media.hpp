#pragma once
// Media files that links name, published through the content pipeline.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/err/error.hpp"
#include "vantle_publish_core/render/media.hpp"

namespace vantle_publish::extend::media {

struct Media {
    // The media file `reference` names, relative references taken from `base_folder` (the
    // referring note's folder), copied or thumbnailed into the site output; the result's first
    // member is its public URL. The content pipeline's errors, unchanged.
    static base::Result<vantle_publish_core::render::media::MediaDist> dist(
        const vantle_publish_core::engine::PublishEngine& engine, std::string_view reference,
        const std::optional<std::filesystem::path>& base_folder);
};

}  // namespace vantle_publish::extend::media
