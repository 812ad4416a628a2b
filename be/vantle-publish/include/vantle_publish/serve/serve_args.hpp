#pragma once
// The settings of one publish site and the folders, URL prefixes and fingerprint derived from
// them. A plain value, shared read-only once built. The getters take every folder of the site
// from here; their paths are absolute and lexically normalised (relative settings are taken
// from the process's current folder, links are not resolved). Getters check the file system
// on the calling thread; only `get_dist_dir` creates anything.
//
// Error texts: "resolve absolute path failed: {}" (the current folder cannot be read),
// "theme not found", "detect theme dir failed: {}" (the themes folder cannot be listed), and
// the dist folder's creation failure naming the folder. A getter built on another returns that
// getter's error unchanged.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/err/error.hpp"
#include "vantle_publish_core/asset_cdn.hpp"

namespace vantle_publish::serve {

namespace fs = std::filesystem;

// The dist locations of a site: content root, dist folder, dist assets folder, asset URL prefix.
struct DistContext {
    fs::path content_root;
    fs::path dist_dir;
    fs::path assets_dist_dir;
    std::string cdn_prefix;
};

struct ServeArgs {
    // The theme folder; wins over `theme`.
    std::optional<std::string> theme_dir;
    // A folder name under __vantle/theme; empty counts as absent.
    std::optional<std::string> theme;
    // Forces theme development mode.
    bool theme_dev = false;
    // The site root, the folder that holds __vantle.
    std::string work_dir = "./";
    // The output folder; absent means __vantle/dist.
    std::optional<std::string> dist_dir;
    // The URL prefix of published assets; absent means derived from `base_prefix`.
    std::optional<std::string> cdn_prefix;
    // The URL path prefix under which the site is served.
    std::string base_prefix;
    bool relative_link = false;
    // The preview server's listen address.
    std::string listen = "127.0.0.1:9082";
    // Set only for a static export run.
    bool env_is_export = false;
    std::optional<std::vector<std::string>> start_urls;
    std::vector<std::string> stop_urls;
    // The site language: the content root is the work folder's folder of that name.
    std::optional<std::string> lang;
    // The site is served by the live preview; a static export clears it.
    bool env_is_preview = true;
    // The project file; absent means __vantle/vantle.yaml. Used as given.
    std::optional<fs::path> config;
    std::optional<std::string> title_selector;
    bool publish_map = false;
    bool nginx_map = false;
    bool vercel = false;
    // Workers of the export and of the script renderer; 0 means automatic.
    std::size_t export_workers = 0;
    bool ignore_dcard_errors = false;
    // Also run the front-matter fix when notes are saved.
    bool auto_fix = false;
    bool lazy_img = false;
    bool soft_fail = false;
    // The asset CDN's bases the service was started with (syntax packages of the highlighter);
    // fixed for the process, so not part of the fingerprint.
    vantle_publish_core::AssetCdnSettings asset_cdn{};

    // The work folder made absolute. Where the current folder cannot be read, logs ERROR
    // "work dir not found: {}" and returns `work_dir` as given.
    fs::path must_work_dir() const;
    // __vantle of the work folder.
    base::Result<fs::path> get_vantle_dir() const;
    // `dist_dir`, else __vantle/dist; created with its parents when it is no folder.
    base::Result<fs::path> get_dist_dir() const;
    // `theme_dir`; else the named theme under __vantle/theme (not checked); else the first
    // folder of __vantle/theme in listing order that holds no entry `dev` and has a UTF-8 name.
    base::Result<fs::path> get_theme_dir() const;
    // `theme_dev`, or a regular file package.json in the theme folder; false without a theme.
    bool is_theme_dev() const;
    base::Result<fs::path> get_tpls_dir() const;
    // The theme folder, which holds the asset and image manifests.
    base::Result<fs::path> get_manifest_dir() const;
    // In development mode the theme's templates folder, when it is a folder.
    base::Result<std::optional<fs::path>> get_tpl_img_dir() const;
    // In development mode the theme's dist/assets when it is a folder, else its assets when it
    // is a folder.
    base::Result<std::optional<fs::path>> get_assets_source_dir() const;
    // __vantle/extend and its parts; templates and dcard only when they are folders.
    base::Result<fs::path> get_extend_dir() const;
    base::Result<std::optional<fs::path>> get_extend_templates_dir() const;
    base::Result<std::optional<fs::path>> get_extend_dcard_dir() const;
    base::Result<fs::path> get_extend_pages_dir() const;
    base::Result<fs::path> get_extend_assets_dir() const;
    base::Result<fs::path> get_extend_i18n_dir() const;
    // vantle-render.js in the templates folder, when anything is there.
    base::Result<std::optional<fs::path>> get_js_render_file_path() const;
    // The work folder, or its folder `lang` when a language is set.
    base::Result<fs::path> get_content_post_dir() const;
    // The dist folder's assets, below the base prefix's folder when no CDN prefix is set.
    base::Result<fs::path> get_assets_dist_dir() const;
    // "" for an empty prefix, else "/" and the prefix without surrounding "/" ("/" stays "/").
    std::string get_base_prefix() const;
    // "/" + prefix + "/", "/" when empty; an absolute URL ("http:", "https:", "//") ends in one
    // "/". From `cdn_prefix`, else from `base_prefix`.
    std::string get_cdn_prefix() const;
    std::optional<std::string> get_lang() const { return lang; }
    base::Result<DistContext> as_dist_context() const;
    // Every setting but the work folder, the listen address, the two environment flags and the
    // asset CDN, in one text: equal settings give equal texts.
    std::string config_fingerprint() const;
    // "true (package.json)" when a package.json makes the theme a development theme, else the
    // development mode as "true" or "false".
    std::string theme_dev_log_label() const;

    friend bool operator==(const ServeArgs&, const ServeArgs&) = default;
};

// `path` made absolute against the process's current folder, "." and ".." taken out lexically.
base::Result<fs::path> absolutize_path(const fs::path& path);

}  // namespace vantle_publish::serve
