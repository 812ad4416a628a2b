#pragma once
// The rendering hosts of one site on the file system, one object in three engine slots: where
// rendering finds and puts files (`RenderExtensions`), where content cards live and how their
// assets reach the output (`DcardHost`), and the media functions of render scripts
// (`JsMediaHost`). Every folder is derived from the site settings on each call: the output folders
// (the dist folder and its assets) from the settings the runtime's site was last synced from, the
// others from the settings the object was made with. The runtime is reached through a weak link
// (the runtime owns the engine, which owns this object), so once it is gone the output folders
// come from the object's own settings, the copied-cards record reads as none, its updates are
// dropped and `js_media_dimension` fails with "PublishRuntime not available for media_dimension".
// Lookups that answer "or nothing" drop their causes. Blocking file work on the calling thread.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "vantle_publish/serve/serve_args.hpp"
#include "vantle_publish_core/engine_hosts.hpp"

namespace vantle_publish::publish_runtime {
class PublishRuntime;
}

namespace vantle_publish::fs_render_extensions {

class FsRenderExtensions final : public vantle_publish_core::engine::RenderExtensions,
                                 public vantle_publish_core::engine::DcardHost,
                                 public vantle_publish_core::engine::JsMediaHost {
public:
    using Site = vantle_publish_core::render::RenderSite;

    FsRenderExtensions(std::shared_ptr<const serve::ServeArgs> serve_args,
                       std::weak_ptr<publish_runtime::PublishRuntime> runtime);

    // The content root, dist folder and dist assets folder as text, and the asset URL prefix;
    // the settings' error unchanged.
    base::Result<vantle_publish_core::engine::DistPaths> dist_paths() const override;
    bool env_is_preview() const override;
    // `path` (root left out) below the templates folder, existing or not; nothing for a path
    // with a ".." component or without a templates folder.
    std::optional<std::string> resolve_tpl_asset_path(std::string_view path) const override;
    // The regular file of the dist assets folder that a request path names after one of the
    // prefixes "{base}/assets/", "/assets/", "assets/"; nothing for any other path, a ".."
    // component or anything but a regular file.
    std::optional<std::string> static_asset_path(std::string_view request_path) const override;
    // The dist assets folder's "external", made with its parents when missing ("create external
    // assets dir failed: {path}").
    base::Result<std::string> assets_external_dir() const override;
    // `sync_dir_latest` of the two folders.
    base::Result<void> sync_assets_tree(std::string_view source, std::string_view target) const override;
    // The text of the regular file the page path names below the extend pages folder; nothing
    // for a ".." component, a missing file or a failed read.
    std::optional<std::string> read_extend_page(std::string_view request_path) const override;
    std::optional<std::string> theme_assets_dir() const override;
    vexa::Result<std::optional<base::json::Value>> serialize_post_for_vexa(
        const std::shared_ptr<Site>& engine, const vantle_publish_core::domain::SharedPost& post, bool full_content,
        const vexa::Args& args) const override;

    std::shared_ptr<const std::set<std::string>> disted_dcard_manifests() const override;
    void update_disted_dcard_manifests(std::shared_ptr<const std::set<std::string>> disted) override;
    // The manifest file in the extend dcard folder, else in the templates folder, when something
    // exists there; nothing for a name with a ".." component.
    std::optional<std::string> resolve_dcard_manifest_path(std::string_view file_name) const override;
    // Mirrors `source_dir` into the dist assets folder's `target_name` (made when missing:
    // "create dcard assets dir failed: {path}"); a missing source copies nothing. A failed copy:
    // "sync dcard assets from {source} to {destination}" over its cause.
    base::Result<void> sync_dcard_assets(std::string_view source_dir, std::string_view target_name) override;

    // The template functions `media_remote`, `media` and `media_dimension`; a template error
    // becomes a plain error of its message.
    base::Result<base::json::Value> js_media_remote(const std::shared_ptr<Site>& engine,
                                                    const vexa::Args& args) const override;
    base::Result<base::json::Value> js_media(const std::shared_ptr<Site>& engine,
                                             const vexa::Args& args) const override;
    base::Result<base::json::Value> js_media_dimension(const vexa::Args& args) const override;

private:
    // The runtime's last synced site settings; the object's own once the runtime is gone.
    std::shared_ptr<const serve::ServeArgs> output_args() const;

    const std::shared_ptr<const serve::ServeArgs> serve_args_;
    const std::weak_ptr<publish_runtime::PublishRuntime> runtime_;
};

}  // namespace vantle_publish::fs_render_extensions
