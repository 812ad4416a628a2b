#pragma once
// The service's one open workspace: a session slot holding at most one session (the canonical
// folder, its workspace host and the sending side of its change events), the preview and dist
// servers and the lint report cache, which every change of session stops or empties.
//
// Lock order: the reload lock before the slot, never the reverse. `open` and `close` hold the
// slot for their whole work (a host's open is the index cold start); status and the session
// look-ups take it only to copy the session. Log target `workspace_serve`.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/async/broadcast.hpp"
#include "base/async/runtime.hpp"
#include "base/async/semaphore.hpp"
#include "envelopes/workspace_error.hpp"
#include "httpd/site_ports.hpp"
#include "preview/preview_manager.hpp"
#include "preview/records.hpp"
#include "publish/dist_serve.hpp"
#include "vantle_publish/serve/serve_args.hpp"
#include "vantle_publish/workspace_host/workspace_host.hpp"
#include "vantle_publish/workspace_lint.hpp"
#include "vantle_publish_core/theme/installer.hpp"
#include "workspace/forms.hpp"
#include "workspace/lint_cache.hpp"
#include "workspace/records.hpp"

namespace vnkn_serve::workspace {

using vantle_publish::workspace_host::WorkspaceEvent;
using vantle_publish::workspace_host::WorkspaceHost;

// Change events of a session kept for each receiver.
inline constexpr std::size_t kEventCapacity = 256;

// One open workspace; never changed once made. A request keeps its shared reference for its whole
// duration, so a session can outlive its place in the slot (its host closed all the same).
struct WorkspaceSession {
    // The canonical folder (`canonical_work_dir`): the session's identity.
    std::string work_dir;
    std::shared_ptr<WorkspaceHost> host;
    base::async::BroadcastSender<WorkspaceEvent> events_tx;
};

using SessionRef = std::shared_ptr<const WorkspaceSession>;

// "workspace_not_open": the folder asked for is not the open workspace.
inline WorkspaceError not_open() { return {"workspace_not_open", "call /workspace/open first"}; }

// The folder resolved (links, relative paths) and normalised as the API writes paths; it must hold
// a `__vantle` folder. "workdir_invalid" with the system's text; "workdir_not_found" with
// "no `__vantle` under {}". Blocking.
WorkspaceResult<std::string> canonical_work_dir(std::string_view work_dir);

// The site settings a session of `work_dir` runs with: the defaults, soft failures on, the preview
// section of `quillo.json` applied (WARN "quillo.json load failed, using defaults: {}" when it
// cannot be used), a missing language filled from the project file and the service's asset CDN
// `cdn` (the highlighter's syntax packages come from it). The ports its configuration names for the
// preview and dist servers are recorded in `sites`. Blocking.
vantle_publish::serve::ServeArgs desired_serve_args(const std::string& work_dir, httpd::SitePorts& sites,
                                                    const vantle_publish_core::AssetCdnSettings& cdn = {});

// Shuts the session's host down; never fails.
base::async::Task<void> close_session(const WorkspaceSession& session);

// What the service gives the manager: its runtime and what it hands every publishing engine it
// opens before that renders anything.
struct ManagerServices {
    base::async::Runtime& io;
    std::function<void(vantle_publish_core::engine::PublishEngine&)> equip_engine;
    vantle_publish_core::theme::installer::ThemeInstallSettings theme_install;
    preview::PreviewWaits preview_waits{};
    // A workspace's configuration may put its site servers on addresses other than loopback ones
    // (`quillo::kSiteListenAnyAddressVariable`).
    bool site_listen_any_address = false;
    // The formula renderers' record that the math package was said to be missing; cleared when
    // an export starts.
    std::shared_ptr<std::atomic_flag> math_package_told{};
};

class WorkspaceManager {
public:
    explicit WorkspaceManager(ManagerServices services);
    WorkspaceManager(const WorkspaceManager&) = delete;
    WorkspaceManager& operator=(const WorkspaceManager&) = delete;

