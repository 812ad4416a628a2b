/*
 * Replaces the running preview server, storing a session only for a server that has answered its
 * ping; a failing step returns before that. The address is settled in two stages: it is chosen
 * and, unless freshly probed, checked to be bindable, then the spawn loop moves to another port
 * when a probed or previous one is lost in between. The permits are held only to read or write the
 * session and the remembered address. Another start can therefore finish between the stop and the
 * final swap, and the swap then drops that start's server.
 */
#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "base/async/await.hpp"
#include "base/async/timer.hpp"
#include "base/log/log.hpp"
#include "preview/preview_manager.hpp"
#include "preview/server_task.hpp"
#include "quillo_config/config.hpp"
#include "quillo_config/preview_settings.hpp"
#include "quillo_config/site_listen.hpp"
#include "vantle_publish_core/export/preview.hpp"
#include "vnkn_serve/support_log.hpp"
#include "workspace/on_pool.hpp"
#include "workspace/reset.hpp"

namespace vnkn_serve::preview {

namespace {

using workspace::WorkspaceError;
namespace export_preview = vantle_publish_core::export_::preview;

constexpr std::string_view kStartTarget = "preview_serve";
constexpr std::chrono::milliseconds kListenPoll{50};

std::string listen_url_detail(const std::string& listen, const std::string& url) {
    return fmt::format(R"({{"listen":"{}","url":"{}"}})", listen, url);
}

bool non_blank(const std::optional<std::string>& text) { return quillo::detail::trimmed_non_blank(text).has_value(); }

// A free port from the probe start, neither a requested nor an earlier address taken into account.
base::async::Task<workspace::WorkspaceResult<std::string>> probe_new_listen(base::async::Runtime& io,
                                                                            quillo::QuilloConfig config) {
    // `config` still takes part, so a configured address would win over the probe. The callers
    // therefore come here only when no address was requested or configured.
    auto probe = [config = std::move(config)] {
        return quillo::resolve_preview_listen(std::nullopt, config, std::nullopt);
    };
    auto probed = co_await workspace::on_pool(io, std::move(probe));
    if (!probed) co_return std::unexpected(WorkspaceError{"preview", std::move(probed.error())});
    co_return std::move(*probed);
}

}  // namespace

base::async::Task<fs::FsResult<void>> wait_listen_bindable(std::string listen, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto bindable = ensure_listen_bindable(listen);
        // The deadline is looked at after an attempt, so even a zero limit tries once, and what is
        // returned is the outcome of the last attempt.
        if (bindable || std::chrono::steady_clock::now() >= deadline) co_return bindable;
        co_await base::async::sleep_for(kListenPoll);
    }
}

PreviewManager::PreviewManager(base::async::Runtime& io,
                               vantle_publish_core::theme::installer::ThemeInstallSettings theme_install,
                               std::shared_ptr<httpd::SitePorts> site_ports, bool any_address, PreviewWaits waits)
    : io_(io),
      theme_install_(std::move(theme_install)),
      site_ports_(std::move(site_ports)),
      any_address_(any_address),
      waits_(waits) {}

