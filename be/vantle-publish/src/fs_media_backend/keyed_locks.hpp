#pragma once
// One lock per key, made on first use and dropped with its last holder: work on a key waits for
// the work on that key before it, work on other keys goes on.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vantle_publish::fs_media_backend {

class KeyedLocks {
public:
    // The lock of one key, held for as long as this lives.
    class Held {
    public:
        explicit Held(std::shared_ptr<std::mutex> mutex) : mutex_(std::move(mutex)), lock_(*mutex_) {}

    private:
        std::shared_ptr<std::mutex> mutex_;
        std::unique_lock<std::mutex> lock_;
    };

    // Waits while another holder has `key`.
    Held hold(std::string_view key);

private:
    std::mutex table_mutex_;
    // Entries nobody holds are swept as the table grows.
    std::map<std::string, std::weak_ptr<std::mutex>, std::less<>> table_;
};

}  // namespace vantle_publish::fs_media_backend
