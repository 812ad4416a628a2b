/*
 * Maps a raw link in one post to the post it leads to. The asset resolver turns the link into a
 * URL, the index finds the entry for that URL, and the entry's logical path leads to the post with
 * its id. Links that fail, are absolute web addresses or match no post give nothing.
 */
#include "vantle_publish/backlink_resolve/fs_backlink_resolver.hpp"

#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/index.hpp"
#include "vantle_publish_core/path_util.hpp"

namespace vantle_publish::backlink_resolve {

using vantle_publish_core::backlinks::ResolvedLinkTarget;
using vantle_publish_core::path_util::normalize_url_path;
using vantle_publish_core::path_util::split_url_path_and_fragment;

// assets_ copies `engine` before it is moved into engine_, so assets_ has to be declared first in
// the class.
FsBacklinkResolver::FsBacklinkResolver(std::shared_ptr<const Engine> engine)
    : assets_(engine, assets_resolver::FsAssetResolver::MediaLinks::Unresolved), engine_(std::move(engine)) {}

std::optional<ResolvedLinkTarget> FsBacklinkResolver::resolve(std::string_view origin, std::string_view raw) const {
    auto url = assets_.resolve_inner_link(origin, raw);
    if (!url || !*url) return std::nullopt;
    const std::string_view text = **url;
    if (text.starts_with("http://") || text.starts_with("https://")) return std::nullopt;
    auto [path, fragment] = split_url_path_and_fragment(text);
    const auto& index = *engine_->index();
    const auto by_url = index.find_by_url_path(normalize_url_path(path));
    if (!by_url) return std::nullopt;
    const auto post = index.find_by_path(by_url->logical_path);
    if (!post) return std::nullopt;
    return ResolvedLinkTarget{post->logical_path, post->id, std::move(fragment)};
}

}  // namespace vantle_publish::backlink_resolve
