#pragma once
// A daemon for tests started on a loopback port probed free. Another program may take that port
// before the daemon binds it; the daemon then ends and is started again on another port. It counts
// as up once a process of its own group listens on the port, so no connection of the test reaches
// another program's server.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/proc/child.hpp"

namespace test_support {

struct ListeningDaemon {
    base::proc::Child child;  // killed with its process group when it goes away
    std::uint16_t port = 0;
};

// Starts `command(port)` on `port`, or on a port probed free when it is 0 (trying up to five). The
// command runs under `timeout`, so a daemon a crashed test leaves behind ends by itself after ten
// minutes, longer than any test runs. Throws std::runtime_error when it does not come up.
ListeningDaemon start_listening_daemon(const std::function<std::vector<std::string>(std::uint16_t port)>& command,
                                       std::uint16_t port = 0);

}  // namespace test_support
