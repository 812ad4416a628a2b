#pragma once
// The loopback ports whose pages the API refuses as origins: every port the service has served a
// site on (the live preview, the dist server, the export's private previews) and every port a
// workspace's configuration named for its preview or dist server, for the life of the process. A
// page a site server once served keeps its origin after the server stops, and may run a note's or
// a theme's scripts all along.

#include <array>
#include <atomic>
#include <cstdint>

namespace vnkn_serve::httpd {

class SitePorts {
public:
    // Records `port` for good; 0 (no port) is ignored. Safe from any thread.
    void add(std::uint16_t port);
    // True when `port` was recorded. Never blocks.
    bool contains(std::uint16_t port) const;

private:
    std::array<std::atomic<std::uint64_t>, 1024> bits_{};
};

}  // namespace vnkn_serve::httpd
