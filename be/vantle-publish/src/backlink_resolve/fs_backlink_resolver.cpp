#include "backlink_resolve/fs_backlink_resolver.hpp"

#include "base/text/white_space.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/index.hpp"

namespace vantle_publish::backlink_resolve {

using vantle_publish_core::backlinks::ResolvedLinkTarget;

namespace {

// Surrounding white space removed, a leading "/" ensured, trailing "/" removed down to one
// character ("" and "/" both give "/").
std::string url_path(std::string_view url) {
    std::string path(base::text::trim(url));
    if (!path.starts_with('/')) path.insert(path.begin(), '/');
    while (path.size() > 1 && path.ends_with('/')) path.pop_back();
    return path;
}

}  // namespace

FsBacklinkResolver::FsBacklinkResolver(std::shared_ptr<const Engine> engine)
    : assets_(engine), engine_(std::move(engine)) {}

std::optional<ResolvedLinkTarget> FsBacklinkResolver::resolve(std::string_view origin, std::string_view raw) const {
    auto url = assets_.resolve_inner_link(origin, raw);
    if (!url || !*url) return std::nullopt;
    std::string_view text = **url;
    if (text.starts_with("http://") || text.starts_with("https://")) return std::nullopt;
    std::optional<std::string> fragment;
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
        if (hash + 1 < text.size()) fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    const auto& index = *engine_->index();
    const auto by_url = index.find_by_url_path(url_path(text));
    if (!by_url) return std::nullopt;
    const auto post = index.find_by_path(by_url->logical_path);
    if (!post) return std::nullopt;
    return ResolvedLinkTarget{post->logical_path, post->id, std::move(fragment)};
}

}  // namespace vantle_publish::backlink_resolve
