#pragma once
// The service's one dist server: the exported site of the open workspace served from its dist
// folder on a loopback port.

#include <memory>
#include <string>

#include "base/async/oneshot.hpp"
#include "base/async/runtime.hpp"
#include "base/async/semaphore.hpp"
#include "base/async/task.hpp"
#include "vnkn_serve/log_channels.hpp"

namespace vnkn_serve::publish::serve {

// One running dist server.
struct DistServeSession {
    base::async::OneShot shutdown;
    // The served site's root URL.
    std::string url;
    std::string listen;
    // The dist folder as the API writes paths.
    std::string dist_dir;
    base::async::TaskHandle<void> task;
    // The publish log session "dist_serve", open while the server runs.
    std::unique_ptr<PublishSessionGuard> log_session;
};

class DistServeManager {
public:
    // Stops and forgets the running server, if any (stop signal, up to three seconds, then an
    // abort), logging "dist serve stopped" on `publish_serve`. Never fails.
    base::async::Task<void> stop_inner();

private:
    base::async::Semaphore lock_{1};
    std::unique_ptr<DistServeSession> session_;
};

}  // namespace vnkn_serve::publish::serve
