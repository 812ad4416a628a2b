#pragma once
// How a bounded cache splits its entry limit over independently locked shards.

#include <cstddef>
#include <vector>

namespace base::cache {

// Entry limits of the shards, in shard order; their sum is the whole limit and their count a power
// of two. Small limits keep one shard, so the limit is exact and eviction strictly least-recent.
std::vector<std::size_t> plan_shards(std::size_t max_entries);

}  // namespace base::cache
