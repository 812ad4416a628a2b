#pragma once
// The file work a theme load asks of the site's folders: asset trees synced by modification
// time and the template images released into the dist folder. Holds no state.

#include "vantle_publish_core/theme/host.hpp"

namespace vantle_publish::theme_host {

class FsThemeHost final : public vantle_publish_core::theme::host::ThemeHost {
public:
    // `sync_dir_latest` of the two folders.
    base::Result<void> sync_assets_tree(std::string_view source, std::string_view target) const override;
    // The image-asset release of the three folders, in the same order.
    base::Result<void> dist_img_assets(std::string_view scan_dir, std::string_view img_dir,
                                       std::string_view dist_dir) const override;
};

}  // namespace vantle_publish::theme_host
