/*
 * Publishes each change as a whole new map: find reads the current one, while store copies it,
 * edits the copy and swaps it in.
 */
#include "data_source_cache.hpp"

#include <algorithm>

#include "base/hash/digest.hpp"

namespace tpls::vexa {

std::string DataSourceCache::key(std::string_view method, std::string_view src,
                                 const std::optional<std::string>& bearer, std::string_view payload) {
    std::string k;
    // The 80 covers 64 hex digits, four separators and up to 12 digits of length.
    k.reserve(method.size() + src.size() + payload.size() + 80);
    k.append(method).push_back('\n');
    // The length marks where the address ends, even if it contains a line break.
    k.append(std::to_string(src.size())).push_back(':');
    k.append(src).push_back('\n');
    k.append(bearer ? base::hash::sha256_hex(*bearer) : std::string("-")).push_back('\n');
    k.append(payload);
    return k;
}

std::optional<std::string> DataSourceCache::find(const std::string& key, std::int64_t now) const {
    const std::shared_ptr<const Map> map = map_.load(std::memory_order_acquire);
    auto found = map->find(key);
    // An entry expiring exactly at `now` is already stale.
    if (found == map->end() || found->second.expires_at <= now) return std::nullopt;
    return *found->second.text;
}

void DataSourceCache::store(const std::string& key, std::string text, std::int64_t expires_at, std::int64_t now) {
    std::lock_guard lock(writer_);
    // Copied under the lock; otherwise two writers could start from the same map and one entry
    // would be lost.
    auto next = std::make_shared<Map>(*map_.load(std::memory_order_acquire));
    next->insert_or_assign(key,
                           Entry{expires_at, next_stored_++, std::make_shared<const std::string>(std::move(text))});
    // Expired entries are cleared only once the map outgrows its capacity, at the 257th key.
    if (next->size() > capacity) std::erase_if(*next, [&](const auto& item) { return item.second.expires_at <= now; });
    while (next->size() > capacity) {
        auto oldest = std::min_element(next->begin(), next->end(),
                                       [](const auto& a, const auto& b) { return a.second.stored < b.second.stored; });
        next->erase(oldest);
    }
    map_.store(std::move(next), std::memory_order_release);
}

DataSourceCache& DataSourceCache::shared() {
    static DataSourceCache cache;
    return cache;
}

}  // namespace tpls::vexa
