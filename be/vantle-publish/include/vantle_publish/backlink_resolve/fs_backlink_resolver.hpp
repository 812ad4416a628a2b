#pragma once
// Which post a link of a post leads to, for the core's backlink collection: the link is resolved
// as rendering resolves it (`FsAssetResolver`) and the URL found is turned back into a post of
// the index. External targets, unresolved links and URLs that name no post answer nothing; a link
// to a media file is not published on the way (it names no post either).
// Index look-ups are synchronous; one resolver serves one query.

#include <memory>

#include "vantle_publish/assets_resolver/fs_asset_resolver.hpp"
#include "vantle_publish_core/backlinks.hpp"

namespace vantle_publish::backlink_resolve {

class FsBacklinkResolver final : public vantle_publish_core::backlinks::BacklinkResolver {
public:
    using Engine = vantle_publish_core::engine::PublishEngine;

    explicit FsBacklinkResolver(std::shared_ptr<const Engine> engine);

    // The target's logical path and id, and the URL's fragment when it is not empty.
    std::optional<vantle_publish_core::backlinks::ResolvedLinkTarget> resolve(std::string_view origin,
                                                                              std::string_view raw) const override;

private:
    const assets_resolver::FsAssetResolver assets_;
    const std::shared_ptr<const Engine> engine_;
};

}  // namespace vantle_publish::backlink_resolve
