#pragma once
// What a theme install is asked to do.

#include <optional>
#include <string>
#include <vector>

namespace vantle_publish_core::theme {

struct ThemeInstallRequest {
    // The site's themes folder (`__vantle/theme`).
    std::string themes_root{};
    // A theme reference ([owner/]name[@version]) or a local package path.
    std::string name{};
    std::optional<std::string> version{};
    // Package URLs given directly: no metadata is fetched.
    std::optional<std::vector<std::string>> download_urls{};
    std::optional<std::string> package_path{};
    bool force = false;
};

}  // namespace vantle_publish_core::theme
