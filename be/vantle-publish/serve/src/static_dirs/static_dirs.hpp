#pragma once
// The asset folders of the preview site as one chain: a later folder takes precedence over an
// earlier one, and the first folder's answer (a file, or not found) is final.

#include <filesystem>
#include <vector>

#include "base/http/site_router.hpp"

namespace vantle_publish::static_dirs {

class StaticDirs {
public:
    explicit StaticDirs(std::vector<std::filesystem::path> dirs) : dirs_(std::move(dirs)) {}

    // A router without routes whose fallback is the chain: each folder is a static-folder service
    // (`base::http::static_folder`: GET and HEAD, folders by their index.html, 64 KiB pieces)
    // whose misses pass on to the folder before it. Logs INFO "static dir [priority={}]: {}" for
    // each folder in list order (target `vantle_publish::static_dirs`). Without folders every
    // lookup misses. Folders need not exist.
    base::http::SiteRouter into_router() &&;

private:
    std::vector<std::filesystem::path> dirs_;
};

}  // namespace vantle_publish::static_dirs
