/*
 * Owns the one workspace session that can be open at a time and the preview and dist servers that
 * go with it. Directories are made canonical first, since sessions are matched by comparing that
 * text. slot_lock_ guards the session slot, and opening, closing or rebuilding holds it while the
 * old host is shut down, after the preview server has stopped. A reload takes reload_lock_ before
 * slot_lock_, and that order has to be kept. File work is sent to the blocking pool so that the
 * coroutines do not stall their runtime.
 */
#include "workspace/manager.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/async/await.hpp"
#include "base/json/writer.hpp"
#include "base/log/log.hpp"
#include "publish/push/work_clones.hpp"
#include "quillo_config/config.hpp"
#include "quillo_config/preview_settings.hpp"
#include "quillo_config/site_listen.hpp"
#include "quillo_utils/os_path.hpp"
#include "vantle_publish/serve/prepare.hpp"
#include "vnkn_serve/git/repo.hpp"
#include "vnkn_serve/support_log.hpp"
#include "workspace/meta.hpp"
#include "workspace/on_pool.hpp"

namespace vnkn_serve::workspace {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "workspace_serve";

void log_session(std::string_view message, const std::string& work_dir, std::uint64_t posts, std::uint64_t generation) {
    base::log::event(base::log::Level::Info, kTarget, message,
                     {{"work_dir", work_dir}, {"post_count", posts}, {"index_generation", generation}});
}

// `.gitattributes` of a git work tree; a failure is only logged.
void ensure_gitattributes(const std::string& work_dir) {
    const fs::path dir(work_dir);
    if (!git::repo::is_repo(dir)) return;
    auto written = git::repo::ensure_default_gitattributes(dir);
    if (!written) {
        base::log::event(base::log::Level::Warn, kTarget, "ensure .gitattributes on workspace open",
                         {{"error", written.error().message}});
    }
}

}  // namespace

// Resolves symbolic links and dot segments, so different spellings of one directory give the same
// text. The path must exist, or the answer is "workdir_invalid"; a directory that exists but has
// no `__vantle` folder gives "workdir_not_found".
WorkspaceResult<std::string> canonical_work_dir(std::string_view work_dir) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(fs::path(work_dir), ec);
    if (ec) return std::unexpected(WorkspaceError{"workdir_invalid", ec.message()});
    std::string text = os_path::path_to_api_string(canonical);
    if (!fs::is_directory(canonical / "__vantle", ec)) {
        return std::unexpected(WorkspaceError{"workdir_not_found", fmt::format("no `__vantle` under {}", text)});
    }
    return text;
}

// Serves two callers: opening a host, and a reload that compares the fingerprint of this result
// with that of the running host. A setting that should trigger a rebuild therefore has to be
// applied here. As a side effect the ports named in the configuration are recorded in `sites`.
vantle_publish::serve::ServeArgs desired_serve_args(const std::string& work_dir, httpd::SitePorts& sites,
                                                    const vantle_publish_core::AssetCdnSettings& cdn) {
    vantle_publish::serve::ServeArgs args;
    args.work_dir = work_dir;
    args.asset_cdn = cdn;
    args.soft_fail = true;
    // A configuration that fails to load does not stop the opening: the defaults are used and the
    // warning is logged.
    auto loaded = quillo::load_or_default(work_dir);
    if (loaded.warning) {
        base::log::warn("vnkn_serve::workspace", "quillo.json load failed, using defaults: {}", *loaded.warning);
    }
    quillo::record_configured_site_ports(loaded.config, sites);
    quillo::apply_preview_to_serve_args(args, loaded.config.preview);
    // The host fills a missing language the same way when it opens; doing it here too keeps the
    // fingerprints of an unchanged configuration equal.
    vantle_publish::serve::apply_default_lang(args);
    return args;
}

// The session comes in by reference and the coroutine may suspend, so the caller must keep its own
// SessionRef until the await is over.
base::async::Task<void> close_session(const WorkspaceSession& session) { co_await session.host->close(); }

