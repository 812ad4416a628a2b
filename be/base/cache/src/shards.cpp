#include "base/cache/shards.hpp"

#include <algorithm>

namespace base::cache {

namespace {
// Below this many entries per shard a split buys little and blurs the eviction order.
constexpr std::size_t min_entries_per_shard = 256;
constexpr std::size_t max_shards = 16;
}  // namespace

std::vector<std::size_t> plan_shards(std::size_t max_entries) {
    std::size_t count = 1;
    while (count * 2 <= max_shards && max_entries / (count * 2) >= min_entries_per_shard) {
        count *= 2;
    }
    std::vector<std::size_t> limits(count, max_entries / count);
    for (std::size_t i = 0; i < max_entries % count; ++i) {
        ++limits[i];
    }
    return limits;
}

}  // namespace base::cache
