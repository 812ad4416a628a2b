#pragma once
// The service's one dist server: the exported site of the open workspace served from its dist
// folder on a loopback port. At most one is recorded, for the whole service; all starts, stops and
// status reads meet at the manager's lock. Log target `publish_serve`.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/async/channel.hpp"
#include "base/async/runtime.hpp"
#include "base/async/semaphore.hpp"
#include "base/async/task.hpp"
#include "envelopes/workspace_error.hpp"
#include "httpd/site_ports.hpp"
#include "publish/records.hpp"
#include "vnkn_serve/log_channels.hpp"

namespace vnkn_serve::publish::serve {

// One running dist server. Dropped without a stop, it drops its sender unsent (which stops the
// server), leaves the task running to its end and ends the log session.
struct DistServeSession {
    std::optional<base::async::ChannelSender<std::monostate>> shutdown;
    // The served site's root URL.
    std::string url;
    std::string listen;
    // The dist folder as the API writes paths.
    std::string dist_dir;
    base::async::TaskHandle<void> task;
    // The publish log session "dist_serve", open while the server runs.
    std::unique_ptr<PublishSessionGuard> log_session;
};

struct DistServeOptions {
    // How long a start waits for the new server to answer its ping, and between two pings.
    std::chrono::steady_clock::duration ready_deadline = std::chrono::seconds(15);
    std::chrono::steady_clock::duration ping_interval = std::chrono::milliseconds(100);
};

class DistServeManager {
public:
    // Every port a server is started on is recorded in `site_ports`, and so are the ports the
    // configuration names; `any_address` lets `publish.listen` be other than loopback.
    DistServeManager(std::shared_ptr<httpd::SitePorts> site_ports, bool any_address, DistServeOptions options = {})
        : site_ports_(std::move(site_ports)), any_address_(any_address), options_(options) {}

    // Replaces the running server (stopped first, whatever it serves) with one for the dist folder
    // of `work_dir`, the open workspace's folder: the folder resolved and required non-empty, the
    // address from the publish section's `listen` or a free port from 10055, the root URL with the
    // preview section's `base_prefix`; ready once its ping answers. A configuration that cannot be
    // read gives a WARN "quillo.json: {}" and the defaults. Fails with the folder and address
    // errors, "publish_serve" with `quillo::configured_listen_refusal`'s text for a `listen` that is
    // not loopback (unless `any_address`) or "publish_serve" "dist serve not ready: timeout waiting
    // for {ping url}"; a failed
    // start records nothing and leaves no server running. Two starts at once each start a server;
    // the one that records last wins, the other server is told to stop.
    base::async::Task<std::expected<PublishServeStartOut, workspace::WorkspaceError>> start(base::async::Runtime& io,
                                                                                            std::string work_dir);

    // Stops and forgets the running server, if any: the stop signal, up to three seconds for its
    // task, then an abort; INFO "dist serve stopped". Holds the lock throughout, so starts and
    // status reads wait meanwhile. Never fails.
    base::async::Task<void> stop_inner();

    // {"running":false}, or true with the running server's URL, listen address and folder.
    base::async::Task<PublishServeStatusOut> status();

private:
    const std::shared_ptr<httpd::SitePorts> site_ports_;
    const bool any_address_;
    const DistServeOptions options_;
    base::async::Semaphore lock_{1};
    std::unique_ptr<DistServeSession> session_;
};

}  // namespace vnkn_serve::publish::serve
