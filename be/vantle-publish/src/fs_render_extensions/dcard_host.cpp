/*
 * Finds content card manifests and copies card assets into the site's output. The record of cards
 * already copied is not kept here but read from and written to the runtime, which is locked anew
 * for each call because it may be gone. Manifests are looked up through the object's own settings,
 * while assets go to the folder `dist_paths` gives.
 */
#include <system_error>

#include "base/err/os_error.hpp"
#include "base/log/log.hpp"
#include "fs_render_extensions/fs_render_extensions.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/serve/folder_copy.hpp"

namespace vantle_publish::fs_render_extensions {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vantle_publish::fs_render_extensions";

// An error while looking counts as absent, so the callers need no error path of their own.
bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

std::shared_ptr<const std::set<std::string>> FsRenderExtensions::disted_dcard_manifests() const {
    auto runtime = runtime_.lock();
    // Null, unlike an empty set, tells that there is no record to ask.
    if (!runtime) return nullptr;
    return runtime->disted_items();
}

void FsRenderExtensions::update_disted_dcard_manifests(std::shared_ptr<const std::set<std::string>> disted) {
    auto runtime = runtime_.lock();
    if (!runtime) return;
    // A null set clears the runtime's record, the same as passing an empty one.
    runtime->update_disted_items(disted ? *disted : std::set<std::string>{});
}

std::optional<std::string> FsRenderExtensions::resolve_dcard_manifest_path(std::string_view file_name) const {
    const fs::path name{std::string(file_name)};
    // The extend folder comes first, so a manifest there hides one of the same name in the
    // templates folder. Failed settings, no such folder, a rejected name and a missing file all
    // fall through to the templates.
    if (auto extend = serve_args_->get_extend_dcard_dir(); extend && *extend) {
        if (auto candidate = paths::join_inside(**extend, name); candidate && entry_exists(*candidate))
            return paths::path_text(*candidate);
    }
    auto tpls = serve_args_->get_tpls_dir();
    if (!tpls) return std::nullopt;
    auto candidate = paths::join_inside(*tpls, name);
    if (!candidate || !entry_exists(*candidate)) return std::nullopt;
    return paths::path_text(*candidate);
}

base::Result<void> FsRenderExtensions::sync_dcard_assets(std::string_view source_dir, std::string_view target_name) {
    const fs::path source{std::string(source_dir)};
    // Tested before the output folders are derived, so a card without assets succeeds even when
    // the settings could not give a dist folder.
    if (!entry_exists(source)) {
        base::log::debug(kTarget, "no dcard assets at {}", source_dir);
        return {};
    }
    auto dist = dist_paths();
    if (!dist) return std::unexpected(std::move(dist.error()));
    const fs::path target = fs::path(dist->assets_dist_dir) / std::string(target_name);
    base::log::debug(kTarget, "sync dcard assets from {} to {}", source_dir, paths::path_text(target));
    std::error_code ec;
    // False without an error means that the folder appeared in the meantime, which is as good as
    // having made it.
    if (!entry_exists(target) && !fs::create_directories(target, ec) && ec) {
        return std::unexpected(
            base::err::os_error(ec).context("create dcard assets dir failed: " + paths::path_text(target)));
    }
    if (auto synced = serve::sync_dir_latest(source, target); !synced) {
        return std::unexpected(
            std::move(synced.error())
                .context("sync dcard assets from " + std::string(source_dir) + " to " + paths::path_text(target)));
    }
    return {};
}

}  // namespace vantle_publish::fs_render_extensions
