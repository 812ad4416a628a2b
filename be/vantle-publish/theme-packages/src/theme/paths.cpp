/*
 * Derives the install cache location from a themes root, trimming the text first because a
 * trailing slash would leave the path without a last component to check.
 */
#include "theme/paths.hpp"

#include "base/text/white_space.hpp"

namespace vantle_publish_core::theme::paths {

namespace fs = std::filesystem;

std::string_view trim_trailing_slash(std::string_view text) {
    text = base::text::trim(text);
    while (text.ends_with('/')) {
        text.remove_suffix(1);
    }
    while (text.ends_with('\\')) {
        text.remove_suffix(1);
    }
    return text;
}

base::Result<fs::path> theme_install_cache_root(std::string_view themes_root) {
    const std::string_view trimmed = trim_trailing_slash(themes_root);
    const fs::path root(trimmed);
    if (root.filename() != "theme") {
        return base::err::fail("invalid themes_root (expected .../__vantle/theme): " + std::string(trimmed));
    }
    // "/srv/__vantle/theme" gives "/srv/__vantle/cache/theme-install"; nothing is created on disk.
    return root.parent_path() / "cache" / "theme-install";
}

fs::path theme_install_downloads_dir(const fs::path& cache_root) { return cache_root / "downloads"; }

}  // namespace vantle_publish_core::theme::paths
