#pragma once
// Link and asset look-ups of one site's engine on the file system: inner links to post URLs
// (with linked media files next to a note published on the way), content-card manifests, static
// assets and the asset URL prefix. Immutable and shared between threads; it reaches its engine
// weakly (the engine holds the resolver it is given), so once the engine is gone links are
// unresolved and look-ups answer nothing. Blocking file work on the calling thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vantle_publish_core/engine_hosts.hpp"
#include "vantle_publish_core/inner_link.hpp"

namespace vantle_publish::assets_resolver {

class FsAssetResolver final : public vantle_publish_core::engine::AssetResolver {
public:
    using Engine = vantle_publish_core::engine::PublishEngine;
    using InnerLinkOutcome = vantle_publish_core::inner_link::InnerLinkOutcome;

    // What a link that names no post but a media file beside its note gives: the file published
    // (copied into the dist folder) and its URL, as rendering needs, or the unresolved error, for
    // callers that only ask where links lead and must write nothing.
    enum class MediaLinks { Publish, Unresolved };

    // Copies the asset URL prefix of the engine's current settings; later changes of the
    // settings do not reach it.
    explicit FsAssetResolver(const std::shared_ptr<const Engine>& engine, MediaLinks media = MediaLinks::Publish);

    // The core's inner-link resolution of `raw` in the document `origin`: a logical path
    // ("/notes/a.md") is taken below the content root, any other text as a file path. A target
    // that names no post but a file beside the document is published as media and its URL
    // answered, when the file lies inside the content root (as written and with links resolved)
    // and media links are published.
    InnerLinkOutcome resolve_inner_link_target(std::string_view origin, std::string_view raw) const;

    // The URL of `resolve_inner_link_target`.
    std::expected<std::optional<std::string>, vantle_markdown::inner_link::InnerLinkResolveError> resolve_inner_link(
        std::string_view origin, std::string_view raw) const override;
    // The manifest "{name}.dcard.yaml" (or `name` itself when it ends so) that the engine's card
    // host finds, read as YAML; nothing for no host, no file, unreadable or malformed text.
    std::optional<vantle_publish_core::dcard::DcardManifest> find_dcard_manifest(std::string_view name) const override;
    // The request path and the media type of the file the engine's render extensions map it to
    // ("application/octet-stream" for an unknown extension); nothing when they map none.
    std::optional<vantle_publish_core::engine::StaticAsset> resolve_static_asset(
        std::string_view request_path) const override;
    std::string asset_url_prefix() const override { return asset_url_prefix_; }

private:
    const std::string asset_url_prefix_;
    const std::weak_ptr<const Engine> engine_;
    const MediaLinks media_;
};

}  // namespace vantle_publish::assets_resolver
