/*
 * Copies the serve arguments into an immutable SiteConfig and hands it, with the post index and
 * the content reader, to a new PublishEngine. The index and reader are shared pointers moved into
 * the engine's constructor, so a caller that still needs them must keep its own copy.
 */
#include "engine_factory.hpp"

#include "vantle_publish/paths/lexical.hpp"

namespace vantle_publish::engine_factory {

using vantle_publish_core::site::SiteConfig;

std::shared_ptr<const SiteConfig> site_config_from_args(const serve::ServeArgs& args, const std::string& content_root) {
    SiteConfig site;
    site.base_prefix = args.get_base_prefix();
    site.cdn_prefix = args.get_cdn_prefix();
    // Public asset URLs begin with the CDN prefix, right before "assets/".
    site.asset_base_url = site.cdn_prefix;
    // This has to be absolute: fs_post compares a note's absolute path with it by components, and
    // a relative root such as `content` would not match `/srv/content/a.md`.
    site.content_root = content_root;
    site.work_dir = paths::path_text(args.must_work_dir());
    site.publish_version = std::string(kPublishVersion);
    site.lang = args.lang;
    site.preview = args.env_is_preview;
    site.allow_private_env = args.env_is_preview;
    site.lazy_img = args.lazy_img;
    site.soft_fail = args.soft_fail;
    site.ignore_dcard_errors = args.ignore_dcard_errors;
    site.asset_cdn = args.asset_cdn;
    return std::make_shared<const SiteConfig>(std::move(site));
}

std::shared_ptr<vantle_publish_core::engine::PublishEngine> build_publish_engine(
    const serve::ServeArgs& args, const std::string& content_root,
    std::shared_ptr<vantle_publish_core::index::PostIndex> index,
    std::shared_ptr<vantle_publish_core::engine::ContentReader> reader) {
    return std::make_shared<vantle_publish_core::engine::PublishEngine>(std::move(index), std::move(reader),
                                                                        site_config_from_args(args, content_root));
}

}  // namespace vantle_publish::engine_factory
