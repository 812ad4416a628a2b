/*
 * Runs the server of the exported site through start, stop and status. A start stops the running
 * server, resolves folder and address on a blocking thread, spawns the server task and stores a
 * session only once the server answers a ping. The session in session_ is guarded by the semaphore
 * lock_, while serving_port_ is an atomic that is read without it.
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
fs::FsResult<DistSite> resolve_site(const std::filesystem::path& work_dir) {
    // A config that cannot be loaded costs only a warning; the site is then resolved from the
    // defaults.
    auto loaded = quillo::load_or_default(work_dir);
    if (loaded.warning) base::log::warn(kTarget, "quillo.json: {}", *loaded.warning);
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
    // Comes first, so the old task has ended before the new one is spawned; a start that fails
    // later does not bring the old server back.
    co_await stop_inner();
    // Named: g++ 12 destroys a lambda temporary of a co_await expression twice.
    auto resolve = [work_dir] { return resolve_site(work_dir); };
    auto resolved = co_await io.spawn_blocking(std::move(resolve));
    // Two layers can fail: the outer result is that of the blocking task itself, the inner one is
    // what resolve_site returned.
    if (!resolved) co_return std::unexpected(WorkspaceError::caused_by("publish_serve", resolved.error()));
    if (!*resolved) co_return std::unexpected(resolved->error().as<"WorkspaceError">());
    DistSite site = std::move(**resolved);
    const std::string dist_text = base::text::from_utf8_lossy(site.dist.native());

    auto log_session = std::make_unique<PublishSessionGuard>("dist_serve");
    base::log::event(base::log::Level::Info, kTarget, "dist serve starting",
                     {{"listen", site.listen}, {"url", site.url}, {"dist", dist_text}});
    auto [stop, shutdown] = base::async::channel<std::monostate>(1);
    std::optional<base::async::ChannelSender<std::monostate>> sender(std::move(stop));
    std::uint16_t port = preview::listen_port(site.listen);
    // Set before the spawn, so serving_port() already reports the port while the ping wait is
    // running.
    serving_port_.store(port);
    auto task = io.spawn(dist_server_task(io, dist_text, site.listen, std::move(shutdown)));

    auto ready = co_await wait_ping(site.listen, options_.ready_deadline, options_.ping_interval);
    if (!ready) {
        // Nothing of this start stays behind: the server is stopped before the answer.
        co_await preview::stop_server_task(sender, task);
        // Clears the port only if it is still this start's: if another start has stored 4001 since
        // this one stored 4000, the exchange fails and 4001 stays.
        serving_port_.compare_exchange_strong(port, 0);
        co_return std::unexpected(WorkspaceError{"publish_serve", "dist serve not ready: " + ready.error().display_chain()});
    }

    auto session = std::make_unique<DistServeSession>(DistServeSession{
        std::move(sender), site.url, site.listen, os_path::path_to_api_string(site.dist), std::move(task),
        std::move(log_session)});
    // Copied out now because the session is moved away below, and the log line and the answer
    // still need these values.
    PublishServeStartOut out{session->url, session->listen, session->dist_dir};
    std::unique_ptr<DistServeSession> replaced;
    {
        auto permit = co_await base::async::acquire(lock_);
        // The swap happens under the permit, the destruction of a replaced session after its
        // release. There is one only when another start stored its session after the stop at the
        // top.
        replaced = std::move(session_);
        session_ = std::move(session);
    }
    replaced.reset();
    base::log::event(base::log::Level::Info, kTarget, "dist serve ready", {{"listen", out.listen}, {"url", out.url}});
    co_return out;
}

base::async::Task<void> DistServeManager::stop_inner() {
    // Held until the task has ended, so a status or a second stop waits instead of seeing a
    // half-stopped server.
    auto permit = co_await base::async::acquire(lock_);
    std::unique_ptr<DistServeSession> running = std::move(session_);
    if (!running) co_return;
    co_await preview::stop_server_task(running->shutdown, running->task);
    std::uint16_t port = preview::listen_port(running->listen);
    serving_port_.compare_exchange_strong(port, 0);
    // `running` lives to the end of the method, so its log session is still open when this line is
    // logged.
    base::log::info(kTarget, "dist serve stopped");
}

std::optional<std::uint16_t> DistServeManager::serving_port() const {
    const std::uint16_t port = serving_port_.load();
    // Zero stands for no server.
    if (port == 0) return std::nullopt;
    return port;
}

base::async::Task<PublishServeStatusOut> DistServeManager::status() {
    auto permit = co_await base::async::acquire(lock_);
    if (!session_) co_return PublishServeStatusOut{};
    co_return PublishServeStatusOut{true, session_->url, session_->listen, session_->dist_dir};
}

}  // namespace vnkn_serve::publish::serve
