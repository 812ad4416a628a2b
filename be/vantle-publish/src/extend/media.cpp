/*
 * Forwards a media reference to the core's media_dist_in_folder, with the base folder turned into
 * text on the way; an absent folder stays absent rather than becoming an empty string.
 */
#include "extend/media.hpp"

#include "vantle_publish/paths/lexical.hpp"

namespace vantle_publish::extend::media {

base::Result<vantle_publish_core::render::media::MediaDist> Media::dist(
    const vantle_publish_core::engine::PublishEngine& engine, std::string_view reference,
    const std::optional<std::filesystem::path>& base_folder) {
    std::optional<std::string> folder;
    if (base_folder) folder = paths::path_text(*base_folder);
    return vantle_publish_core::render::media::media_dist_in_folder(engine, reference, folder);
}

}  // namespace vantle_publish::extend::media
