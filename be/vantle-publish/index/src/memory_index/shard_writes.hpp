#pragma once
// Fills sharded tables side by side. The writes of each table are numbered in the order in which
// a one-by-one fill makes them and grouped by the shard their key lands in; each shard takes its
// own writes in that order, so every table ends exactly as the one-by-one fill leaves it. A
// sharded map's writes to different shards touch nothing in common (see sharded_map.hpp), so the
// shards are written on the processors' pool, beside any whole jobs that write other tables.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantle_publish_core::memory_index::shard_writes {

class ShardWrites {
public:
    explicit ShardWrites(std::size_t shard_count) : shard_count_(shard_count) {}

    // One table's writes: shards[i] is the shard of write i's key, write(i) makes write i.
    void add(std::vector<std::uint8_t> shards, std::function<void(std::size_t)> write);
    // A job that fills a table of its own in one piece.
    void add_whole(std::function<void()> job);

    // Runs every write and job on the processors' pool and waits for them; not to be called from
    // a job of that pool. With `side_by_side` false, all run here, the tables one after another.
    void run(bool side_by_side);

private:
    struct Table {
        std::vector<std::uint8_t> shards;
        std::function<void(std::size_t)> write;
        std::vector<std::uint32_t> order;   // write numbers grouped by shard, each group ascending
        std::vector<std::uint32_t> starts;  // where each shard's group begins in `order`, and the end
    };

    std::size_t shard_count_;
    std::vector<Table> tables_;
    std::vector<std::function<void()>> whole_;
};

}  // namespace vantle_publish_core::memory_index::shard_writes