base::async::Task<PreviewManager::StartResult> PreviewManager::start(std::shared_ptr<Host> host,
                                                                     std::optional<std::string> listen) {
    std::optional<std::string> previous;
    {
        auto permit = co_await base::async::acquire(session_lock_);
        // Read before the stop, which empties `session_`. A configured address is passed over in
        // favour of `last_listen_`: after a probed run on port 10025 and then a configured one on
        // 8080, a start with the setting removed goes back to 10025.
        if (session_ && !session_->configured) previous = session_->listen;
    }
    if (!previous) {
        auto permit = co_await base::async::acquire(last_listen_lock_);
        previous = last_listen_;
    }
    // Comes before any address is checked, since the old server may hold the very port this start
    // wants to use again. From here on a failure leaves the service without a preview.
    co_await stop_inner();

    // Created once the stop has dropped the old session with its guard. It stays a local until the
    // session takes it, so every early return below ends the log session too.
    auto log_guard = std::make_unique<PreviewSessionGuard>("preview");
    // Not const: the blocking steps' lambdas capture it and must be movable (see base/async/runtime.hpp).
    std::filesystem::path work_dir = host->work_dir();
    auto theme = co_await workspace::reset::ensure_default_theme(io_, theme_install_, work_dir);
    if (!theme) co_return std::unexpected(std::move(theme.error()));

    auto load = [work_dir] { return quillo::load_or_default(work_dir); };
    auto loaded = co_await workspace::on_pool(io_, std::move(load));
    if (loaded.warning) {
        base::log::warn("vnkn_serve::preview", "quillo.json load failed, using defaults: {}", *loaded.warning);
    }
    quillo::QuilloConfig config = std::move(loaded.config);
    quillo::record_configured_site_ports(config, *site_ports_);
    const bool explicit_address = non_blank(listen) || non_blank(config.preview.listen);
    const bool configured_address = !non_blank(listen) && non_blank(config.preview.listen);
    if (configured_address) {
        const std::string configured = *quillo::detail::trimmed_non_blank(config.preview.listen);
        if (auto refused = quillo::configured_listen_refusal("preview.listen", configured, any_address_))
            co_return std::unexpected(WorkspaceError{"preview_listen", std::move(*refused)});
    }

    auto resolve = [listen, config, previous] { return quillo::resolve_preview_listen(listen, config, previous); };
    auto chosen = co_await workspace::on_pool(io_, std::move(resolve));
    if (!chosen) co_return std::unexpected(WorkspaceError{"preview", std::move(chosen.error())});
    std::string address = std::move(*chosen);
    base::log::event(base::log::Level::Info, kStartTarget, "preview listen chosen",
                     {{"listen", address}, {"explicit", explicit_address}});

    // A previous address may be the one the stopped server has just released, so it gets time to
    // come free. An address fresh from the probe skips the wait. When the time runs out, an
    // explicit address is an error, because the caller or the configuration named it, while a
    // previous one gives way to a probe.
    if (explicit_address || previous) {
        auto bindable = co_await wait_listen_bindable(address, waits_.listen_bindable);
        if (!bindable && explicit_address) {
            co_return std::unexpected(
                WorkspaceError{"preview_listen", fmt::format("cannot bind preview listen `{}` after stop", address)});
        }
        if (!bindable) {
            base::log::event(base::log::Level::Warn, kStartTarget, "reuse listen not bindable, probing new port",
                             {{"listen", address}});
            auto probed = co_await probe_new_listen(io_, config);
            if (!probed) co_return std::unexpected(std::move(probed.error()));
            address = std::move(*probed);
        }
    }

    PublishRuntimeRef runtime = host->runtime();
    vantle_publish::serve::ServeArgs settings = *runtime->serve_args();
    quillo::apply_preview_to_serve_args(settings, config.preview);
    // Set after the configuration's preview settings are applied, so the address chosen above
    // stands even where it differs from the configured one. `settings` is a copy; the runtime
    // takes it over in the sync below, ahead of the cold reload.
    settings.listen = address;
    auto sync = [runtime, settings] { runtime->sync_site_from_serve_args(settings); };
    co_await workspace::on_pool(io_, std::move(sync));

    std::string url = export_preview::preview_http_origin(address);
    base::log::event(base::log::Level::Info, kStartTarget, "preview starting", {{"listen", address}, {"url", url}});
    auto reloaded = co_await host->cold_reload_preview();
    if (!reloaded) {
        const std::string chain = reloaded.error().display_chain();
        support_log::append_line("error", "preview cold reload failed", chain);
        co_return std::unexpected(WorkspaceError{"preview", chain});
    }
    support_log::append_line("ops", "preview starting", listen_url_detail(address, url));

    // One signal serves all attempts: a failed attempt's task has already ended by itself, so the
    // signal is still unfired when the next server gets it.
    const base::async::OneShot shutdown;
    std::optional<base::async::TaskHandle<void>> handle;
    for (int attempt = 1;; ++attempt) {
        url = export_preview::preview_http_origin(address);
        // Its pages keep their origin after it stops: the API refuses that origin for good.
        site_ports_->add(listen_port(address));
        // New for each attempt, so that it can only tell of the server spawned on the next line.
        const base::async::OneShot listening;
        handle.emplace(spawn_preview_server(io_, address, runtime, settings, shutdown, listening));
        // Only once this server listens does an answer on the port come from it, not from a
        // program that took the port after the bind check.
        using namespace boost::asio::experimental::awaitable_operators;
        // Index 0 means the address is bound; index 1 means the task ended first, its error
        // already logged by the task itself. Waiting for `listening` alone would never end for a
        // server that failed to bind.
        auto bound = co_await (base::async::wait(listening) || base::async::join(*handle));
        if (bound.index() == 0) break;
        // An explicit address gets a single attempt. Otherwise up to four servers are tried, the
        // first on the chosen address and three on newly probed ports, and the error names the
        // address of the last one.
        if (explicit_address || attempt == kProbedListenAttempts) {
            const std::string chain = fmt::format("preview server could not listen on `{}`", address);
            support_log::append_line("error", "preview not ready", fmt::format("listen={} {}", address, chain));
            co_return std::unexpected(WorkspaceError{"preview", fmt::format("preview not ready: {}", chain)});
        }
        // A probed or earlier port taken meanwhile: the next free one.
        base::log::event(base::log::Level::Warn, kStartTarget, "preview listen taken, probing new port",
                         {{"listen", address}});
        auto probed = co_await probe_new_listen(io_, config);
        if (!probed) co_return std::unexpected(std::move(probed.error()));
        address = std::move(*probed);
        settings.listen = address;
        // The runtime was synced with the address that was lost, so it gets the new one before the
        // next server starts. The cold reload is not repeated.
        auto resync = [runtime, settings] { runtime->sync_site_from_serve_args(settings); };
        co_await workspace::on_pool(io_, std::move(resync));
    }
    auto ready = co_await export_preview::wait_preview_ready(url, waits_.ready);
    if (!ready) {
        const std::string chain = ready.error().display_chain();
        support_log::append_line("error", "preview not ready", fmt::format("listen={} {}", address, chain));
        // No session owns the server yet, and dropping the handle only detaches the task, so
        // without this the server would keep running on its port.
        shutdown.fire();
        co_return std::unexpected(WorkspaceError{"preview", fmt::format("preview not ready: {}", chain)});
    }

    // A requested, probed or reused address is remembered, and only now that its server has
    // answered, so a failed start leaves the earlier value in place.
    if (!configured_address) {
        auto permit = co_await base::async::acquire(last_listen_lock_);
        last_listen_ = address;
    }
    std::unique_ptr<PreviewSession> replaced;
    {
        auto permit = co_await base::async::acquire(session_lock_);
        // Empty unless another start stored its server after the stop above. That one is moved out
        // first and dropped after the permit is released; its destructor fires its stop signal,
        // which keeps the number of servers at one.
        replaced = std::move(session_);
        // The arguments follow the field order of `PreviewSession`, where the log guard stands
        // first so that it is destroyed last.
        session_ = std::make_unique<PreviewSession>(std::move(log_guard), address, configured_address, url, shutdown,
                                                    std::move(*handle));
    }
    replaced.reset();
    base::log::event(base::log::Level::Info, kStartTarget, "preview ready", {{"listen", address}, {"url", url}});
    support_log::append_line("ops", "preview ready", listen_url_detail(address, url));
    co_return PreviewStartOut{url, address};
}

}  // namespace vnkn_serve::preview
