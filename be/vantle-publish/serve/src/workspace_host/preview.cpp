/*
 * Brings the preview of an open workspace up on demand: the templates first, then the jobs that
 * watch the theme. Both entry points end in ensure_theme_watching, which attaches those jobs once
 * and hands them to jobs_. A flag is set after its stage has succeeded, so a call that failed can
 * be repeated.
 */
#include "base/async/await.hpp"
#include "config/config.hpp"
#include "serve/backend.hpp"
#include "serve/preview_ready.hpp"
#include "vantle_publish/workspace_host/workspace_host.hpp"

namespace vantle_publish::workspace_host {

base::async::Task<base::Result<void>> WorkspaceHost::ensure_theme_watching() {
    if (theme_watching_.load()) co_return base::Result<void>{};
    if (!config::theme_hot_reload_available(*serve_args_)) co_return base::Result<void>{};
    auto notice_permit = co_await base::async::acquire(notice_tx_lock_);
    // Tested again once the lock is held: of two callers that both read false above, the later one
    // finds true here and attaches nothing.
    if (theme_watching_.load()) co_return base::Result<void>{};
    // close() empties notice_tx_, so a late call ends here with an error instead of starting jobs
    // after the shutdown.
    if (!notice_tx_) co_return base::err::fail("file notify sender missing for theme Reload");
    const auto sender = *notice_tx_;
    // Taken before anything starts: past this point nothing waits but a failed attach stopping
    // its first job, so a caller that gives up leaves no job outside the list.
    auto jobs_permit = co_await base::async::acquire(jobs_lock_);
    auto attached = co_await serve::attach_theme_hot_reload_jobs(io_, runtime_, *serve_args_, cancel_, sender);
    if (!attached) co_return std::unexpected(std::move(attached.error()).context("attach theme Reload watchers"));
    for (auto& job : *attached) jobs_.push(std::move(job));
    theme_watching_.store(true);
    co_return base::Result<void>{};
}

base::async::Task<base::Result<void>> WorkspaceHost::cold_reload_preview() {
    auto reloaded = co_await serve::cold_reload_preview_runtime(io_, runtime_);
    if (!reloaded) co_return std::unexpected(std::move(reloaded.error()).context("cold reload preview"));
    // Stored before the watchers are tried: should they fail, the next ensure_preview_ready skips
    // the templates and retries just the watchers.
    preview_ready_.store(true);
    co_return co_await ensure_theme_watching();
}

base::async::Task<base::Result<void>> WorkspaceHost::ensure_preview_ready() {
    if (!preview_ready_.load()) {
        auto loaded = co_await serve::ensure_preview_templates(io_, *runtime_->serve_args(), runtime_);
        if (!loaded) co_return std::unexpected(std::move(loaded.error()).context("ensure preview templates"));
        preview_ready_.store(true);
    }
    co_return co_await ensure_theme_watching();
}

}  // namespace vantle_publish::workspace_host
