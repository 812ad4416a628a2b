/*
 * Composes a post's canonical URL from the site prefix, the folder's URL names and the file name.
 */
#include "memory_index/url_build.hpp"

namespace vantle_publish_core::memory_index::url_build {

std::optional<std::string> compute_post_url(const domain::PostItem& post, const dir_config::DirConfigMerge* merged,
                                            std::string_view base_prefix) {
    if (post.draft) return std::nullopt;
    // The id stays in the name unless the merged settings turn it off.
    const bool id_suffix = merged && merged->url_id_suffix ? *merged->url_id_suffix : true;
    const std::string file = domain::compose_url_file_name(post.slug, post.id, post.logical_path, id_suffix);
    // Trailing slashes go because each part below brings its own: "/docs/" gives
    // "/docs/guide/...".
    std::string_view prefix = base_prefix;
    while (prefix.ends_with('/')) prefix.remove_suffix(1);
    std::string url(prefix);
    if (merged) {
        for (const auto& name : merged->url_path_names) {
            url += '/';
            url += name;
        }
    }
    url += '/';
    url += file;
    url += ".html";
    return url;
}

}  // namespace vantle_publish_core::memory_index::url_build
