#pragma once
// Web content fetched by `data`, kept for the seconds each call asks for. Keys cover the
// method, the address, a digest of the token and the payload; at most `capacity` entries, the
// expired and then the oldest leaving first. Reads take no lock; writes copy the small map.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tpls::vexa {

class DataSourceCache {
public:
    static constexpr std::size_t capacity = 256;

    // The key of one request.
    static std::string key(std::string_view method, std::string_view src, const std::optional<std::string>& bearer,
                           std::string_view payload);

    // The text stored under the key when it expires after `now` (seconds since the epoch).
    std::optional<std::string> find(const std::string& key, std::int64_t now) const;
    void store(const std::string& key, std::string text, std::int64_t expires_at, std::int64_t now);

    // The process's cache, made on first use.
    static DataSourceCache& shared();

private:
    struct Entry {
        std::int64_t expires_at;
        std::uint64_t stored;  // order of storing, for the oldest-first eviction
        std::shared_ptr<const std::string> text;
    };
    using Map = std::map<std::string, Entry, std::less<>>;

    std::atomic<std::shared_ptr<const Map>> map_{std::make_shared<const Map>()};
    std::mutex writer_;
    std::uint64_t next_stored_ = 0;
};

}  // namespace tpls::vexa
