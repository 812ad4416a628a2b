#include "preview/run_export.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/async/await.hpp"
#include "base/err/os_error.hpp"
#include "base/log/log.hpp"
#include "copy_dirs/copy_dirs.hpp"
#include "preview/await_cancellable.hpp"
#include "preview/dist_build.hpp"
#include "preview/export_serve_guard.hpp"
#include "preview/server_task.hpp"
#include "quillo_config/config.hpp"
#include "quillo_config/preview_settings.hpp"
#include "quillo_utils/os_path.hpp"
#include "vantle_publish/export/export.hpp"
#include "vantle_publish/serve/resources.hpp"
#include "vantle_publish_core/export/preview.hpp"
#include "vnkn_serve/log_channels.hpp"
#include "vnkn_serve/support_log.hpp"
#include "workspace/on_pool.hpp"

namespace vnkn_serve::preview {

namespace {

namespace stdfs = std::filesystem;
using vantle_publish::serve::ServeArgs;
using vantle_publish::workspace_host::WorkspaceHost;
using workspace::WorkspaceError;

// The module's own target: lines that are not the export's progress stay out of its channel.
constexpr std::string_view kTarget = "vnkn_serve::preview";
constexpr std::string_view kExportServe = "export_serve";
constexpr std::chrono::seconds kReadyDeadline{120};

WorkspaceError aborted() { return export_aborted().as<"WorkspaceError">(); }
WorkspaceError failed(std::string message) { return {"preview_export", std::move(message)}; }
std::unexpected<WorkspaceError> fail(WorkspaceError error) { return std::unexpected(std::move(error)); }

void log_progress(std::string_view message, std::initializer_list<base::log::Field> fields) {
    base::log::event(base::log::Level::Info, kExportServe, message, fields);
}

// Puts the runtime's own site settings back when the run ends, whichever way.
class SiteSettingsRestore {
public:
    SiteSettingsRestore(PublishRuntimeRef runtime, ServeArgs settings)
        : runtime_(std::move(runtime)), settings_(std::move(settings)) {}
    ~SiteSettingsRestore() { runtime_->sync_site_from_serve_args(settings_); }
    SiteSettingsRestore(const SiteSettingsRestore&) = delete;
    SiteSettingsRestore& operator=(const SiteSettingsRestore&) = delete;

private:
    PublishRuntimeRef runtime_;
    ServeArgs settings_;
};

// The export's settings (writing into the new tree) and the configuration they came from, the
// dist folder and the tree built to take its place.
struct Prepared {
    ServeArgs settings;
    std::vector<std::string> copy_dirs;
    stdfs::path dist;
    DistBuild build;
};

// Blocking: the configuration applied to the settings, the dist folder resolved and the new tree
// begun beside it; the previous site stays in place until the run succeeds, and then goes whole
// (a link in the dist folder's place goes, not what it points to).
std::expected<Prepared, WorkspaceError> prepare_dist(ServeArgs settings, const stdfs::path& work_dir) {
    auto loaded = quillo::load_or_default(work_dir);
    if (loaded.warning) {
        base::log::warn(kTarget, "quillo.json load failed during export, using defaults: {}", *loaded.warning);
    }
    quillo::apply_preview_to_serve_args(settings, loaded.config.preview);
    auto dist = settings.get_dist_dir();
    if (!dist) return fail(failed(dist.error().display_chain()));
    std::error_code ec;
    if (stdfs::exists(stdfs::symlink_status(*dist, ec)))
        log_progress("removing existing dist before export", {{"dist", dist->string()}});
    auto build = DistBuild::begin(*dist);
    if (!build) return fail(std::move(build.error()));
    settings.dist_dir = build->dir().string();
    return Prepared{std::move(settings), loaded.config.preview.copy_dirs.value_or(std::vector<std::string>{}),
                    std::move(*dist), std::move(*build)};
}

// The private server's task: a server that cannot start logs why and ends with that error.
base::async::Task<base::Result<void>> serve_privately(base::async::Runtime& io, std::string listen,
                                                      PublishRuntimeRef runtime, ServeArgs settings,
                                                      base::async::OneShot shutdown, base::async::OneShot listening) {
    auto served = co_await serve_preview_until_shutdown(io, std::move(listen), std::move(runtime), std::move(settings),
                                                        std::move(shutdown), std::move(listening));
    if (!served) base::log::error(kTarget, "export preview listen error: {}", served.error().display_chain());
    co_return served;
}

// Until the private server listens: nothing, or the error it ended with instead. Only then does
// an answer on its port come from this server and not from a program that took the port first.
base::async::Task<base::Result<void>> until_listening(base::async::OneShot listening, ServerTask& task) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto first = co_await (base::async::wait(listening) || base::async::join(task));
    if (first.index() == 0) co_return base::Result<void>{};
    auto& ended = std::get<1>(first);
    if (!ended) co_return std::unexpected(std::move(ended.error()));
    if (!*ended) co_return std::unexpected(std::move(ended->error()));
    co_return base::err::fail("export preview server ended");
}

// The steps from the host's preparation to the last copy; the private server lives in `server`,
// its port recorded in `site_ports`.
base::async::Task<ExportResult> export_steps(base::async::Runtime& io, WorkspaceHost& host,
                                             const std::atomic<bool>& cancelled, httpd::SitePorts& site_ports,
                                             std::optional<ExportServeGuard>& server) {
    if (cancelled.load()) co_return fail(aborted());
    auto ready = co_await await_cancellable(cancelled, host.ensure_preview_ready());
    if (!ready) co_return fail(aborted());
    if (!*ready) co_return fail(failed(ready->error().display_chain()));
    if (cancelled.load()) co_return fail(aborted());

    const PublishRuntimeRef runtime = host.runtime();
    const ServeArgs own_settings = *runtime->serve_args();
    auto prepare = [settings = own_settings, work_dir = host.work_dir()] { return prepare_dist(settings, work_dir); };
    auto prepared = co_await workspace::on_pool(io, std::move(prepare));
    if (!prepared) co_return fail(std::move(prepared.error()));
    // What killed runs left beside the dist folder goes while this run goes on, not before it.
    if (auto left_over = prepared->build.take_left_over(); !left_over.empty()) {
        io.post_blocking([left_over = std::move(left_over)] {
            for (const auto& folder : left_over) DistBuild::remove_set_aside(folder);
        });
    }
    ServeArgs settings = std::move(prepared->settings);
    const stdfs::path dist = prepared->dist;
    const std::string dist_text = dist.string();
    if (cancelled.load()) co_return fail(aborted());

    log_progress("export started", {{"dist", dist_text}});
    support_log::log_binary_probe("export_start");
    support_log::append_line("ops", "export started", fmt::format("dist={}", dist_text));
    auto copy = [settings] { return vantle_publish::serve::copy_resources(settings); };
    auto copied = co_await workspace::on_pool(io, std::move(copy));
    if (!copied) co_return fail(export_resources_failed(copied.error()).as<"WorkspaceError">());
    if (cancelled.load()) co_return fail(aborted());

    settings.soft_fail = true;
    // The settings' `env_is_preview` lets VANTLE_PRIVATE keep private posts in listings.
    settings.env_is_preview = false;
    // Settings of an export run: among others, the private server renders each page on the thread
    // that took its request, the crawl's connections being its only ones.
    settings.env_is_export = true;
    // Until the crawl ends: pages render with the export's settings and put what they publish
    // (media, card assets) into the new tree.
    std::optional<SiteSettingsRestore> restore(std::in_place, runtime, own_settings);
    // A probed port can be taken by another program before the server binds it: the next probe
    // is tried then, a few times.
    for (int attempt = 1;; ++attempt) {
        auto probe = [] { return quillo::find_available_port(quillo::PREVIEW_PORT_PROBE_START); };
        const std::optional<std::uint16_t> port = co_await workspace::on_pool(io, std::move(probe));
        if (!port) co_return fail(failed(fmt::format("no available port from {}", quillo::PREVIEW_PORT_PROBE_START)));
        settings.listen = fmt::format("127.0.0.1:{}", *port);
        site_ports.add(*port);
        runtime->sync_site_from_serve_args(settings);

        const base::async::OneShot shutdown;
        const base::async::OneShot listening;
        server.emplace(shutdown,
                       io.spawn(serve_privately(io, settings.listen, runtime, settings, shutdown, listening)));
        auto started = co_await await_cancellable(cancelled, until_listening(listening, server->task()));
        if (!started) co_return fail(aborted());
        if (*started) break;
        server.reset();
        if (attempt == kProbedListenAttempts)
            co_return fail(failed(fmt::format("preview not ready: {}", started->error().display_chain())));
    }
    const std::string origin = vantle_publish_core::export_::preview::preview_http_origin(settings.listen);
    auto up = co_await await_cancellable(
        cancelled, vantle_publish_core::export_::preview::wait_preview_ready(origin, kReadyDeadline));
    if (!up) co_return fail(aborted());
    if (!*up) co_return fail(failed(fmt::format("preview not ready: {}", up->error().display_chain())));
    if (cancelled.load()) co_return fail(aborted());

    auto crawled = co_await await_cancellable(
        cancelled, vantle_publish::export_::export_with_runtime(io, settings, origin, runtime, dist));
    if (!crawled) co_return fail(aborted());
    if (!*crawled) co_return fail(failed(crawled->error().display_chain()));
    const bool ok = **crawled;
    co_await server->stop_and_wait();
    restore.reset();

    if (!prepared->copy_dirs.empty()) {
        if (cancelled.load()) co_return fail(aborted());
        auto apply = [work_dir = host.work_dir(), built = prepared->build.dir(), lines = prepared->copy_dirs,
                      &cancelled] { return copy_dirs::apply_copy_dirs(work_dir, built, lines, &cancelled); };
        auto applied = co_await workspace::on_pool(io, std::move(apply));
        if (!applied) {
            const auto& e = applied.error();
            co_return fail(
                {e.code == "aborted" ? "aborted" : "preview_export", fmt::format("{}: {}", e.code, e.message)});
        }
        log_progress("copy_dirs finished", {{"count", *applied}});
    }

    auto swap = [&build = prepared->build] { return build.put_in_place(); };
    auto swapped = co_await workspace::on_pool(io, std::move(swap));
    if (!swapped) co_return fail(std::move(swapped.error()));
    // The previous site goes after the answer, off the run's way.
    if (!swapped->empty())
        io.post_blocking([set_aside = std::move(*swapped)] { DistBuild::remove_set_aside(set_aside); });

    log_progress("export finished", {{"ok", ok}, {"dist", dist_text}});
    support_log::append_line("ops", "export finished", fmt::format("ok={} dist={}", ok, dist_text));
    support_log::log_binary_probe("export_finish");
    co_return PreviewExportOut{ok, os_path::path_to_api_string(dist)};
}

}  // namespace

base::async::Task<ExportResult> run_export(base::async::Runtime& io, std::shared_ptr<WorkspaceHost> host,
                                           task_cancel::CancelFlag cancelled,
                                           std::shared_ptr<httpd::SitePorts> site_ports) {
    const ExportSessionGuard session("export");
    std::optional<ExportServeGuard> server;
    auto out = co_await export_steps(io, *host, *cancelled, *site_ports, server);
    // Every end but an abort waits for the private server, so its port is free on return.
    if (server) co_await server->stop_and_wait();
    co_return out;
}

}  // namespace vnkn_serve::preview
