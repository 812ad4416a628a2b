#pragma once
// The settings of one published site, immutable and shared.

#include <optional>
#include <string>

#include "vantle_publish_core/asset_cdn.hpp"

namespace vantle_publish_core::site {

struct SiteConfig {
    // Empty, or "/" and the prefix without surrounding "/".
    std::string base_prefix;
    // Always ends with "/".
    std::string cdn_prefix = "/";
    // What public asset URLs begin with, right before "assets/".
    std::string asset_base_url = "/";
    std::string publish_version;
    bool preview = false;
    // The folder of the site's notes.
    std::string content_root;
    bool lazy_img = false;
    // Unresolved wiki links are marked broken instead of failing the render.
    bool soft_fail = false;
    // A failing content card keeps its block instead of failing the render.
    bool ignore_dcard_errors = false;
    // The site language; an empty text counts as absent.
    std::optional<std::string> lang;
    // Whether VANTLE_PRIVATE=1 may lift the default exclusion of private posts.
    bool allow_private_env = true;
    // The workspace folder of the site; empty when the site has none on disk.
    std::string work_dir;
    AssetCdnSettings asset_cdn;
    friend bool operator==(const SiteConfig&, const SiteConfig&) = default;
};

}  // namespace vantle_publish_core::site
