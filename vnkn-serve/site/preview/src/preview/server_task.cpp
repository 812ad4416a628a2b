/*
 * Runs a preview site server as a task, from binding its address to draining its connections, and
 * stops such a task from outside. The serving coroutine builds the router, binds, starts, fires
 * `listening`, then sleeps until `shutdown` fires and waits for the drain. A spawned server goes
 * through a wrapper that turns a start error into log lines, so whoever joins it sees no error
 * value. The stoppers give the signal first and abort only when the grace runs out. Smaller
 * helpers check a listen text, read its port and build the export errors.
 */
#include "preview/server_task.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "base/async/await.hpp"
#include "base/async/timer.hpp"
#include "base/http/listener.hpp"
#include "base/http/server.hpp"
#include "base/log/log.hpp"
#include "vantle_publish/serve/site_server.hpp"
#include "vnkn_serve/support_log.hpp"

namespace vnkn_serve::preview {

namespace {

namespace http = base::http;

constexpr std::string_view kPreviewServeTarget = "preview_serve";

// The server waits this long for open connections after the stop signal: in effect without limit,
// since its stopper aborts the task when it cannot wait.
constexpr std::chrono::hours kDrainWithoutLimit(24 * 365);

base::async::Task<void> run_reporting_failure(base::async::Runtime& io, std::string listen, PublishRuntimeRef runtime,
                                              vantle_publish::serve::ServeArgs settings,
                                              base::async::OneShot shutdown, base::async::OneShot listening) {
    // Everything is moved into the inner coroutine, so nothing but `served` may be used after this
    // call.
    auto served = co_await serve_preview_until_shutdown(io, std::move(listen), std::move(runtime),
                                                        std::move(settings), std::move(shutdown),
                                                        std::move(listening));
    // A server stopped by its signal ends here without a word; only an error reaches the two logs
    // below.
    if (served) co_return;
    const std::string chain = served.error().display_chain();
    base::log::error(kPreviewServeTarget, "preview server error: {}", chain);
    support_log::append_line("error", "preview server exited", chain);
}

// Waits up to `grace` for the task to end by itself, then aborts it. The second join has no time
// limit, so on return the task has ended either way and what it held can be reused.
base::async::Task<void> join_within_grace(base::async::TaskHandle<void>& task, std::chrono::milliseconds grace) {
    auto joined = base::async::join(task);
    auto ended = co_await base::async::timeout(grace, std::move(joined));
    if (ended) co_return;
    task.abort();
    co_await base::async::join(task);
}

}  // namespace

base::async::Task<void> stop_server_task(const base::async::OneShot& shutdown, base::async::TaskHandle<void>& task,
                                         std::chrono::milliseconds grace) {
    shutdown.fire();
    co_await join_within_grace(task, grace);
}

base::async::Task<void> stop_server_task(std::optional<base::async::ChannelSender<std::monostate>>& shutdown,
                                         base::async::TaskHandle<void>& task) {
    // Resetting the sender makes a repeated call harmless: it finds no sender, skips the signal
    // and goes straight to the join.
    if (shutdown) {
        std::monostate stop;
        shutdown->try_send(stop);
        shutdown.reset();
    }
    co_await join_within_grace(task, kServerStopGrace);
}

// An error from the router, the address or the bind returns before `listening` fires, so a caller
// must wait for the task's end as well as for that signal, or it could wait for ever.
base::async::Task<base::Result<void>> serve_preview_until_shutdown(base::async::Runtime& io, std::string listen,
                                                                   PublishRuntimeRef runtime,
                                                                   vantle_publish::serve::ServeArgs settings,
                                                                   base::async::OneShot shutdown,
                                                                   base::async::OneShot listening) {
    auto router = vantle_publish::serve::build_preview_router(std::move(runtime), settings, io);
    if (!router) co_return std::unexpected(std::move(router.error()));
    auto address = http::SocketAddress::parse(listen);
    if (!address) co_return std::unexpected(std::move(address.error()));
    auto bound = http::Server::bind(*address, vantle_publish::serve::host_guard(*address, std::move(*router)));
    if (!bound) co_return std::unexpected(std::move(bound.error()));
    // The coroutine's frame owns the server, which therefore lives until the drain is over or the
    // task is unwound.
    const std::unique_ptr<http::Server> server = std::move(*bound);
    base::log::event(base::log::Level::Info, kPreviewServeTarget, "preview listening", {{"listen", listen}});
    server->start();
    // Fired only after the bind and the start, so a waiter that sees it knows the port belongs to
    // this server.
    listening.fire();
    co_await base::async::wait(shutdown);
    const base::async::OneShot drained;
    // The callback fires its own copy of `drained`; copies share one signal, which wakes the wait
    // below.
    server->stop(kDrainWithoutLimit, [drained] { drained.fire(); });
    co_await base::async::wait(drained);
    co_return base::Result<void>{};
}

base::async::TaskHandle<void> spawn_preview_server(base::async::Runtime& io, std::string listen,
                                                   PublishRuntimeRef runtime,
                                                   vantle_publish::serve::ServeArgs settings,
                                                   base::async::OneShot shutdown, base::async::OneShot listening) {
    return io.spawn(run_reporting_failure(io, std::move(listen), std::move(runtime), std::move(settings),
                                          std::move(shutdown), std::move(listening)));
}

// Tries the listen text by really binding it with a throwaway acceptor. The acceptor closes at the
// end of its block, so the port is free again on return, and a later bind can still lose it to
// another program.
FsResult<void> ensure_listen_bindable(std::string_view listen) {
    auto address = http::SocketAddress::parse(listen);
    if (!address) {
        return fs::fs_fail("preview_listen",
                           fmt::format("invalid listen `{}`: {}", listen, address.error().display_chain()));
    }
    // One error code serves both steps: a bad address skips the bind, and either failure ends in
    // the same message.
    boost::system::error_code ec;
    const auto ip = boost::asio::ip::make_address(address->ip, ec);
    if (!ec) {
        boost::asio::io_context context;
        boost::asio::ip::tcp::acceptor acceptor(context);
        ec = http::listen_on(acceptor, {ip, address->port}, boost::asio::socket_base::max_listen_connections, true);
    }
    if (ec) return fs::fs_fail("preview_listen", fmt::format("cannot bind preview listen `{}`: {}", listen, ec.message()));
    return {};
}

std::uint16_t listen_port(std::string_view listen) {
    auto address = http::SocketAddress::parse(listen);
    return address ? address->port : 0;
}

FsError export_aborted() { return {"aborted", "export cancelled"}; }

FsError export_resources_failed(const base::Error& error) { return {"preview_export", error.display_chain()}; }

}  // namespace vnkn_serve::preview