// The parameter is moved into services_ first, so the later initialisers read the member and not
// the parameter. Members are initialised in declaration order, which means services_ and
// site_ports_ must be declared before the two servers that use them.
WorkspaceManager::WorkspaceManager(ManagerServices services)
    : services_(std::move(services)),
      preview_(services_.io, services_.theme_install, site_ports_, services_.site_listen_any_address,
               services_.preview_waits),
      dist_serve_(site_ports_, services_.site_listen_any_address) {}

// Used by open and close, both with slot_lock_ held. A reload does not call it, because it stops
// the preview alone and leaves the dist server running.
base::async::Task<void> WorkspaceManager::stop_servers_and_clear() {
    co_await preview_.stop_inner();
    co_await dist_serve_.stop_inner();
    co_await lint_cache_.clear();
}

// `what` ends up in both the log line and the error code: "open" gives "workspace_open" and
// "reload" gives "workspace_reload".
base::async::Task<WorkspaceResult<std::shared_ptr<WorkspaceHost>>> WorkspaceManager::open_host(
    std::string dir, vantle_publish::serve::ServeArgs args, base::async::BroadcastSender<WorkspaceEvent> events,
    std::string_view what) {
    auto host = co_await WorkspaceHost::open_with_events(services_.io, std::move(args), std::move(events),
                                                         vantle_publish::serve::PrepareMode::IndexOnly);
    if (!host) {
        const std::string chain = host.error().display_chain();
        support_log::append_line("error", fmt::format("workspace {} failed", what),
                                 fmt::format("workDir={} err={}", dir, chain));
        co_return std::unexpected(WorkspaceError{fmt::format("workspace_{}", what), chain});
    }
    // The optional hook runs before the host is returned, so the engine is equipped by the time a
    // session is made from it.
    if (services_.equip_engine) services_.equip_engine(*(*host)->runtime()->engine());
    co_return std::move(*host);
}

base::async::Task<WorkspaceResult<WorkspaceOpenOut>> WorkspaceManager::open(std::string work_dir) {
    auto& io = services_.io;
    auto canonical = co_await canonical_on_pool(work_dir);
    if (!canonical) co_return std::unexpected(std::move(canonical.error()));
    const std::string dir = std::move(*canonical);

    auto slot = co_await base::async::acquire(slot_lock_);
    // Opening the directory that is already open changes nothing and reports the present numbers.
    // The copied reference keeps the session object alive once the lock is released.
    if (slot_ && (*slot_)->work_dir == dir) {
        SessionRef session = *slot_;
        const std::uint64_t generation = session->host->index_generation();
        slot->release();
        const std::uint64_t posts = session->host->post_count();
        log_session("workspace already open", dir, posts, generation);
        co_return WorkspaceOpenOut{dir, generation, posts};
    }

    // From here the lock stays held to the end, so session lookups wait for the outcome. The
    // servers stop before the host they may be serving is closed.
    co_await stop_servers_and_clear();
    if (slot_) {
        SessionRef old = std::move(*slot_);
        // Emptied before the close and before the new host opens. If that opening fails, the
        // manager is left with no session, not with a closed one.
        slot_.reset();
        co_await close_session(*old);
    }
    base::async::BroadcastSender<WorkspaceEvent> events(kEventCapacity);
    auto settings = [dir, sites = site_ports_, cdn = services_.theme_install.cdn] {
        return desired_serve_args(dir, *sites, cdn);
    };
    auto args = co_await on_pool(io, std::move(settings));
    base::log::event(base::log::Level::Info, kTarget, "workspace opening", {{"work_dir", dir}});
    auto host = co_await open_host(dir, std::move(args), events, "open");
    if (!host) co_return std::unexpected(std::move(host.error()));
    const std::uint64_t generation = (*host)->index_generation();
    const std::uint64_t posts = (*host)->post_count();
    // The generation and post count were read above because the host is moved into the session
    // here.
    slot_ = std::make_shared<const WorkspaceSession>(WorkspaceSession{dir, std::move(*host), std::move(events)});

    std::string detail;
    base::json::Writer(detail)
        .begin_object()
        .key("workDir")
        .string(dir)
        .key("indexGeneration")
        .u64(generation)
        .key("postCount")
        .u64(posts)
        .end_object();
    support_log::append_line("ops", "workspace opened", detail);
    log_session("workspace opened", dir, posts, generation);
    // What killed runs left behind goes, so it neither piles up nor waits for the next push.
    auto upkeep = [dir] {
        ensure_gitattributes(dir);
        publish::push::remove_stale_work_clones(dir);
    };
    // Awaited with slot_lock_ still held, so the open is answered after the upkeep has finished
    // and no other open or close can come in between.
    co_await on_pool(io, std::move(upkeep));
    co_return WorkspaceOpenOut{dir, generation, posts};
}

