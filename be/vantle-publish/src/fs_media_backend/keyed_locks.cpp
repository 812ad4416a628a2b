/*
 * Keeps a table of weak references to one mutex per key, so only the holders keep a mutex alive;
 * the table's own lock covers the lookup alone, and the wait for a key comes after it is released.
 */
#include "fs_media_backend/keyed_locks.hpp"

#include <iterator>

namespace vantle_publish::fs_media_backend {

namespace {

constexpr std::size_t kSweepAbove = 64;

}  // namespace

KeyedLocks::Held KeyedLocks::hold(std::string_view key) {
    std::shared_ptr<std::mutex> mutex;
    {
        const std::lock_guard guard(table_mutex_);
        if (table_.size() > kSweepAbove) std::erase_if(table_, [](const auto& entry) { return entry.second.expired(); });
        auto it = table_.find(key);
        if (it != table_.end()) mutex = it->second.lock();
        // Also null when the entry's last holder has gone, so a dead entry is replaced like a
        // missing one.
        if (!mutex) {
            mutex = std::make_shared<std::mutex>();
            table_.insert_or_assign(std::string(key), mutex);
        }
    }
    return Held(std::move(mutex));
}

}  // namespace vantle_publish::fs_media_backend
