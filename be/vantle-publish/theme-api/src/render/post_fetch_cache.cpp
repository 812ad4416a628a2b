/*
 * Hashes the key of the post-detail cache by folding its fields one after another into a single
 * seed.
 */
#include "vantle_publish_core/render/post_fetch_cache.hpp"

#include <functional>
#include <string_view>

namespace vantle_publish_core::render::post_fetch_cache {
namespace {

template <class T>
void hash_into(std::size_t& seed, const T& value) {
    // The shifted seed makes the result depend on the order of the calls, so equal values in
    // different fields do not simply cancel out as under plain XOR.
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t PostDetailCacheKeyHash::operator()(const PostDetailCacheKey& key) const noexcept {
    std::size_t seed = 0;
    hash_into(seed, key.path);
    hash_into(seed, key.with_detail);
    hash_into(seed, key.exclude_tags);
    hash_into(seed, key.lazy_img);
    hash_into(seed, key.lang);
    hash_into(seed, key.content_mtime);
    hash_into(seed, key.content_size);
    hash_into(seed, key.config_generation);
    hash_into(seed, key.version);
    return seed;
}

}  // namespace vantle_publish_core::render::post_fetch_cache