base::async::Task<WorkspaceResult<std::string>> WorkspaceManager::canonical_on_pool(std::string work_dir) {
    auto resolve = [work_dir = std::move(work_dir)] { return canonical_work_dir(work_dir); };
    co_return co_await on_pool(services_.io, std::move(resolve));
}

// The argument must already be canonical, as it is compared as plain text. An empty slot and a
// different open workspace both give nullopt. The returned reference keeps the session object
// alive, but does not prevent its host from being closed by a later open, close or reload.
base::async::Task<std::optional<SessionRef>> WorkspaceManager::session_opt(std::string canonical) {
    auto slot = co_await base::async::acquire(slot_lock_);
    if (slot_ && (*slot_)->work_dir == canonical) co_return *slot_;
    co_return std::nullopt;
}

base::async::Task<WorkspaceResult<SessionRef>> WorkspaceManager::session_for(std::string work_dir) {
    auto canonical = co_await canonical_on_pool(work_dir);
    if (!canonical) co_return std::unexpected(std::move(canonical.error()));
    co_return co_await session_of(std::move(*canonical));
}

// For callers that already hold the canonical text, which spares them another trip to the pool;
// session_for is the entry for a directory as sent.
base::async::Task<WorkspaceResult<SessionRef>> WorkspaceManager::session_of(std::string canonical) {
    auto session = co_await session_opt(std::move(canonical));
    if (!session) co_return std::unexpected(not_open());
    co_return std::move(*session);
}

base::async::Task<WorkspaceResult<WorkspaceStatusOut>> WorkspaceManager::status(std::string work_dir) {
    auto canonical = co_await canonical_on_pool(work_dir);
    if (!canonical) co_return std::unexpected(std::move(canonical.error()));
    WorkspaceStatusOut out;
    out.work_dir = *canonical;
    auto session = co_await session_opt(std::move(*canonical));
    // A valid directory that is not open is no error here: the answer carries its canonical path
    // and leaves the other members at their initial values.
    if (!session) co_return out;
    auto active = co_await preview_.active_url();
    out.ready = true;
    out.preview_active = active.has_value();
    if (active) out.preview_url = std::move(active->second);
    const auto& host = *(*session)->host;
    out.index_generation = host.index_generation();
    out.post_count = host.post_count();
    out.preview_ready = host.is_preview_ready();
    co_return out;
}

base::async::Task<WorkspaceResult<WorkspaceReloadOut>> WorkspaceManager::reload_if_config_changed(
    std::string work_dir) {
    auto canonical = co_await canonical_on_pool(work_dir);
    if (!canonical) co_return std::unexpected(std::move(canonical.error()));
    // Held across the whole reload, including the preview restart that happens after slot_lock_
    // has been given back, so two reloads cannot interleave.
    auto reload = co_await base::async::acquire(reload_lock_);
    auto reloaded = co_await reload_locked(std::move(*canonical));
    if (!reloaded) co_return std::unexpected(std::move(reloaded.error()));
    auto active = co_await preview_.active_url();
    WorkspaceReloadOut out{*reloaded, std::nullopt};
    if (active) out.preview_url = std::move(active->second);
    co_return out;
}

