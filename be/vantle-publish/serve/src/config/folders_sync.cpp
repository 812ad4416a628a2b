#include "base/log/log.hpp"
#include "config/config.hpp"
#include "vantle_publish/serve/log_target.hpp"
#include "vantle_publish/storage/fs_sync.hpp"
#include "vantle_publish/storage/fs_sync/persist.hpp"
#include "vantle_publish_core/memory_index/snapshot.hpp"

namespace vantle_publish::config {
namespace {

namespace mi = vantle_publish_core::memory_index;

// The index's own state as the input of a rebuild: every post it holds, its templates, aliases,
// reference definitions and folder rules; meta aliases are left to the rebuild.
mi::snapshot::IndexRebuildInput rebuild_input(const mi::snapshot::IndexSnapshot& state) {
    mi::snapshot::IndexRebuildInput input;
    input.posts.reserve(state.posts_by_path.size());
    for (const auto& [path, post] : state.posts_by_path) input.posts.push_back(*post);
    input.default_project_template = state.default_project_template;
    input.default_theme_template = state.default_theme_template;
    for (const auto& [path, aliases] : state.aliases_by_path) input.aliases_by_path.emplace(path, aliases);
    for (const auto& [label, url] : state.ref_defs) input.ref_defs.emplace(label, url);
    input.folders = *state.folders;
    return input;
}

}  // namespace

base::async::Task<void> sync_effective_folders(base::async::Runtime& rt, Runtime runtime,
                                               watcher::SharedNotify notice) {
    auto folders = vantle_publish_core::config::effective_folder_maps(runtime->get_configs());
    const auto sync = notice ? runtime->fs_sync() : nullptr;
    // A rebuild takes the index's turn like any change of the notes: a note saved meanwhile is
    // not overwritten by the older state, and an export's crawl keeps one state of the index.
    base::async::Permit turn;
    if (sync) {
        auto held = co_await sync->hold_changes();
        if (!held) co_return;
        turn = std::move(*held);
    }
    runtime->index()->set_folders(folders ? std::move(*folders) : vantle_publish_core::dir_config::FolderMap{});
    if (!notice) {
        base::log::debug(serve::kLogTarget, "skip memory rebuild on folders sync startup; cold_start will hydrate");
        co_return;
    }
    if (!sync) co_return;
    // The rebuild keeps its state even when the snapshot cannot be written.
    auto rebuild = [runtime, sync] {
        auto& index = *runtime->index();
        index.reset_posts(rebuild_input(*index.load_snapshot()));
        return storage::fs_sync::persist::flush_persist_parts(sync->content_root(), sync->snapshot(), index, *runtime);
    };
    auto outcome = co_await rt.spawn_blocking(std::move(rebuild));
    base::Result<void> written = outcome ? std::move(*outcome) : std::unexpected(std::move(outcome.error()));
    if (!written)
        base::log::error(serve::kLogTarget, "rebuild memory after folders change failed: {}",
                         written.error().display_chain());
}

}  // namespace vantle_publish::config
