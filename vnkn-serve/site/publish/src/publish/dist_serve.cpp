/*
 * Runs the dist server as a background task and remembers it in session_, which is touched only
 * under lock_. A start stops the recorded server, resolves folder, address and URL on a blocking
 * thread, spawns the task, waits for its ping and only then records the session. The lock is free
 * while a start resolves and pings, so a status read in that time can answer "not running" and a
 * second start can overtake the first.
 */
#include "publish/dist_serve.hpp"

#include <filesystem>

#include "base/async/await.hpp"
#include "base/http/server.hpp"
#include "base/log/log.hpp"
#include "base/text/utf8.hpp"
#include "preview/server_task.hpp"
#include "publish/dist_address.hpp"
#include "publish/dist_dir.hpp"
#include "publish/dist_task.hpp"
#include "quillo_config/config.hpp"
#include "quillo_config/preview_settings.hpp"
#include "quillo_config/site_listen.hpp"
#include "quillo_utils/os_path.hpp"

namespace vnkn_serve::publish::serve {

namespace {

constexpr std::string_view kTarget = "publish_serve";

using workspace::WorkspaceError;

// What a start serves, where, and the address the user opens.
struct DistSite {
    std::filesystem::path dist;
    std::string listen;
    std::string url;
};

// The folder, address and root URL of a start for `work_dir`; short blocking calls.
fs::FsResult<DistSite> resolve_site(const std::filesystem::path& work_dir, httpd::SitePorts& site_ports,
                                    bool any_address) {
    auto loaded = quillo::load_or_default(work_dir);
    if (loaded.warning) base::log::warn(kTarget, "quillo.json: {}", *loaded.warning);
    quillo::record_configured_site_ports(loaded.config, site_ports);
    // Checked before resolve_dist_dir, which may create the folder, so a refused address leaves
    // the disk as it was. Only a configured address needs the check: a probed one is on 127.0.0.1.
    if (auto configured = quillo::detail::trimmed_non_blank(loaded.config.publish.listen)) {
        if (auto refused = quillo::configured_listen_refusal("publish.listen", *configured, any_address))
            return fs::fs_fail("publish_serve", std::move(*refused));
    }
    auto dist = resolve_dist_dir(work_dir);
    if (!dist) return std::unexpected(std::move(dist.error()));
    if (auto filled = ensure_dist_nonempty(*dist); !filled) return std::unexpected(std::move(filled.error()));
    auto listen = resolve_dist_listen(loaded.config.publish.listen);
    if (!listen) return std::unexpected(std::move(listen.error()));
    std::string url = site_root_url(*listen, loaded.config.preview.base_prefix);
    return DistSite{std::move(*dist), std::move(*listen), std::move(url)};
}

}  // namespace

base::async::Task<std::expected<PublishServeStartOut, WorkspaceError>> DistServeManager::start(base::async::Runtime& io,
                                                                                               std::string work_dir) {
    // Stopping comes before the address is resolved so that the old server gives up its port: with
    // nothing configured and 10055 in use by it, the probe could otherwise not return 10055 again.
    // It also means that a start failing later does not bring the old server back.
    co_await stop_inner();
    // Named: g++ 12 destroys a lambda temporary of a co_await expression twice.
    auto resolve = [work_dir, sites = site_ports_, any = any_address_] { return resolve_site(work_dir, *sites, any); };
    auto resolved = co_await io.spawn_blocking(std::move(resolve));
    // Two layers can fail: the outer result is the blocking job itself, the inner one is
    // resolve_site's, whose own code, such as "dist_empty", is passed on.
    if (!resolved) co_return std::unexpected(WorkspaceError::caused_by("publish_serve", resolved.error()));
    if (!*resolved) co_return std::unexpected(resolved->error().as<"WorkspaceError">());
    DistSite site = std::move(**resolved);
    const std::string dist_text = base::text::from_utf8_lossy(site.dist.native());

    auto log_session = std::make_unique<PublishSessionGuard>("dist_serve");
    base::log::event(base::log::Level::Info, kTarget, "dist serve starting",
                     {{"listen", site.listen}, {"url", site.url}, {"dist", dist_text}});
    auto [stop, shutdown] = base::async::channel<std::monostate>(1);
    std::optional<base::async::ChannelSender<std::monostate>> sender(std::move(stop));
    // Recorded before the task is spawned, so the port is known by the time the server can answer
    // a request.
    site_ports_->add(preview::listen_port(site.listen));
    auto task = io.spawn(dist_server_task(io, dist_text, site.listen, std::move(shutdown)));

    // A server task that ends early is not noticed here: it logs its error, and the polling goes
    // on until a success or the deadline, 15 seconds by default.
    auto ready = co_await wait_ping(site.listen, options_.ready_deadline, options_.ping_interval);
    if (!ready) {
        // Nothing of this start stays behind: the server is stopped before the answer.
        co_await preview::stop_server_task(sender, task);
        co_return std::unexpected(
            WorkspaceError{"publish_serve", "dist serve not ready: " + ready.error().display_chain()});
    }

    auto session = std::make_unique<DistServeSession>(DistServeSession{std::move(sender), site.url, site.listen,
                                                                       os_path::path_to_api_string(site.dist),
                                                                       std::move(task), std::move(log_session)});
    PublishServeStartOut out{session->url, session->listen, session->dist_dir};
    std::unique_ptr<DistServeSession> replaced;
    {
        // Another start may have recorded its session since stop_inner released the lock, so
        // whatever is there is taken out rather than assumed empty.
        auto permit = co_await base::async::acquire(lock_);
        replaced = std::move(session_);
        session_ = std::move(session);
    }
    // Destroyed after the permit is released. Dropping the unsent sender tells that server to
    // stop, and nobody waits for its task.
    replaced.reset();
    base::log::event(base::log::Level::Info, kTarget, "dist serve ready", {{"listen", out.listen}, {"url", out.url}});
    co_return out;
}

base::async::Task<void> DistServeManager::stop_inner() {
    auto permit = co_await base::async::acquire(lock_);
    // Taken out of session_ before the wait below, while the permit is kept to the end: a start
    // arriving meanwhile goes on only once the stop has finished.
    std::unique_ptr<DistServeSession> running = std::move(session_);
    if (!running) co_return;
    co_await preview::stop_server_task(running->shutdown, running->task);
    base::log::info(kTarget, "dist serve stopped");
}

base::async::Task<PublishServeStatusOut> DistServeManager::status() {
    auto permit = co_await base::async::acquire(lock_);
    if (!session_) co_return PublishServeStatusOut{};
    co_return PublishServeStatusOut{true, session_->url, session_->listen, session_->dist_dir};
}

}  // namespace vnkn_serve::publish::serve