// Gives false when the configuration is unchanged and true after a rebuild. The function does not
// take reload_lock_ itself, so the caller must hold it. With `restart_preview` false, a preview
// that was running stays stopped.
base::async::Task<WorkspaceResult<bool>> WorkspaceManager::reload_locked(std::string canonical, bool restart_preview) {
    auto& io = services_.io;
    auto slot = co_await base::async::acquire(slot_lock_);
    if (!slot_ || (*slot_)->work_dir != canonical) co_return std::unexpected(not_open());
    SessionRef old = *slot_;
    auto settings = [canonical, sites = site_ports_, cdn = services_.theme_install.cdn] {
        return desired_serve_args(canonical, *sites, cdn);
    };
    auto desired = co_await on_pool(io, std::move(settings));
    if (desired.config_fingerprint() == old->host->serve_args().config_fingerprint()) co_return false;

    base::log::event(base::log::Level::Info, kTarget, "workspace config changed, rebuilding session",
                     {{"work_dir", canonical}});
    // Has to be asked before the stop on the next line, after which the answer would be lost.
    const bool preview_was_running = (co_await preview_.active_url()).has_value();
    co_await preview_.stop_inner();
    co_await lint_cache_.clear();
    // The new session takes over the old one's event sender, so subscribers stay on the same
    // channel across the rebuild.
    base::async::BroadcastSender<WorkspaceEvent> events = old->events_tx;
    slot_.reset();
    co_await close_session(*old);
    // This function's last hold on the old session goes before the new host opens. Should that
    // opening fail, slot_ stays empty and the workspace has to be opened again.
    old.reset();
    auto host = co_await open_host(canonical, std::move(desired), events, "reload");
    if (!host) co_return std::unexpected(std::move(host.error()));
    SessionRef rebuilt =
        std::make_shared<const WorkspaceSession>(WorkspaceSession{canonical, std::move(*host), std::move(events)});
    slot_ = rebuilt;
    // The new session is in place, so lookups may go on while the preview starts.
    slot->release();
    base::log::event(base::log::Level::Info, kTarget, "workspace session rebuilt", {{"work_dir", canonical}});
    if (!preview_was_running || !restart_preview) co_return true;
    // Back on the address it ran on (the manager's last one), unless the configuration names another
    // or that one cannot be bound any more.
    auto restarted = co_await preview_.start(rebuilt->host, std::nullopt);
    // An error here concerns the preview alone: the rebuilt session is already in slot_ and stays
    // usable.
    if (!restarted) {
        co_return std::unexpected(
            WorkspaceError{"preview", fmt::format("restart preview after reload: {}", restarted.error().message)});
    }
    co_return true;
}

base::async::Task<void> WorkspaceManager::close(std::string work_dir) {
    auto slot = co_await base::async::acquire(slot_lock_);
    auto canonical = co_await canonical_on_pool(work_dir);
    // A directory removed since it was opened no longer resolves. The text as sent is then
    // compared instead, which still matches if the client sent the canonical path.
    const std::string dir = canonical ? std::move(*canonical) : work_dir;
    // Closing a workspace other than the open one does nothing. With no session at all the code
    // goes on, so the servers are stopped and the cache is emptied even then.
    if (slot_ && (*slot_)->work_dir != dir) co_return;
    co_await stop_servers_and_clear();
    if (!slot_) co_return;
    SessionRef old = std::move(*slot_);
    slot_.reset();
    co_await close_session(*old);
}

base::async::Task<WorkspaceResult<base::json::Value>> WorkspaceManager::file_meta(std::string canonical,
                                                                                  std::string path) {
    // The local reference lives in the coroutine frame and keeps the session object valid while
    // the metadata call below is suspended.
    auto session = co_await session_of(std::move(canonical));
    if (!session) co_return std::unexpected(std::move(session.error()));
    co_return co_await meta::file_meta(services_, **session, std::move(path));
}

}  // namespace vnkn_serve::workspace
