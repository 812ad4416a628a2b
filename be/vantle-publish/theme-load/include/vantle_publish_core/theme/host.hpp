#pragma once
// The file work a theme load asks of its host.

#include <string_view>

#include "base/err/error.hpp"

namespace vantle_publish_core::theme::host {

class ThemeHost {
public:
    virtual ~ThemeHost() = default;
    // Copies the source folder's files into the target folder, skipping those up to date there.
    virtual base::Result<void> sync_assets_tree(std::string_view source, std::string_view target) const = 0;
    // Releases the images the scan folder's templates and scripts refer to from the image folder
    // into the dist folder, with the image manifest.
    virtual base::Result<void> dist_img_assets(std::string_view scan_dir, std::string_view img_dir,
                                               std::string_view dist_dir) const = 0;
};

}  // namespace vantle_publish_core::theme::host
