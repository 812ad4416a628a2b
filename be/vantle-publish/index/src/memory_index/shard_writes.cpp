/*
 * Collects numbered writes and whole jobs, then runs them either in plain order or spread over the
 * pool, where one job per shard goes through every table.
 */
#include "memory_index/shard_writes.hpp"

#include "base/async/parallel.hpp"

namespace vantle_publish_core::memory_index::shard_writes {

void ShardWrites::add(std::vector<std::uint8_t> shards, std::function<void(std::size_t)> write) {
    tables_.push_back({std::move(shards), std::move(write), {}, {}});
}

void ShardWrites::add_whole(std::function<void()> job) { whole_.push_back(std::move(job)); }

void ShardWrites::run(bool side_by_side) {
    if (!side_by_side) {
        for (const auto& job : whole_) job();
        for (const auto& table : tables_) {
            for (std::size_t i = 0; i < table.shards.size(); ++i) table.write(i);
        }
        return;
    }
    // Each table's write numbers sorted by shard, keeping their order within a shard.
    for (auto& table : tables_) {
        // A counting sort: for 3 shards and `shards` {2, 0, 2}, starts becomes {0, 1, 1, 3} and
        // order {1, 0, 2}, so shard 2 makes write 0 before write 2. Each shard number must be
        // below shard_count_.
        table.starts.assign(shard_count_ + 1, 0);
        for (const std::uint8_t shard : table.shards) ++table.starts[shard + 1];
        for (std::size_t s = 0; s < shard_count_; ++s) table.starts[s + 1] += table.starts[s];
        std::vector<std::uint32_t> next(table.starts.begin(), table.starts.end() - 1);
        table.order.resize(table.shards.size());
        for (std::size_t i = 0; i < table.shards.size(); ++i)
            table.order[next[table.shards[i]]++] = static_cast<std::uint32_t>(i);
    }
    // The whole jobs first, as they are the longest; then one job per shard, over every table.
    auto job = [this](std::size_t j) -> base::Result<void> {
        if (j < whole_.size()) {
            whole_[j]();
            return {};
        }
        // Job numbers past the whole jobs stand for shards: with 2 whole jobs, job 5 is shard 3.
        const std::size_t shard = j - whole_.size();
        for (const auto& table : tables_) {
            for (std::uint32_t k = table.starts[shard]; k < table.starts[shard + 1]; ++k) table.write(table.order[k]);
        }
        return {};
    };
    (void)base::async::run_parallel(whole_.size() + shard_count_, job);
}

}  // namespace vantle_publish_core::memory_index::shard_writes
