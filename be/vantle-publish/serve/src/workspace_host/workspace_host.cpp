/*
 * Opens a workspace, answers questions about its index and jobs, and shuts it down. Opening
 * completes the settings, prepares the runtime, starts the backend and the two event bridges, and
 * gathers them into one host; a failing stage returns its error and no host. Closing cancels the
 * shared token first, then drops the bridges and the notice sender, and last waits for the jobs.
 * Separate locks guard these members, so close and the preview calls can overlap.
 */
#include "vantle_publish/workspace_host/workspace_host.hpp"

#include "base/async/await.hpp"
#include "base/log/log.hpp"
#include "serve/backend.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "workspace_host/bridges.hpp"
#include "workspace_host/log_target.hpp"

namespace vantle_publish::workspace_host {

using serve::PrepareMode;

// A host opened in full mode starts with both flags true, so the preview calls find templates and
// watchers already in place.
WorkspaceHost::WorkspaceHost(base::async::Runtime& io, Parts parts)
    : io_(io),
      runtime_(std::move(parts.runtime)),
      serve_args_(std::move(parts.serve_args)),
      cancel_(std::move(parts.cancel)),
      events_(std::move(parts.events)),
      jobs_(std::move(parts.jobs)),
      notice_tx_(std::move(parts.notice_tx)),
      event_bridge_(std::move(parts.event_bridge)),
      generation_bridge_(std::move(parts.generation_bridge)),
      preview_ready_(parts.full),
      theme_watching_(parts.full) {}

// A destructor can't wait, so it merely signals: the token is cancelled and the bridges are
// aborted. Await close() to know that the jobs have ended.
WorkspaceHost::~WorkspaceHost() {
    cancel_.cancel();
    if (event_bridge_) event_bridge_->abort();
    if (generation_bridge_) generation_bridge_->abort();
}

base::async::Task<base::Result<std::shared_ptr<WorkspaceHost>>> WorkspaceHost::open_with_events(
    base::async::Runtime& io, serve::ServeArgs settings, Events events, PrepareMode mode) {
    // Runs on the blocking pool and changes settings through a reference, which holds because this
    // coroutine waits for it; the settings become const right after.
    auto fill_lang = [&settings] { serve::apply_default_lang(settings); };
    auto filled = co_await io.spawn_blocking(std::move(fill_lang));
    if (!filled) co_return std::unexpected(std::move(filled.error()));
    auto serve_args = std::make_shared<const serve::ServeArgs>(std::move(settings));

    auto runtime = co_await serve::prepare_publish_runtime_with(io, *serve_args, mode);
    if (!runtime) co_return std::unexpected(std::move(runtime.error()));

    const bool full = mode == PrepareMode::Full;
    base::async::CancelToken cancel;
    auto backend = co_await serve::start_workspace_backend(io, *runtime, *serve_args, cancel, full);
    if (!backend) co_return std::unexpected(std::move(backend.error()));

    const std::filesystem::path work_dir = serve_args->must_work_dir();
    // Gets a copy of events, as does the next bridge; the original is moved into parts afterwards.
    auto event_bridge = spawn_event_bridge(io, std::move(backend->notices), work_dir, *runtime, events);
    auto generation_bridge = spawn_index_generation_bridge(io, *runtime, events);
    base::log::event(
        base::log::Level::Info, kLogTarget, "WorkspaceHost open",
        {{"work_dir", paths::path_text(work_dir)}, {"mode", serve::prepare_mode_name(mode)}, {"watch_theme", full}});
    Parts parts{std::move(*runtime),
                std::move(serve_args),
                std::move(cancel),
                std::move(events),
                serve::JobWaiter(std::move(backend->jobs)),
                std::move(backend->notice_tx),
                std::move(event_bridge),
                std::move(generation_bridge),
                full};
    co_return std::shared_ptr<WorkspaceHost>(new WorkspaceHost(io, std::move(parts)));
}

std::uint64_t WorkspaceHost::post_count() const {
    vantle_publish_core::domain::FetchPostsArgs query;
    query.draft = true;
    query.recursive = true;
    query.include_dir_index = true;
    query.include_myself = false;
    query.offset = 0;
    // Just the total is read from the answer, so a page of one item is enough.
    query.limit = 1;
    return runtime_->index()->fetch_items(query).total;
}

std::uint64_t WorkspaceHost::index_generation() const { return runtime_->index()->generation_value(); }

base::async::Task<std::vector<std::string>> WorkspaceHost::job_names() const {
    std::vector<std::string> names;
    // Names are copied under the lock, so the list stays valid when close() later takes the jobs.
    auto permit = co_await base::async::acquire(jobs_lock_);
    for (const auto& job : jobs_.jobs()) names.push_back(job.name);
    co_return names;
}

// A second call finds empty optionals and a fresh JobWaiter, so it has nothing left to stop.
base::async::Task<void> WorkspaceHost::close() {
    cancel_.cancel();
    // The locks are never closed, so every acquire is granted.
    {
        auto permit = co_await base::async::acquire(event_bridge_lock_);
        if (event_bridge_) event_bridge_->abort();
        event_bridge_.reset();
    }
    {
        auto permit = co_await base::async::acquire(generation_bridge_lock_);
        if (generation_bridge_) generation_bridge_->abort();
        generation_bridge_.reset();
    }
    {
        auto permit = co_await base::async::acquire(notice_tx_lock_);
        notice_tx_.reset();
    }
    // Jobs are moved out under the lock and awaited after its release, so a slow job doesn't hold
    // up job_names().
    serve::JobWaiter taken;
    {
        auto permit = co_await base::async::acquire(jobs_lock_);
        taken = std::move(jobs_);
        jobs_ = serve::JobWaiter();
    }
    co_await taken.job_wait();
    base::log::event(base::log::Level::Info, kLogTarget, "WorkspaceHost closed",
                     {{"work_dir", paths::path_text(work_dir())}});
}

}  // namespace vantle_publish::workspace_host
