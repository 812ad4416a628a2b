/*
 * Runs the HTTP API from building its shared state to the end of its graceful stop. The state is
 * filled first, then the router is built on it and the server bound to the address. The calling
 * thread then sleeps until a signal handler on the runtime's io context wakes it. Stopping uses up
 * part of one grace period, whose end is returned so the caller can spend the rest on blocking
 * work.
 */
#include "cli/http_serve.hpp"

#include <fmt/format.h>
#include <boost/asio/signal_set.hpp>

#include "base/async/oneshot.hpp"
#include "base/async/runtime.hpp"
#include "base/http/server.hpp"
#include "base/log/log.hpp"
#include "find/file_locks.hpp"
#include "httpd/router.hpp"
#include "publish/engines.hpp"
#include "quillo_config/site_listen.hpp"
#include "vantle_typst/engine.hpp"
#include "vnkn_serve/support_log.hpp"
#include "workspace/manager.hpp"

namespace vnkn_serve::httpd {

base::Result<std::chrono::steady_clock::time_point> http_serve(base::async::Runtime& runtime, ServeArgs args,
                                                               const std::vector<Route>& routes) {
    AppState state{std::make_shared<const ServeArgs>(args)};
    state.replace_locks = find::make_file_locks();
    state.typst_engine = std::make_shared<vantle_typst::engine::Engine>(vantle_typst::engine::Settings::from_env());
    // The copy of `state` is taken before `state.workspace` is set, so it carries the locks and
    // the engine but not the manager. Made later, it would have the manager hold a reference to
    // itself. Whatever `equip_publish_engine` needs from the state must be set above this line.
    auto equip = [equipping = state](vantle_publish_core::engine::PublishEngine& engine) {
        publish::equip_publish_engine(equipping, engine);
    };
    state.workspace = std::make_shared<workspace::WorkspaceManager>(
        workspace::ManagerServices{runtime,
                                   std::move(equip),
                                   {.cdn = args.asset_cdn},
                                   {},
                                   quillo::site_listen_any_address_from_environment(),
                                   state.math_package_told});
    auto address = base::http::SocketAddress::parse(fmt::format("{}:{}", args.host, args.port));
    if (!address) return std::unexpected(address.error());

    // Ready for a stop signal before the socket accepts anything.
    base::async::OneShot stop_requested;
    boost::asio::signal_set signals(runtime.io_context(), SIGINT, SIGTERM);
    // Destroying `signals`, as on a failed bind, completes this wait with an error code, which
    // must not count as a stop request.
    signals.async_wait([stop_requested](const boost::system::error_code& ec, int) {
        if (!ec) stop_requested.fire();
    });

    // Both work posters hold `runtime` by reference, so it must outlive the router. The workspace
    // manager must exist by now, as its site ports go into the origin policy.
    auto router = std::make_shared<Router>(
        state, routes, *address, [&runtime](std::function<void()> work) { runtime.post_waiting(std::move(work)); },
        [&runtime](std::function<void()> work) { runtime.post_blocking(std::move(work)); },
        OriginPolicy::from_environment().refusing_site_servers(state.workspace->site_ports()));
    auto server = base::http::Server::bind(*address, router);
    if (!server) return std::unexpected(std::move(server.error()).context("bind " + address->to_string()));
    // Announced only once the socket is bound, so a taken port is never reported as listening.
    std::string listen = fmt::format("vnkn-serve listen at http://{}", address->to_string());
    base::log::info("vnkn_serve::httpd", "{}", listen);
    support_log::append_line("ops", listen);
    support_log::log_binary_probe("httpd_listen");
    (*server)->start();

    stop_requested.wait();
    // The deadline is fixed before the server starts to stop, so both phases share the three
    // seconds: a server that takes one second leaves two for the blocking work.
    const auto grace_end = std::chrono::steady_clock::now() + kStopGrace;
    base::log::info("vnkn_serve::httpd", "stopping");
    base::async::OneShot stopped;
    (*server)->stop(kStopGrace, [stopped] { stopped.fire(); });
    stopped.wait();
    return grace_end;
}

}  // namespace vnkn_serve::httpd
