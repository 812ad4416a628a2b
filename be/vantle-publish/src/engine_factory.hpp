#pragma once
// The publishing engine of a site and its site configuration, made from the site's settings.

#include <memory>
#include <string>

#include "vantle_publish/serve/serve_args.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/index.hpp"

namespace vantle_publish::engine_factory {

// The version every site reports.
inline constexpr std::string_view kPublishVersion = "0.19.1";

// The base and asset prefixes, the content root and work folder as text (invalid UTF-8 replaced
// by U+FFFD), the language and the rendering switches of `args`; the preview flag also decides
// whether VANTLE_PRIVATE may reveal private posts.
std::shared_ptr<const vantle_publish_core::site::SiteConfig> site_config_from_args(const serve::ServeArgs& args,
                                                                                   const std::string& content_root);

std::shared_ptr<vantle_publish_core::engine::PublishEngine> build_publish_engine(
    const serve::ServeArgs& args, const std::string& content_root,
    std::shared_ptr<vantle_publish_core::index::PostIndex> index,
    std::shared_ptr<vantle_publish_core::engine::ContentReader> reader);

}  // namespace vantle_publish::engine_factory
