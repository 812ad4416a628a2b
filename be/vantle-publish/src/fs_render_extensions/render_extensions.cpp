/*
 * Derives the folders and files that rendering asks for from the site settings, anew on each call.
 * Questions about the output go through `output_args`, which prefers the runtime's settings;
 * templates, extend pages and theme assets use the settings the object was made with. Paths that
 * come from a template or a request are joined by `join_inside`, and a join it refuses is answered
 * with nothing. Lookups returning an optional turn failures into nothing, while those returning a
 * result pass the cause on.
 */
#include "fs_render_extensions/fs_render_extensions.hpp"

#include <system_error>

#include "base/err/os_error.hpp"
#include "base/text/utf8.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/paths/probe.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/serve/folder_copy.hpp"
#include "vantle_publish/storage/file_bytes.hpp"
#include "vantle_publish_core/render/post_serialize.hpp"

namespace vantle_publish::fs_render_extensions {

namespace fs = std::filesystem;
using vantle_publish_core::engine::DistPaths;

namespace {

// "/" and the prefix without surrounding "/", or empty for an empty (or all "/") prefix.
std::string base_path(std::string_view prefix) {
    while (prefix.starts_with('/')) prefix.remove_prefix(1);
    while (prefix.ends_with('/')) prefix.remove_suffix(1);
    // "/blog/" becomes "/blog", and both "/" and "" become "", so that appending "/assets/" never
    // doubles the slash.
    return prefix.empty() ? std::string() : "/" + std::string(prefix);
}

}  // namespace

FsRenderExtensions::FsRenderExtensions(std::shared_ptr<const serve::ServeArgs> serve_args,
                                       std::weak_ptr<publish_runtime::PublishRuntime> runtime)
    : serve_args_(std::move(serve_args)), runtime_(std::move(runtime)) {}

std::shared_ptr<const serve::ServeArgs> FsRenderExtensions::output_args() const {
    // The lock lasts only for this statement; the returned settings are shared, so they stay
    // usable after the runtime is gone.
    if (auto runtime = runtime_.lock()) return runtime->site_args();
    return serve_args_;
}

base::Result<DistPaths> FsRenderExtensions::dist_paths() const {
    auto dist = output_args()->as_dist_context();
    if (!dist) return std::unexpected(std::move(dist.error()));
    // The prefix is moved out of the local context, which is not used again; the paths are
    // converted to new text.
    return DistPaths{paths::path_text(dist->content_root), paths::path_text(dist->dist_dir),
                     paths::path_text(dist->assets_dist_dir), std::move(dist->cdn_prefix)};
}

bool FsRenderExtensions::env_is_preview() const { return serve_args_->env_is_preview; }

std::optional<std::string> FsRenderExtensions::resolve_tpl_asset_path(std::string_view path) const {
    auto tpls = serve_args_->get_tpls_dir();
    if (!tpls) return std::nullopt;
    // Joined without looking at the disk, so a result does not mean that the file exists; the
    // caller has to test that.
    auto joined = paths::join_inside(*tpls, fs::path(std::string(path)));
    if (!joined) return std::nullopt;
    return paths::path_text(*joined);
}

std::optional<std::string> FsRenderExtensions::static_asset_path(std::string_view request_path) const {
    // Held in one variable so that the prefix and the assets folder below come from the same
    // settings, even if the runtime's site is synced again in between.
    const auto output = output_args();
    // The first match wins. With the base prefix "blog", "/blog/assets/css/a.css" leaves
    // "css/a.css", and so do "/assets/css/a.css" and "assets/css/a.css". With an empty base prefix
    // the first two entries are the same.
    const std::string prefixes[] = {base_path(output->base_prefix) + "/assets/", "/assets/", "assets/"};
    std::optional<std::string_view> rest;
    for (const auto& prefix : prefixes) {
        if (request_path.starts_with(prefix)) {
            rest = request_path.substr(prefix.size());
            break;
        }
    }
    // Empty optional and empty rest differ: "/assets/" itself matches with nothing left, and is
    // then turned away below because a folder is not a regular file.
    if (!rest) return std::nullopt;
    auto assets = output->get_assets_dist_dir();
    if (!assets) return std::nullopt;
    auto file = paths::join_inside(*assets, fs::path(std::string(*rest)));
    if (!file || !paths::is_regular_file(*file)) return std::nullopt;
    return paths::path_text(*file);
}

base::Result<std::string> FsRenderExtensions::assets_external_dir() const {
    auto assets = output_args()->get_assets_dist_dir();
    if (!assets) return std::unexpected(std::move(assets.error()));
    const fs::path external = *assets / "external";
    std::error_code ec;
    // A failed test reads as missing and leads to the creation, whose error then replaces the
    // test's. Calls racing to make the folder all succeed, as false without an error is no
    // failure.
    if (!fs::exists(external, ec) && !fs::create_directories(external, ec) && ec) {
        return std::unexpected(
            base::err::os_error(ec).context("create external assets dir failed: " + paths::path_text(external)));
    }
    return paths::path_text(external);
}

base::Result<void> FsRenderExtensions::sync_assets_tree(std::string_view source, std::string_view target) const {
    return serve::sync_dir_latest(fs::path(std::string(source)), fs::path(std::string(target)));
}

std::optional<std::string> FsRenderExtensions::read_extend_page(std::string_view request_path) const {
    auto pages = serve_args_->get_extend_pages_dir();
    if (!pages) return std::nullopt;
    auto file = paths::join_inside(*pages, fs::path(std::string(request_path)));
    if (!file || !paths::is_regular_file(*file)) return std::nullopt;
    auto text = storage::read_file_bytes(*file);
    // A file that is not valid UTF-8 is answered like a missing page, so callers can take the
    // returned string as text without checking it.
    if (!text || !base::text::is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

std::optional<std::string> FsRenderExtensions::theme_assets_dir() const {
    auto dir = serve_args_->get_assets_source_dir();
    // Two layers: the outer one fails when the settings cannot be read, the inner one is empty
    // when there is no such folder. Both read as nothing here.
    if (!dir || !*dir) return std::nullopt;
    return paths::path_text(**dir);
}

vexa::Result<std::optional<base::json::Value>> FsRenderExtensions::serialize_post_for_vexa(
    const std::shared_ptr<Site>& engine, const vantle_publish_core::domain::SharedPost& post, bool full_content,
    const vexa::Args& args) const {
    // `post` is dereferenced unchecked, so it must not be null.
    auto value = vantle_publish_core::render::post_serialize::serialize_post_for_vexa_filesystem(engine, *post,
                                                                                                 full_content, args);
    // The serialiser reports a base error, while this slot answers in the template engine's error
    // type, hence the conversion.
    if (!value) return std::unexpected(vexa::Error::from_base(value.error()));
    // Built in place: through a temporary optional, g++ 12 reads the moved value as possibly
    // uninitialised once the serialiser is inlined.
    return vexa::Result<std::optional<base::json::Value>>(std::in_place, std::move(*value));
}

}  // namespace vantle_publish::fs_render_extensions
