#pragma once
// Reports of a promise-returning `vantle` method used without `await`, counted for a whole pool:
// the first report of each (method, property) pair is a warning, later ones are debug lines.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace vantle_publish_core::js_render {

class AwaitGuardStats {
public:
    void record(std::string_view api, std::string_view prop);
    std::uint64_t total() const { return total_.load(); }

private:
    std::atomic<std::uint64_t> total_{0};
    std::mutex mutex_;
    std::set<std::string, std::less<>> keys_;
};

}  // namespace vantle_publish_core::js_render
