/*
 * Builds the publishing runtime on the file system and passes later changes on to its parts.
 * from_filesystem makes the index and the engine, then the runtime, then the host objects that are
 * set on the engine, since each step needs the ones before it. The update and sync methods push
 * new theme, project, error and site data into that same engine instead of building another.
 */
#include "vantle_publish/publish_runtime.hpp"

#include <mutex>

#include "engine_factory.hpp"
#include "fs_media_backend/fs_media_backend.hpp"
#include "fs_render_extensions/fs_render_extensions.hpp"
#include "storage/fs_content.hpp"
#include "vantle_publish/assets_resolver/fs_asset_resolver.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish_core/page_renderer.hpp"

namespace vantle_publish::publish_runtime {

// host_runtime_ is made from engine_ and site_args_ from serve_args_, so the class must declare
// those two members ahead of the ones that read them.
PublishRuntime::PublishRuntime(std::shared_ptr<const serve::ServeArgs> serve_args, std::shared_ptr<Engine> engine,
                               std::shared_ptr<PostIndex> index, std::filesystem::path content_root)
    : content_root_(std::move(content_root)),
      engine_(std::move(engine)),
      host_runtime_(vantle_publish_core::host_runtime::PublishHostRuntime::create(engine_)),
      serve_args_(std::move(serve_args)),
      index_(std::move(index)),
      site_args_(serve_args_) {}

base::Result<std::shared_ptr<PublishRuntime>> PublishRuntime::from_filesystem(const serve::ServeArgs& args) {
    // A shared copy, so the runtime does not depend on the caller's `args` staying alive.
    auto serve_args = std::make_shared<const serve::ServeArgs>(args);
    auto content_root = serve_args->get_content_post_dir();
    if (!content_root) return std::unexpected(std::move(content_root.error()));
    auto index = std::make_shared<PostIndex>(serve_args->get_base_prefix());
    auto reader = std::make_shared<storage::fs_content::FsContentReader>(*content_root);
    auto engine =
        engine_factory::build_publish_engine(*serve_args, paths::path_text(*content_root), index, std::move(reader));
    vantle_publish_core::page_renderer::attach_default_page_renderer(engine);
    // `serve_args` and `engine` are passed as copies because the steps below still need them; the
    // index and the content root are used here for the last time and are moved.
    auto runtime = std::make_shared<PublishRuntime>(serve_args, engine, std::move(index), std::move(*content_root));
    auto extensions = std::make_shared<fs_render_extensions::FsRenderExtensions>(std::move(serve_args), runtime);
    engine->set_extensions(extensions);
    engine->set_dcard_host(extensions);
    engine->set_js_media_host(std::move(extensions));
    engine->set_media_backend(std::make_shared<fs_media_backend::FsMediaBackend>());
    engine->set_assets(std::make_shared<assets_resolver::FsAssetResolver>(engine));
    return runtime;
}

void PublishRuntime::update_theme_config(vantle_publish_core::config::ThemeConfig theme) const {
    engine_->set_theme_config(std::move(theme));
}

void PublishRuntime::update_project_config(vantle_publish_core::config::ProjectConfig project) const {
    engine_->set_project_config(std::move(project));
}

void PublishRuntime::update_parse_error(serve::NotifyJob kind, std::optional<std::string> message) {
    // Held until the engine has the new report, so two updates at the same time cannot leave it
    // with the older page.
    std::unique_lock lock(parse_error_lock_);
    parse_error_.update_error(kind, std::move(message));
    engine_->set_parse_error_html(parse_error_.error_report());
}

bool PublishRuntime::has_error_report() const {
    std::shared_lock lock(parse_error_lock_);
    return parse_error_.has_listed_error();
}

// serve_args_ and content_root_ keep the values they were built with; the new site configuration
// is still made with the first content root.
void PublishRuntime::sync_site_from_serve_args(const serve::ServeArgs& args) {
    // Stores a fresh object instead of changing the old one, which serve_args_ shares until the
    // first sync.
    site_args_.store(std::make_shared<const serve::ServeArgs>(args));
    engine_->replace_site(engine_factory::site_config_from_args(args, paths::path_text(content_root_)));
    index_->set_base_prefix(args.get_base_prefix());
}

}  // namespace vantle_publish::publish_runtime
