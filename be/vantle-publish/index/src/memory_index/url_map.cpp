/*
 * Keeps URL-to-path and path-to-URL maps in step; several URLs may lead to one path.
 */
#include "vantle_publish_core/memory_index/url_map.hpp"

namespace vantle_publish_core::memory_index::url_map {

void UrlMap::insert(const std::string& url, const std::string& path) {
    by_url.insert_or_assign(url, path);
    by_path.insert_or_assign(path, url);
}

void UrlMap::remove_by_path(const std::string& path) {
    if (const std::string* url = by_path.find(path)) {
        by_url.erase(*url);
        by_path.erase(path);
    }
    // Aliases have no entry in by_path, so finding them takes a scan of all URLs.
    by_url.erase_if([&](const auto& entry) { return entry.second == path; });
}

void UrlMap::clear() {
    by_url.clear();
    by_path.clear();
}

}  // namespace vantle_publish_core::memory_index::url_map
