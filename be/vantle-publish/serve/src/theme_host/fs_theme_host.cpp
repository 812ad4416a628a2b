/*
 * Carries out the file work of a theme load by passing each request to a free function and
 * returning its result unchanged.
 */
#include "theme_host/fs_theme_host.hpp"

#include <filesystem>

#include "img_assets/img_assets.hpp"
#include "vantle_publish/serve/folder_copy.hpp"

namespace vantle_publish::theme_host {

base::Result<void> FsThemeHost::sync_assets_tree(std::string_view source, std::string_view target) const {
    return serve::sync_dir_latest(std::filesystem::path(source), std::filesystem::path(target));
}

base::Result<void> FsThemeHost::dist_img_assets(std::string_view scan_dir, std::string_view img_dir,
                                                std::string_view dist_dir) const {
    // The three folders share one type, so swapped arguments would still compile.
    return img_assets::dist(scan_dir, img_dir, dist_dir);
}

}  // namespace vantle_publish::theme_host
