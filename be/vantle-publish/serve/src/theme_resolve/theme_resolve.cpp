/*
 * Gathers what a theme load needs to know about a site into one ThemeLoadSpec. The getters run one
 * after another and the first failure ends the work, so a spec is returned only when all of them
 * succeeded. Paths become text, the language-pack folders are collected into a list, and the
 * theme's configuration is read here so that the spec carries its content rather than its path.
 */
#include "theme_resolve/theme_resolve.hpp"

#include "base/embed/read_file.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/paths/probe.hpp"

namespace vantle_publish::theme_resolve {
namespace {

namespace fs = std::filesystem;
using vantle_publish_core::theme::types::ThemeLoadSpec;

// Keeps "no such path" apart from an empty text, so the spec's optional fields stay unset.
std::optional<std::string> optional_text(const std::optional<fs::path>& path) {
    if (!path) return std::nullopt;
    return paths::path_text(*path);
}

}  // namespace

base::Result<ThemeLoadSpec> resolve_theme_load_spec(const serve::ServeArgs& args) {
    auto work = serve::absolutize_path(args.work_dir);
    if (!work) return std::unexpected(std::move(work.error()));
    auto vantle = args.get_vantle_dir();
    if (!vantle) return std::unexpected(std::move(vantle.error()));
    auto dist = args.get_dist_dir();
    if (!dist) return std::unexpected(std::move(dist.error()));
    // Derived from the vantle folder, not from the theme folder, which has a getter of its own.
    const std::string themes = paths::path_text(*vantle) + "/theme";
    auto theme = args.get_theme_dir();
    if (!theme) return std::unexpected(std::move(theme.error()));
    auto tpls = args.get_tpls_dir();
    if (!tpls) return std::unexpected(std::move(tpls.error()));
    auto manifests = args.get_manifest_dir();
    if (!manifests) return std::unexpected(std::move(manifests.error()));
    auto tpl_img = args.get_tpl_img_dir();
    if (!tpl_img) return std::unexpected(std::move(tpl_img.error()));
    auto extend_templates = args.get_extend_templates_dir();
    if (!extend_templates) return std::unexpected(std::move(extend_templates.error()));
    auto extend_dcard = args.get_extend_dcard_dir();
    if (!extend_dcard) return std::unexpected(std::move(extend_dcard.error()));
    auto extend_i18n = args.get_extend_i18n_dir();
    if (!extend_i18n) return std::unexpected(std::move(extend_i18n.error()));
    auto js_render = args.get_js_render_file_path();
    if (!js_render) return std::unexpected(std::move(js_render.error()));

    // The templates folder is always first and the extend folders follow in a fixed order. With
    // none of those present the list has one entry; with only the dcard folder it has two.
    std::vector<std::string> i18n_dirs{paths::path_text(*tpls)};
    // The first star opens the result, whose error was handled above; the second opens the
    // optional path inside it.
    if (*extend_templates) i18n_dirs.push_back(paths::path_text(**extend_templates));
    if (*extend_dcard) i18n_dirs.push_back(paths::path_text(**extend_dcard));
    // This getter gives a plain path rather than an optional one, so whether the folder exists has
    // to be tested here.
    if (paths::is_folder(*extend_i18n)) i18n_dirs.push_back(paths::path_text(*extend_i18n));

    // Stays unset when the file is missing or is not a regular file, which is no error. A file
    // that is there but cannot be read fails the whole resolve.
    std::optional<std::string> theme_yaml;
    const fs::path theme_file = paths::path_text(*theme) + "/vantle-theme.yaml";
    if (paths::is_regular_file(theme_file)) {
        auto text = base::embed::read_text_file(theme_file.string());
        if (!text)
            return std::unexpected(
                std::move(text.error()).context("read theme config failed: " + paths::path_text(theme_file)));
        theme_yaml = std::move(*text);
    }

    return ThemeLoadSpec{
        .host = {.themes_root = themes,
                 .work_dir = paths::path_text(*work),
                 .vantle_dir = paths::path_text(*vantle),
                 .dist_dir = paths::path_text(*dist)},
        .theme_dir = paths::path_text(*theme),
        .tpls_dir = paths::path_text(*tpls),
        .manifest_dir = paths::path_text(*manifests),
        .tpl_img_dir = optional_text(*tpl_img),
        .extend_templates_dir = optional_text(*extend_templates),
        .extend_dcard_dir = optional_text(*extend_dcard),
        .i18n_dirs = std::move(i18n_dirs),
        .cdn_prefix = args.get_cdn_prefix(),
        .js_render_file = optional_text(*js_render),
        .theme_config_yaml = std::move(theme_yaml),
    };
}

}  // namespace vantle_publish::theme_resolve