    // Reuses the session of the same folder; otherwise stops both servers, empties the lint cache,
    // closes the open session and opens a host with a new event channel. A host that fails to open
    // leaves the slot empty: "workspace_open" with its chain of causes.
    base::async::Task<WorkspaceResult<WorkspaceOpenOut>> open(std::string work_dir);
    // The open session when its folder is `canonical` byte for byte.
    base::async::Task<std::optional<SessionRef>> session_opt(std::string canonical);
    // The open session of that folder, or "workspace_not_open" "call /workspace/open first".
    base::async::Task<WorkspaceResult<SessionRef>> session_for(std::string work_dir);
    // The same for a folder already canonical (`canonical_work_dir`).
    base::async::Task<WorkspaceResult<SessionRef>> session_of(std::string canonical);
    // Ready false with zeros for a folder that is not the open one.
    base::async::Task<WorkspaceResult<WorkspaceStatusOut>> status(std::string work_dir);
    // The session rebuilt when its settings' fingerprint changed, event channel kept, a running
    // preview restarted; under the reload lock.
    base::async::Task<WorkspaceResult<WorkspaceReloadOut>> reload_if_config_changed(std::string work_dir);
    // The rebuild step of a reload; the caller holds the reload lock. True when rebuilt. A preview
    // that ran is started again unless the caller starts it itself (`restart_preview` false).
    base::async::Task<WorkspaceResult<bool>> reload_locked(std::string canonical, bool restart_preview = true);
    // Closes the open session of that folder (or of the text itself when it no longer resolves);
    // a session of another folder stays. Always stops both servers and empties the cache
    // otherwise. Never fails.
    base::async::Task<void> close(std::string work_dir);
    // The post view of one file of the open workspace, from an index-only runtime of its own, for
    // a folder already canonical (`canonical_work_dir`).
    base::async::Task<WorkspaceResult<base::json::Value>> file_meta(std::string canonical, std::string path);
    // The lint report of the open workspace or of one of its files, through the lint cache.
    base::async::Task<WorkspaceResult<lint::WrittenLintReportRef>> lint(std::string work_dir,
                                                                        std::optional<std::string> path);
    // A lint report the cache holds, looked up on the calling thread without waiting (no task, no
    // hand-over to the runtime's threads), for a folder already canonical (`canonical_work_dir`):
    // the report, or "workspace_not_open" for another folder; nothing when no report is stored or
    // a lock is taken, and `lint` is then to be asked.
    std::optional<WorkspaceResult<lint::WrittenLintReportRef>> cached_lint(const std::string& canonical,
                                                                           const std::optional<std::string>& path);
    // The lint fix of the open workspace; empties the lint cache after a run that succeeds.
    base::async::Task<WorkspaceResult<lint::WorkspaceLintFixOutSchema>> lint_fix(
        std::string work_dir, vantle_publish::workspace_lint::WorkspaceLintFixRequest request);
    // One page of the open workspace's post listing.
    base::async::Task<WorkspaceResult<posts::WorkspacePostsOut>> posts(posts::WorkspacePostsForm form);
    // Exports the site of the open workspace of `work_dir` into its dist folder
    // (`preview::run_export`), as the job of kind "export" under the session's folder, run as a task
    // of its own while the reload lock is held, so exports, preview starts and reloads take turns
    // (a second export waits, then runs). "busy" "export already in progress" when that job is
    // registered already; "aborted" "export cancelled" when a cancel request aborted the task (the
    // run's own "aborted" errors pass as they come); "join_error" with the task's failure.
    // Dropping the awaiting task cancels the export and frees the lock.
    base::async::Task<WorkspaceResult<preview::PreviewExportOut>> preview_export(std::string work_dir);

    // The running dist server's record for a request naming the open workspace; the session's
    // error otherwise, even while a server runs.
    base::async::Task<WorkspaceResult<publish::serve::PublishServeStatusOut>> publish_serve_status(
        std::string work_dir);
    // The service's one dist server, which the publish serve routes start and stop.
    publish::serve::DistServeManager& dist_serve();

    // Starts (or restarts) the preview server of the open workspace `work_dir`, after a reload
    // brought the session up to date with its configuration (under the reload lock); the session
    // look-up's error for another folder, else the preview start's result.
    base::async::Task<WorkspaceResult<preview::PreviewStartOut>> preview_start(std::string work_dir,
                                                                               std::optional<std::string> listen);
    // Stops the preview server, if any, for the open workspace `work_dir`; the session look-up's
    // error for another folder.
    base::async::Task<WorkspaceResult<void>> preview_stop(std::string work_dir);
    // Clears what the service generated in the open workspace `work_dir` and sets it up again: both
    // servers stopped, the session closed, `__vantle` cleared but for its preserved entries and
    // custom themes, the configured theme reinstalled, the workspace opened afresh and its preview
    // started. A running export of the workspace is cancelled first, and the reload lock is held
    // from the stop until the reopen, so no export or reload works on the folder meanwhile. Log
    // session "reset" on the workspace channel, every failure written there. No rollback: a
    // failure after the close leaves no workspace open.
    base::async::Task<WorkspaceResult<WorkspaceResetOut>> reset_workspace(std::string work_dir);

    // The ports of every site server this process has run and of every one an opened workspace
    // configured, whose pages the API refuses as origins.
    std::shared_ptr<const httpd::SitePorts> site_ports() const { return site_ports_; }

    // Editor services on the open workspace's index, each after the session look-up of the form's
    // folder; their work runs on the blocking pool.
    base::async::Task<WorkspaceResult<link_resolve::ResolveLinkOut>> resolve_link(link_resolve::ResolveLinkForm form);
    // "target_file" "target_file is required" for a target of blanks and slashes.
    base::async::Task<WorkspaceResult<backlinks::BacklinksOut>> backlinks(backlinks::BacklinksForm form);
    base::async::Task<WorkspaceResult<completion::CompletionLinkOut>> completion_link(
        completion::CompletionLinkForm form);
    base::async::Task<WorkspaceResult<completion::CompletionAttrsOut>> completion_attrs(
        completion::CompletionAttrsForm form);

    const ManagerServices& services() const { return services_; }

private:
    base::async::Task<void> stop_servers_and_clear();
    // `canonical_work_dir` of the folder, on the blocking pool.
    base::async::Task<WorkspaceResult<std::string>> canonical_on_pool(std::string work_dir);
    // A host of `dir` opened index-only on `events`, its engine equipped. A failure is written to
    // the support log as "workspace {what} failed" and answered as "workspace_{what}" with its
    // chain of causes.
    base::async::Task<WorkspaceResult<std::shared_ptr<WorkspaceHost>>> open_host(
        std::string dir, vantle_publish::serve::ServeArgs args, base::async::BroadcastSender<WorkspaceEvent> events,
        std::string_view what);

    ManagerServices services_;
    const std::shared_ptr<httpd::SitePorts> site_ports_ = std::make_shared<httpd::SitePorts>();
    preview::PreviewManager preview_;
    publish::serve::DistServeManager dist_serve_;
    lint::LintCacheState lint_cache_;
    // One permit each, guarding the slot and serialising reloads.
    base::async::Semaphore slot_lock_{1};
    std::optional<SessionRef> slot_;
    base::async::Semaphore reload_lock_{1};
};

}  // namespace vnkn_serve::workspace
