/*
 * Derives the folders of a serve run from a few settings: the work dir, an optional dist dir, the
 * language, the theme and the URL prefixes. Most getters build on one another, from the work dir
 * to its `__vantle` folder and on to `dist` or `extend`, so an error in the first step travels up
 * unchanged. Results are computed afresh on every call and nothing is cached. Getters returning an
 * optional path look at the disk and answer empty when the entry is absent, whereas the plain ones
 * mostly just name a path. The dist getter also creates its folder.
 */
#include <system_error>

#include "base/err/os_error.hpp"
#include "base/log/log.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/paths/probe.hpp"
#include "vantle_publish/serve/log_target.hpp"
#include "vantle_publish/serve/serve_args.hpp"

namespace vantle_publish::serve {
namespace {

using paths::is_folder;

std::optional<fs::path> folder_or_nothing(fs::path path) {
    if (is_folder(path)) return path;
    return std::nullopt;
}

// Appends `name` without looking at the disk; an error passes through untouched, which lets
// getters be chained without checks between them.
base::Result<fs::path> joined(base::Result<fs::path> folder, std::string_view name) {
    if (folder) *folder /= name;
    return folder;
}

// Keeps two outcomes apart: an error means the parent path could not be worked out, an empty
// optional means that the folder is not there.
base::Result<std::optional<fs::path>> folder_below(base::Result<fs::path> folder, std::string_view name) {
    if (!folder) return std::unexpected(std::move(folder.error()));
    return folder_or_nothing(*folder / name);
}

}  // namespace

// Works on the text of the path, so the path need not exist. The current folder is read for
// relative input alone: `site` with the current folder `/srv` gives `/srv/site`.
base::Result<fs::path> absolutize_path(const fs::path& path) {
    if (path.is_absolute()) return paths::normalize_lexically(path);
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec)
        return std::unexpected(
            base::err::os_error(ec).context("resolve absolute path failed: " + paths::path_text(path)));
    return paths::normalize_lexically(cwd / path);
}

// Has no way to report failure, so it logs the error and hands back the configured path as it is,
// which may then be relative.
fs::path ServeArgs::must_work_dir() const {
    auto dir = absolutize_path(work_dir);
    if (dir) return std::move(*dir);
    base::log::error(kLogTarget, "work dir not found: {}", dir.error().display_chain());
    return fs::path(work_dir);
}

base::Result<fs::path> ServeArgs::get_vantle_dir() const {
    auto work = absolutize_path(work_dir);
    if (!work) return work;
    return *work / "__vantle";
}

// Creates the folder when it is missing, so even a caller that just wants the path changes the
// disk. Getters built on this one share that effect.
base::Result<fs::path> ServeArgs::get_dist_dir() const {
    base::Result<fs::path> dir = dist_dir ? absolutize_path(*dist_dir) : joined(get_vantle_dir(), "dist");
    if (!dir) return dir;
    if (!is_folder(*dir)) {
        std::error_code ec;
        fs::create_directories(*dir, ec);
        if (ec)
            return std::unexpected(
                base::err::os_error(ec).context("create dist dir failed: " + paths::path_text(*dir)));
    }
    return dir;
}

base::Result<fs::path> ServeArgs::get_tpls_dir() const {
    auto theme = get_theme_dir();
    if (!theme) return theme;
    return absolutize_path(*theme / "templates");
}

base::Result<fs::path> ServeArgs::get_manifest_dir() const {
    auto theme = get_theme_dir();
    if (!theme) return theme;
    return absolutize_path(*theme);
}

// An unresolved theme is an error even outside theme development, because the lookup comes before
// the mode check.
base::Result<std::optional<fs::path>> ServeArgs::get_tpl_img_dir() const {
    auto theme = get_theme_dir();
    if (!theme) return std::unexpected(std::move(theme.error()));
    if (!is_theme_dev()) return std::nullopt;
    return folder_or_nothing(*theme / "templates");
}

base::Result<std::optional<fs::path>> ServeArgs::get_assets_source_dir() const {
    auto theme = get_theme_dir();
    if (!theme) return std::unexpected(std::move(theme.error()));
    // In theme development the built `dist/assets` wins; until a build has made it, the plain
    // `assets` folder is used.
    if (is_theme_dev()) {
        if (auto built = folder_or_nothing(*theme / "dist" / "assets")) return built;
    }
    return folder_or_nothing(*theme / "assets");
}

base::Result<fs::path> ServeArgs::get_extend_dir() const { return joined(get_vantle_dir(), "extend"); }

base::Result<std::optional<fs::path>> ServeArgs::get_extend_templates_dir() const {
    return folder_below(get_extend_dir(), "templates");
}

base::Result<std::optional<fs::path>> ServeArgs::get_extend_dcard_dir() const {
    return folder_below(get_extend_dir(), "dcard");
}

base::Result<fs::path> ServeArgs::get_extend_pages_dir() const { return joined(get_extend_dir(), "pages"); }

base::Result<fs::path> ServeArgs::get_extend_assets_dir() const { return joined(get_extend_dir(), "assets"); }

base::Result<fs::path> ServeArgs::get_extend_i18n_dir() const { return joined(get_extend_dir(), "i18n"); }

base::Result<std::optional<fs::path>> ServeArgs::get_js_render_file_path() const {
    auto file = joined(get_tpls_dir(), "vantle-render.js");
    if (!file) return std::unexpected(std::move(file.error()));
    std::error_code ec;
    // An error while probing counts as absent, since `ec` is not looked at.
    if (fs::exists(*file, ec)) return std::move(*file);
    return std::nullopt;
}

// With the language `en` the posts lie in `en` below the work dir; with no language they lie in
// the work dir itself.
base::Result<fs::path> ServeArgs::get_content_post_dir() const {
    auto work = absolutize_path(work_dir);
    if (!work || !lang) return work;
    return absolutize_path(*work / *lang);
}

base::Result<fs::path> ServeArgs::get_assets_dist_dir() const {
    auto dist = get_dist_dir();
    if (!dist) return dist;
    const std::string base = get_base_prefix();
    // Drops the leading slash, because appending an absolute path would replace the dist folder.
    // `/docs` becomes `docs`, giving `dist/docs/assets`; with a CDN prefix or an empty remainder
    // the result is `dist/assets`.
    const std::string_view rel = std::string_view(base).substr(base.empty() ? 0 : 1);
    if (!cdn_prefix && !rel.empty()) return absolutize_path(*dist / rel / "assets");
    return absolutize_path(*dist / "assets");
}

base::Result<DistContext> ServeArgs::as_dist_context() const {
    auto content = get_content_post_dir();
    if (!content) return std::unexpected(std::move(content.error()));
    auto dist = get_dist_dir();
    if (!dist) return std::unexpected(std::move(dist.error()));
    auto assets = get_assets_dist_dir();
    if (!assets) return std::unexpected(std::move(assets.error()));
    return DistContext{std::move(*content), std::move(*dist), std::move(*assets), get_cdn_prefix()};
}

}  // namespace vantle_publish::serve
