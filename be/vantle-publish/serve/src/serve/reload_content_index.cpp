/*
 * Passes index updates to the runtime's synchroniser, as a cold start, one change or a full
 * rescan. Only the cold start's failure reaches the caller, because the other two log theirs and
 * report success. Without a synchroniser both functions succeed and do nothing.
 */
#include "serve/reload_content_index.hpp"

#include "base/log/log.hpp"
#include "base/took/took.hpp"
#include "vantle_publish/serve/log_target.hpp"
#include "vantle_publish/storage/fs_sync.hpp"

namespace vantle_publish::serve {

namespace {

// Built on the first call and shared by every later one, so timing a reload does not allocate a
// new callback.
const std::shared_ptr<const base::took::Took::Callback>& trace_took() {
    static const auto callback = std::make_shared<const base::took::Took::Callback>([](const base::took::Took& took) {
        base::log::trace(kLogTarget, "{} took {}μs", took.name(), took.elapsed());
    });
    return callback;
}

}  // namespace

base::async::Task<base::Result<void>> reload_content_index(
    std::shared_ptr<const publish_runtime::PublishRuntime> runtime, watcher::SharedNotify notice) {
    const base::took::Took took("reload content index", trace_took());
    const auto sync = runtime->fs_sync();
    if (!sync) co_return base::Result<void>{};
    // A notice never falls through to the cold start, even when its change could not be applied.
    if (notice) {
        auto applied = co_await sync->apply_change(storage::fs_sync::file_notify_to_change(*notice));
        if (!applied) base::log::error(kLogTarget, "index apply_change failed: {}", applied.error().display_chain());
        co_return base::Result<void>{};
    }
    auto report = co_await sync->cold_start();
    if (!report) {
        base::log::error(kLogTarget, "index cold_start failed: {}", report.error().display_chain());
        co_return std::unexpected(std::move(report.error()));
    }
    co_return base::Result<void>{};
}

base::async::Task<base::Result<void>> rescan_content_index(
    std::shared_ptr<const publish_runtime::PublishRuntime> runtime) {
    const auto sync = runtime->fs_sync();
    if (!sync) co_return base::Result<void>{};
    // Goes the same way as a single change, so unlike a cold start its failure does not stop the
    // caller.
    auto applied = co_await sync->apply_change(vantle_publish_core::index::RescanAll{});
    if (!applied) base::log::error(kLogTarget, "index apply_change failed: {}", applied.error().display_chain());
    co_return base::Result<void>{};
}

}  // namespace vantle_publish::serve
