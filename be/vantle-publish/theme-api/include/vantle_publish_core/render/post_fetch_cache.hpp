#pragma once
// The key of the engine's post-detail cache: every input that changes a fully rendered post.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantle_publish_core::render::post_fetch_cache {

struct PostDetailCacheKey {
    std::string path;
    bool with_detail = true;
    std::string exclude_tags;
    bool lazy_img = false;
    std::string lang;
    std::int64_t content_mtime = 0;
    std::int64_t content_size = 0;
    std::uint64_t config_generation = 0;
    std::string version = "v5";
    friend bool operator==(const PostDetailCacheKey&, const PostDetailCacheKey&) = default;
};

// Hashes the fields in declaration order.
struct PostDetailCacheKeyHash {
    std::size_t operator()(const PostDetailCacheKey& key) const noexcept;
};

}  // namespace vantle_publish_core::render::post_fetch_cache
