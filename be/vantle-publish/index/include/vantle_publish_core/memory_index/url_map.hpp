#pragma once
// URL -> logical path (canonical and alias URLs) and logical path -> canonical URL.

#include <string>
#include <string_view>

#include "vantle_publish_core/memory_index/sharded_map.hpp"

namespace vantle_publish_core::memory_index::url_map {

struct UrlMap {
    sharded_map::ShardedMap<std::string, std::string> by_url;
    sharded_map::ShardedMap<std::string, std::string> by_path;

    void insert(const std::string& url, const std::string& path);
    // The path's canonical URL and every URL pointing at the path.
    void remove_by_path(const std::string& path);
    void clear();
};

}  // namespace vantle_publish_core::memory_index::url_map
